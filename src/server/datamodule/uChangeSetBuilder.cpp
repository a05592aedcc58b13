/*
 * Turns one changed row of a dataset into a parameterised INSERT or UPDATE, driven by a fixed list
 * of columns for each table. A caller looks up the table's entry with FindBuildTable and passes it
 * with the dataset, placed on the row, to one of the two run functions. These walk the entry's
 * list, convert each field to the listed kind and collect column names and values side by side.
 * Names come from the lists and values are bound, so the order of the values must match the order
 * of the marks.
 */
#include "uChangeSetBuilder.h"

#include <QString>

#include "uClientDataSet.h"
#include "uDateTime.h"
#include "uLog.h"

namespace {

using K = TBuildKind;

// Built once, on the first call, and unchanged afterwards. Each entry gives the id, the table
// name, the columns an UPDATE may write, the key columns that select its row, and the columns of
// an INSERT. Each column name serves both to find the dataset field and as the name in the SQL, so
// it has to be spelled as both know it. An entry with UPDATE columns needs at least one key, or
// its WHERE would be left without a condition.
const std::vector<TBuildTable>& BuilderTables() {
    static const std::vector<TBuildTable> tables = {
        {10,
         "patient",
         {{"name", K::Text},
          {"sex", K::Text},
          {"birthday", K::DateTime},
          {"social_id", K::Text},
          {"outpatient_id", K::Text},
          {"inpatient_id", K::Text},
          {"max_times", K::Integer},
          {"last_time", K::DateTime},
          {"create_operator", K::Text},
          {"phone", K::Text},
          {"update_time", K::DateTime},
          {"gravidaid", K::Integer},
          {"old_pid", K::DateTime},
          {"last_menses", K::DateTime},
          {"p_HIS_id", K::Text}},
         {"p_id"},
         {{"p_id", K::Text},
          {"name", K::Text},
          {"sex", K::Text},
          {"birthday", K::DateTime},
          {"social_id", K::Text},
          {"outpatient_id", K::Text},
          {"inpatient_id", K::Text},
          {"max_times", K::Integer},
          {"last_time", K::DateTime},
          {"create_time", K::DateTime},
          {"create_operator", K::Text},
          {"phone", K::Text},
          {"update_time", K::Null},
          {"gravidaid", K::Integer},
          {"old_pid", K::Null},
          {"last_menses", K::DateTime},
          {"p_HIS_id", K::Text}}},
        {11,
         "document",
         {{"p_id", K::Text},
          {"times", K::Integer},
          {"hospital_bed_no", K::Text},
          {"gp", K::Text},
          {"operator_id", K::Text},
          {"hosptial_id", K::Text},
          {"comment", K::Text},
          {"deleted", K::Integer},
          {"src", K::Integer},
          {"print_status", K::Integer},
          {"controller", K::Text},
          {"check_id", K::Text},
          {"p_HIS_id", K::Text},
          {"p_HIS_check_id", K::Text},
          {"IsCloud", K::Integer},
          {"IsHis", K::Integer},
          {"post_status", K::Integer},
          {"monitor_analgesia_dots", K::Integer},
          {"alter_times", K::Integer}},
         {"doc_id"},
         {{"doc_id", K::Text},
          {"p_id", K::Text},
          {"times", K::Integer},
          {"happen_time", K::DateTime},
          {"monitor_status", K::Integer},
          {"monitor_minutes", K::Integer},
          {"monitor_dots", K::Integer},
          {"deleted", K::Integer},
          {"IsCloud", K::Integer},
          {"monitor_analgesia_dots", K::Integer}}},
        {14,
         "document_warn",
         {{"doc_pos_end", K::Integer}, {"span_time", K::Text}},
         {"doc_id", "fhr_no", "doc_pos_begin"},
         {{"doc_id", K::Text},
          {"fhr_no", K::Integer},
          {"doc_pos_begin", K::Integer},
          {"doc_pos_end", K::Integer},
          {"begin_time", K::DateTime},
          {"warn_level", K::Integer},
          {"warn_sysid", K::Text},
          {"warn_type", K::Text},
          {"warn_info", K::Text},
          {"span_time", K::Text}}},
        {17,
         "document_event",
         {},
         {},
         {{"doc_id", K::Text},
          {"doc_pos", K::Integer},
          {"event_type", K::Text},
          {"event_sysid", K::Text},
          {"fhr_no", K::Integer},
          {"event_name", K::Text},
          {"local_time", K::Text},
          {"happen_time", K::DateTime}}},
        {18,
         "document_analyse_event",
         {},
         {},
         {{"doc_id", K::Text},
          {"doc_pos", K::Integer},
          {"event_type", K::Text},
          {"event_sysid", K::Text},
          {"fhr_no", K::Integer},
          {"event_name", K::Text},
          {"local_time", K::Text},
          {"happen_time", K::DateTime},
          {"keep_time", K::Integer},
          {"peak", K::Integer}}},
        {39,
         "document_three_analyse",
         {},
         {},
         {{"doc_id", K::Text},         {"saveTime", K::DateTime},    {"operator_sysid", K::Text},
          {"operator_name", K::Text},  {"startPos", K::IntText},     {"endPos", K::IntText},
          {"type", K::IntText},        {"BL_index", K::IntText},     {"BLVariation_index", K::IntText},
          {"speed_index", K::IntText}, {"reduce_index", K::IntText}, {"EARLY_DEC", K::IntText},
          {"LATE_DEC", K::IntText},    {"VAR_DEC", K::IntText},      {"EXTE_DEC", K::IntText},
          {"sine", K::IntText},        {"uterineNum", K::Text},      {"uterineStreng", K::Text},
          {"time_interval", K::Text},  {"duration", K::Text},        {"ShortVariation", K::Text},
          {"slow_ulter", K::Text},     {"fhr_no", K::IntText},       {"diagnose", K::Text},
          {"speed", K::IntText},       {"analyse_len", K::IntText}}},
        {19, "document_base_analyse", {}, {}, {{"doc_id", K::Text},         {"operator_sysid", K::Text},
                                               {"operator_name", K::Text},  {"analyse_time", K::DateTime},
                                               {"fhr_no", K::IntText},      {"begin_pos", K::IntText},
                                               {"data_len", K::IntText},    {"analyse_method", K::IntText},
                                               {"analyse_result", K::Blob}, {"ed_times", K::Text},
                                               {"ld_times", K::Text},       {"vd_times", K::Text},
                                               {"uc_times", K::Text},       {"uc_strong", K::Text},
                                               {"uc_interval", K::Text},    {"uc_time", K::Text},
                                               {"short_tv", K::Text},       {"computer_result", K::Text},
                                               {"result_type", K::IntText}, {"wave_type", K::Text},
                                               {"signal_quality", K::Text}, {"diagnose", K::Text},
                                               {"deleted", K::Text}}},
    };
    return tables;
}

// The value of a field in the builder's kind; a null field gives "", 0 or the null date.
TDbValue BuilderValueOf(const TField* field, TBuildKind kind) {
    // These substitutes for null matter for INSERT, where a null text is stored as "" and a null
    // number as 0. BuildAndRunUpdate deals with null fields before it calls this.
    switch (kind) {
        case K::Null:
            // Ignores the field, so an INSERT column of this kind is written as NULL even when the
            // dataset has a value for it.
            return {};
        case K::Text:
            return field->IsNull() ? std::string() : field->AsString().toStdString();
        case K::Integer:
            return field->IsNull() ? std::int64_t{0} : field->AsLargeInt();
        case K::IntText:
            // The number travels as text, 7 as "7", and a null field as "0".
            return std::to_string(field->IsNull() ? std::int64_t{0} : field->AsLargeInt());
        case K::DateTime:
            return DateTimeToText(field->IsNull() ? 0.0 : field->AsDateTime()).toStdString();
        case K::Blob: {
            // An empty result is stored as NULL.
            if (field->IsNull() || field->BlobSize() == 0) return {};
            const QByteArray b = field->AsBytes();
            // The length goes along with the pointer because the bytes may contain zeros.
            return TDbValue::Blob(b.constData(), static_cast<size_t>(b.size()));
        }
    }
    return {};
}

}  // namespace

