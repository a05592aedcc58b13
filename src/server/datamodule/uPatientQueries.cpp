// The event and doctor dictionaries, the patient searches of the patient
// document editor, the patient queries of the records archive, the monitoring
// count and the month count. Search texts are read by the clause grammar and
// rebuilt; every value is bound.
#include <cstring>
#include <exception>

#include "uClientDataSet.h"
#include "uClientStatementForms.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerDataModule.h"
#include "uWebStatus.h"

namespace {

// Patients with their latest record: the placeholder patient left out, the
// latest record not deleted.
constexpr const char* kPatientsWithLatestRecord =
    "SELECT p.*, d.gp, d.hospital_bed_no, d.controller FROM patient p "
    "JOIN document d ON d.p_id = p.p_id AND d.times = p.max_times "
    "WHERE p.p_id <> '1000' AND d.deleted = 0";
// No row can match, but the select still yields the patient columns, so a refused query gets an
// ordinary empty table.
constexpr const char* kNoPatient = "SELECT * FROM patient WHERE 1 = 0";

// A search text can hold patient data, so WARN gets only its size and the text itself appears at
// TRACE.
void PatientQueriesLogRefused(const char* tag, const std::string& text) {
    KV_LOG_WARN(tag, "search text refused (%zu bytes)", text.size());
    KV_LOG_TRACE(tag, "refused: %s", text.c_str());
}

}  // namespace

// Gives the clause parser the column names of a table, read once through a select without rows and
// then kept in m_Columns. The name goes into the statement unbound, so pass only names fixed in
// the code.
std::vector<std::string> TServerDataModule::TableColumns(const std::string& table) {
    {
        // The lock is not held during the database call. Two threads may therefore both load the
        // same table; the later one just stores its list over the first.
        std::lock_guard g(m_ColumnsLock);
        if (auto it = m_Columns.find(table); it != m_Columns.end()) return it->second;
    }
    TClientDataSet ds;
    if (!CreateCdsBySql("SELECT * FROM `" + table + "` WHERE 1 = 0", {}, ds))
        return {};  // tried again next time
    std::vector<std::string> names;
    for (int i = 0; i < ds.FieldCount(); ++i) names.push_back(ds.Fields(i)->FieldName().toStdString());
    std::lock_guard g(m_ColumnsLock);
    m_Columns[table] = names;
    return names;
}

void TServerDataModule::ReplySelect(CellClient* client, const unsigned char* header, int headerLength,
                                    TDataBasePool& pool, std::string_view sql,
                                    const std::vector<TDbValue>& params) {
    TMemoryStream stream;
    TClientDataSet ds;
    // If either step fails, the stream is rebuilt as an empty packet without field definitions, so
    // the client still gets an answer and never half a table.
    if (!CreateCdsBySql(pool, sql, params, ds) || !CreateCdsCompressStreamByCds(ds, stream)) {
        EmptyTableStream(stream);
    }
    if (!SendReply(client, header, headerLength, &stream))
        KV_LOG_WARN("TServerDataModule::ReplySelect", "非法指针");
}

void TServerDataModule::RegisterQueryHandlers() {
    using C = TClientCommand;
    // Wraps a member function as a table handler. The handler captures this, so the module must
    // outlive every use of it.
    auto bind = [this](void (TServerDataModule::*h)(CellClient*, MemNode*)) {
        return [this, h](CellClient* c, MemNode* m) { (this->*h)(c, m); };
    };
    m_Commands.Register(C::PatientInfo, TPatientInfoSub::DocInfo, bind(&TServerDataModule::DoDocInfoGetData));
    m_Commands.Register(C::PatientInfo, TPatientInfoSub::PatientSearch,
                        bind(&TServerDataModule::DoPatientSearch));
    // This request gets no reply, so the client argument is dropped here.
    m_Commands.Register(C::PatientInfo, TPatientInfoSub::TimesDecrease,
                        [this](CellClient*, MemNode* m) { DoPatientTimesDecrease(m); });
    m_Commands.Register(C::Record, TRecordSub::PatientQuery, bind(&TServerDataModule::DoPatientQuery));
    m_Commands.Register(C::Record, TRecordSub::MonthCount, bind(&TServerDataModule::DoDocumentMonthCount));
    for (C command : {C::ReportDesign, C::ReportRun}) {
        m_Commands.Register(command, TReportSub::TableGet, bind(&TServerDataModule::DoReportTableGet));
        m_Commands.Register(command, TReportSub::TableSave, bind(&TServerDataModule::DoReportTableSave));
        m_Commands.Register(command, TReportSub::QueryRun, bind(&TServerDataModule::DoReportQueryRun));
    }
}