// The pointer leads into the static list and stays valid while the program runs. Null means that
// the id has no fixed statements here.
const TBuildTable* FindBuildTable(std::uint8_t tableId) {
    for (const TBuildTable& t : BuilderTables())
        if (t.Id == tableId) return &t;
    return nullptr;
}

// For a document_warn row whose doc_pos_end alone changed to 480, the text is UPDATE
// `document_warn` SET `doc_pos_end` = ? WHERE `doc_id` = ? AND `fhr_no` = ? AND `doc_pos_begin` =
// ?. The values are 480 followed by the three old keys. The old keys are needed because the
// dataset's current row shows the values after the change.
TDbStatus BuildAndRunUpdate(TDbConnection& conn, const TBuildTable& table, TClientDataSet& cs,
                            const std::vector<std::string>& oldKeys) {
    std::string sets;
    std::vector<TDbValue> params;
    for (const TBuildColumn& c : table.Update) {
        const TField* f = cs.FindField(c.Name);
        // A listed column that the dataset lacks is passed over like an unchanged one;
        // BuildAndRunInsert treats a lacking field as an error. Changed fields outside the list
        // are not written.
        if (!f || f->IsNotChanged()) continue;
        if (!sets.empty()) sets += ", ";
        sets += std::string("`") + c.Name + "` = ?";
        // A field set to null is written as null.
        params.push_back(f->IsNull() ? TDbValue() : BuilderValueOf(f, c.Kind));
    }
    // A table with an empty UPDATE list ends here as well and reports success with nothing
    // written, so its modified rows must not be sent this way.
    if (sets.empty()) return {};
    std::string where;
    // Runs after the SET loop because the marks of the WHERE part come last in the text and their
    // values must be last too. oldKeys has to follow the order of UpdateKeys.
    for (size_t i = 0; i < table.UpdateKeys.size(); ++i) {
        if (i) where += " AND ";
        where += std::string("`") + table.UpdateKeys[i] + "` = ?";
        // Pushes a value for every key column even when oldKeys is shorter, which keeps the number
        // of values equal to the number of marks.
        params.push_back(i < oldKeys.size() ? oldKeys[i] : std::string());
    }
    const std::string sql = std::string("UPDATE `") + table.Table + "` SET " + sets + " WHERE " + where;
    // The logged text has marks in place of the values, so the row's data stays out of this line.
    KV_LOG_INFO("TServerDataModule::SaveCdsVariant", "【Update%sSQL】SQL:%s", table.Table, sql.c_str());
    return conn.Exec(sql, params);
}

// Writes every column of the list, changed or not. For a document_event row that makes eight
// names, eight marks and eight values.
TDbStatus BuildAndRunInsert(TDbConnection& conn, const TBuildTable& table, TClientDataSet& cs) {
    std::string names, marks;
    std::vector<TDbValue> params;
    for (const TBuildColumn& c : table.Insert) {
        const TField* f = cs.FindField(c.Name);
        // Returns before anything has been sent, so a lacking field leaves the database as it was.
        // A column of kind Null needs no field, since NULL is written for it anyway.
        if (!f && c.Kind != K::Null)
            return TDbStatus(TDbError::Usage(std::string("change set has no field ") + c.Name));
        // The comma operator puts both appends under the one condition, which keeps names and
        // marks in step.
        if (!names.empty()) names += ", ", marks += ", ";
        names += std::string("`") + c.Name + "`";
        marks += "?";
        // f can be null here just for a column of kind Null, because the check above has returned
        // for the others.
        params.push_back(f ? BuilderValueOf(f, c.Kind) : TDbValue());
    }
    const std::string sql =
        std::string("INSERT INTO `") + table.Table + "` (" + names + ") VALUES (" + marks + ")";
    return conn.Exec(sql, params);
}