void TServerDataModule::DoDocInfoGetData(CellClient* client, MemNode* m) {
    if (m->use_size < 4) return;
    const char* sql = nullptr;
    // Byte 3 picks the dictionary; another value ends the request without a reply.
    if (m->buffer[3] == 16)
        sql = "SELECT * FROM dic_event";
    else if (m->buffer[3] == 37)
        sql = "SELECT * FROM doctor";
    else
        return;
    try {
        ReplySelect(client, m->buffer, 4, *m_DbPool, sql, {});
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TServerDataModule::DoDocInfoGetData", "%s", e.what());
    }
}

// Byte 4 is the mode and the search text starts at byte 5. The switch only puts together a
// statement and its values; refusal and reply are handled once, after it.
void TServerDataModule::DoPatientSearch(CellClient* client, MemNode* m) {
    static const char* const kTag = "TServerDataModule::DoPatientSearch";
    if (m->use_size < 5) return;
    const std::uint8_t mode = m->buffer[4];
    const std::string text = ClientTextToUtf8(m->buffer + 5, m->use_size - 5);
    std::string sql = kPatientsWithLatestRecord;
    std::vector<TDbValue> params;
    bool refused = false;
    switch (mode) {
        case 3: {
            // The patient of the first record that the condition finds; none when it finds none.
            const TClientClause c =
                ParseClientClause(text, TClauseForm::Condition, TableColumns("document"), "d");
            // A refused condition is logged in this branch and leaves the id at "0", so refused
            // stays false and the normal statement runs with that id.
            std::string pid = "0";
            if (c.Ok) {
                const std::string found = GetFieldValueBySql(
                    "SELECT d.p_id FROM document d WHERE " + c.Sql + " LIMIT 1", c.Values, "p_id");
                if (!found.empty()) pid = found;
            } else {
                PatientQueriesLogRefused(kTag, text);
            }
            sql += " AND p.p_id = ? ORDER BY p.last_time DESC";
            params.emplace_back(pid);
            break;
        }
        case 8: {
            TClientClause c = ParseClientClause(text, TClauseForm::Ordering, TableColumns("patient"), "p");
            refused = !c.Ok;
            sql += " " + c.Sql;
            params = std::move(c.Values);
            break;
        }
        case 11:
            // Replaces the base statement, so its filters on the placeholder patient and on
            // deleted records do not apply here. The text is a prefix of the time: "2024-05"
            // becomes "2024-05%" and finds the whole month, while an empty text finds every
            // patient with a last_time.
            sql = "SELECT * FROM patient WHERE CAST(last_time AS CHAR) LIKE ? ORDER BY last_time DESC";
            params.emplace_back(text + "%");
            break;
        case 12:
            sql += " AND 1 = 0";
            break;
        default: {
            TClientClause c = ParseClientClause(text, TClauseForm::Condition, TableColumns("patient"), "p");
            refused = !c.Ok;
            // The brackets keep an OR in the client's condition inside it. Without them, "deleted
            // = 0 AND a OR b" would let b bring in deleted records.
            sql += " AND (" + c.Sql + ") ORDER BY p.last_time DESC";
            params = std::move(c.Values);
            break;
        }
    }
    if (refused) {
        PatientQueriesLogRefused(kTag, text);
        // Drops whatever the switch appended. The values have to go too, because this statement
        // has no placeholders to bind them to.
        sql = kPatientsWithLatestRecord;
        sql += " AND 1 = 0";
        params.clear();
    }
    // The reply repeats the request's first five bytes, except that mode 12, which asks for an
    // empty table, is answered as mode 9.
    const unsigned char header[5] = {m->buffer[0], m->buffer[1], m->buffer[2], m->buffer[3],
                                     static_cast<unsigned char>(mode == 12 ? 9 : mode)};
    ReplySelect(client, header, 5, *m_DbPool, sql, params);
}

void TServerDataModule::DoPatientTimesDecrease(MemNode* m) {
    if (m->use_size < 4) return;
    const std::string pid = ClientTextToUtf8(m->buffer + 3, m->use_size - 3);
    // The database does the subtraction, so two such messages at the same time both take effect.
    // No reply is sent; a failure is only logged.
    TDbStatus st = m_DbPool->ExecSQL("UPDATE patient SET max_times = max_times - 1 WHERE p_id = ?", {pid});
    if (!st) KV_LOG_WARN("TServerDataModule::DoPatientTimesDecrease", "database error %u", st.Code());
}

// Here the mode is byte 3 and the text starts at byte 4. The branches share one clause, c, so a
// single check after the switch covers them all.
void TServerDataModule::DoPatientQuery(CellClient* client, MemNode* m) {
    static const char* const kTag = "TServerDataModule::DoPatientQuery";
    if (m->use_size < 4) return;
    const std::uint8_t mode = m->buffer[3];
    const std::string text = ClientTextToUtf8(m->buffer + 4, m->use_size - 4);
    std::string sql;
    TClientClause c;
    switch (mode) {
        case 3:
            // Several records found make the statement fail: an empty table.
            c = ParseClientClause(text, TClauseForm::Condition, TableColumns("document"), "d");
            sql = "SELECT * FROM patient WHERE p_id = (SELECT d.p_id FROM document d WHERE " + c.Sql + ")";
            break;
        case 8: {
            c = ParseClientClause(text, TClauseForm::Ordering, TableColumns("patient"), "p");
            // Offers the patients of the 100 latest records not marked deleted, which may be fewer
            // than 100 patients. The extra derived table t is there because MySQL does not accept
            // LIMIT directly inside an IN subquery. The client's text supplies only the ordering.
            sql =
                "SELECT p.* FROM patient p WHERE p.p_id IN (SELECT t.p_id FROM (SELECT d.p_id FROM document "
                "d "
                "WHERE d.deleted IS NULL OR d.deleted <> 1 ORDER BY d.happen_time DESC LIMIT 100) t) " +
                c.Sql;
            break;
        }
        default:
            c = ParseClientClause(text, TClauseForm::Condition, TableColumns("patient"), "p");
            sql = "SELECT p.* FROM patient p WHERE p.max_times > 0 AND (" + c.Sql +
                  ") ORDER BY p.last_time DESC";
            break;
    }
    // The statement built from a refused clause is thrown away before it can run, and its values
    // with it.
    if (!c.Ok) {
        PatientQueriesLogRefused(kTag, text);
        sql = kNoPatient;
        c.Values.clear();
    }
    // Four bytes of the request, then two state flags of 0 or 1. Both are 0 when m_WebStatus is
    // not set.
    const unsigned char header[6] = {
        m->buffer[0],
        m->buffer[1],
        m->buffer[2],
        m->buffer[3],
        static_cast<unsigned char>(m_WebStatus && m_WebStatus->GetWebState() == 1),
        static_cast<unsigned char>(m_WebStatus && m_WebStatus->GetMQState() == 1)};
    ReplySelect(client, header, 6, *m_DbPool, sql, c.Values);
}

void TServerDataModule::DoDocumentMonthCount(CellClient* client, MemNode* m) {
    if (m->use_size < 3) return;
    const std::string text = ClientTextToUtf8(m->buffer + 3, m->use_size - 3);
    TDbRows rows;
    // The text is a time prefix, for example "2024-05" for one month. Records without a patient
    // need the IS NULL test to be counted, since NULL <> '1000' is not true in SQL.
    TDbStatus st = CreateADODataBySql(
        "SELECT COUNT(*) FROM document WHERE CAST(happen_time AS CHAR) LIKE ? AND (p_id IS NULL OR p_id <> "
        "'1000')",
        {text + "%"}, rows);
    if (!st || rows.Rows.empty() || rows.Rows[0].empty()) return;  // a failed count is not answered
    const auto count = static_cast<std::uint32_t>(rows.Rows[0][0].AsInteger());
    unsigned char reply[7] = {2, 4, 5};
    // The count goes out with its lowest byte first: 300 is 0x12C and becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) reply[3 + i] = static_cast<unsigned char>((count >> (8 * i)) & 0xFF);
    (void)SendReply(client, reply, 7, nullptr);  // a reply not sent is logged there
}
