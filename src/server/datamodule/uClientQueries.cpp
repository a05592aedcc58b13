// Record search and permitted updates, one table of a record, the saved
// three-category assessments and whole tables.
#include <QString>
#include <cstring>
#include <exception>

#include "uClientDataSet.h"
#include "uClientStatementForms.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uServerDataModule.h"

namespace {

// Ends in AND, so a condition has to be appended before it can run. IFNULL keeps records whose
// deleted is NULL; a plain comparison with NULL would drop them. The LEFT JOIN keeps records
// without a matching patient, with the patient's columns NULL.
constexpr const char* kRecordSearchSelect =
    "SELECT a.doc_id, a.p_id, b.name, b.phone, a.times, b.birthday, b.last_menses, a.gp, a.monitor_dots, "
    "a.happen_time, b.inpatient_id, a.bed_no, b.outpatient_id, a.comment, a.monitor_status, a.deleted, "
    "a.IsCloud, a.post_status FROM document a LEFT JOIN patient b ON a.p_id = b.p_id "
    "WHERE IFNULL(a.deleted, 0) <> 1 AND ";

// Reads four bytes, lowest first: 39 30 00 00 in hex gives 12345, and four FF bytes give -1. The
// parts are joined as unsigned so that a high top byte is not shifted into a sign bit. The caller
// must have checked that four bytes are there.
std::int32_t QueriesReadInt32(const unsigned char* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// One byte a character.
std::string QueriesByteText(const unsigned char* p, int n) {
    QString s;
    // Each byte becomes the character with the same number, so a byte above 127 takes two bytes in
    // the UTF-8 result.
    for (int i = 0; i < n; ++i) s += QChar(static_cast<char16_t>(p[i]));
    return s.toStdString();
}

}  // namespace

// Byte 3 of the request is the mode and the text follows from byte 4. Mode 1 asks for an update
// and gets no reply from here, whether it works or not; the other modes are searches answered with
// a table. A refused text is logged and likewise gets no reply.
void TServerDataModule::DoClientDocumentQuery(CellClient* client, MemNode* m) {
    static const char* const kTag = "TServerDataModule::DoClientDocumentQuery";
    if (m->use_size < 4) return;
    const std::uint8_t mode = m->buffer[3];
    const std::string text = ClientTextToUtf8(m->buffer + 4, m->use_size - 4);
    if (mode == 1) {
        // The client's text is never run as SQL. It is parsed into one of two known updates, whose
        // statements are fixed below, and its values are bound.
        const TPermittedUpdate u = ParsePermittedUpdate(text);
        TDbStatus st;
        if (u.Kind == TPermittedUpdate::DetachDocument) {
            st = m_DbPool->ExecSQL("UPDATE document SET p_id = '1000' WHERE doc_id = ?", {u.DocId});
        } else if (u.Kind == TPermittedUpdate::SetWarnValue) {
            st = m_DbPool->ExecSQL("UPDATE dic_warn SET warn_value = ? WHERE sys_id = ?",
                                   {u.WarnValue, u.WarnName});
        } else {
            // The warning gives just the size; the text itself appears at trace level.
            KV_LOG_WARN(kTag, "statement text refused (%zu bytes)", text.size());
            KV_LOG_TRACE(kTag, "refused: %s", text.c_str());
            return;
        }
        if (!st) KV_LOG_WARN(kTag, "permitted update failed: error %u", st.Code());
        return;
    }
    // Mode 8 affects two things: how the condition is parsed, and the sort order, which is left
    // out for it further down.
    const TSearchCondition c = ParseSearchCondition(text, mode == 8);
    std::string sql = kRecordSearchSelect;
    std::vector<TDbValue> params;
    switch (c.Kind) {
        case TSearchCondition::DocIdLike:
            sql += "a.doc_id LIKE ?";
            params = {c.Pattern};
            break;
        case TSearchCondition::PatientIdLike:
            sql += "a.p_id LIKE ?";
            params = {c.Pattern};
            break;
        case TSearchCondition::HappenTimeBetween:
            sql += "a.happen_time BETWEEN ? AND ?";
            params = {c.From, c.To};
            break;
        default:
            KV_LOG_WARN(kTag, "search condition refused (%zu bytes)", text.size());
            KV_LOG_TRACE(kTag, "refused: %s", text.c_str());
            return;
    }
    if (mode != 8) sql += " ORDER BY a.happen_time DESC";
    // Three bytes of the request head the reply, so the mode byte is not among them.
    ReplyTableBySql(client, m->buffer, 3, sql, params);
}

// Byte 3 holds the table id and bytes 4 to 7 the key, which is the record or patient number except
// for id 13. An id without a case gets no reply.
void TServerDataModule::DoClientRecordTableGet(CellClient* client, MemNode* m) {
    if (m->use_size < 8) return;
    const std::uint8_t tableId = m->buffer[3];
    const std::int32_t key = QueriesReadInt32(m->buffer + 4);
    const std::string keyText = std::to_string(key);
    std::string sql;
    // The key is already in place as the first value. A statement without a mark must clear the
    // list, and one with a second mark adds to it.
    std::vector<TDbValue> params{keyText};
    TClientDataSet ds;
    switch (tableId) {
        case 10:
            sql = "SELECT * FROM patient WHERE p_id = ?";
            break;
        case 11:
            sql = "SELECT * FROM document WHERE doc_id = ?";
            break;
        case 12:
            // Data types 9 to 12 are left out.
            sql =
                "SELECT * FROM document_data WHERE doc_id = ? AND (data_type <= 8 OR data_type >= 13) "
                "ORDER BY data_type, order_no";
            break;
        case 13: {
            // The key names a table: its counter is raised, and the answer holds the id taken.
            const std::string name = GetTableName(static_cast<std::uint8_t>(key));
            // The range test is needed besides the name test because the cast keeps the low byte
            // alone: key 266 would become 10 and find that table's name.
            if (name.empty() || key < 0 || key > 255) return;
            // The id is used up from here on. If the select below fails, the client gets no reply
            // and the number is not given back.
            const std::int64_t id = GetTableMaxID(static_cast<std::uint8_t>(key));
            if (id <= 0) return;
            if (!CreateCdsBySql("SELECT * FROM sys_id_create WHERE table_name = ?", {name}, ds)) return;
            if (TField* f = ds.FindField("max_id"); f && !ds.IsEmpty()) {
                // Another request may have raised the counter between taking the id and this
                // select, so the row is set to the id taken here. That changes the copy in memory,
                // not the database; with change logging off, the edit is not recorded in the
                // dataset as a pending change.
                ds.SetLogChanges(false);
                ds.First();
                ds.Edit();
                f->SetAsLargeInt(id);
                ds.Post();
            }
            TMemoryStream stream;
            // A set that cannot be packed is logged there and goes out empty.
            (void)CreateCdsCompressStreamByCds(ds, stream);
            (void)SendReply(client, m->buffer, 4, &stream);  // a reply not sent is logged there
            return;
        }
        case 14:
            sql = "SELECT * FROM document_warn WHERE doc_id = ? ORDER BY begin_time DESC";
            break;
        case 15:
            sql = "SELECT * FROM document_bp_list WHERE doc_id = ?";
            break;
        case 16:
            sql = "SELECT * FROM dic_event WHERE sys_id > 100";
            params.clear();
            break;
        case 17:
            sql = "SELECT * FROM document_event WHERE doc_id = ? ORDER BY doc_pos DESC";
            break;
        case 18:
            sql = "SELECT * FROM document_analyse_event WHERE doc_id = ?";
            break;
        case 19:
            sql = "SELECT * FROM document_base_analyse WHERE doc_id = ? AND deleted = 0";
            break;
        case 30:
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
            // The name is looked up from the table id, never taken from the request's text, as it
            // cannot be bound as a value.
            sql = "SELECT * FROM `" + GetTableName(tableId) + "` WHERE doc_id = ?";
            break;
        case 38:
            sql = "SELECT * FROM dispatch WHERE doc_id = ?";
            break;
        case 39: {
            if (m->use_size < 11) return;
            // Byte 10 is the length of the operator id that follows it. With a length of 5 the
            // request must have at least 16 bytes, which is tested before the id is read.
            const int n = m->buffer[10];
            if (m->use_size < 11 + n) return;
            if (m->buffer[8] != 0) {
                // A condition that is never true returns the columns without rows, so the client
                // still gets a table of the right shape.
                sql = "SELECT * FROM document_three_analyse WHERE 1 = 0";
                params.clear();
            } else {
                sql =
                    "SELECT * FROM document_three_analyse WHERE doc_id = ? AND operator_sysid = ? "
                    "ORDER BY saveTime DESC";
                params.push_back(QueriesByteText(m->buffer + 11, n));
            }
            break;
        }
        default:
            return;
    }
    ReplyTableBySql(client, m->buffer, 4, sql, params);
}

// Takes the same request layout as table 39 in DoClientRecordTableGet and selects the same rows,
// but heads the reply with five bytes, the last being byte 9 of the request.
void TServerDataModule::DoClientThreeAnalyseGet(CellClient* client, MemNode* m) {
    if (m->use_size < 11) return;
    const int n = m->buffer[10];
    if (m->use_size < 11 + n) return;
    std::string sql;
    std::vector<TDbValue> params;
    if (m->buffer[8] != 0) {
        sql = "SELECT * FROM document_three_analyse WHERE 1 = 0";
    } else {
        sql =
            "SELECT * FROM document_three_analyse WHERE doc_id = ? AND operator_sysid = ? ORDER BY saveTime "
            "DESC";
        params = {std::to_string(QueriesReadInt32(m->buffer + 4)), QueriesByteText(m->buffer + 11, n)};
    }
    const unsigned char header[5] = {m->buffer[0], m->buffer[1], m->buffer[2], m->buffer[3], m->buffer[9]};
    ReplyTableBySql(client, header, 5, sql, params);
}

// Fetches a whole table by its id; an id without a name gets no reply. Table 39 is the exception
// and is narrowed to one record, for all its operators.
void TServerDataModule::DoClientTableGet(CellClient* client, MemNode* m) {
    if (m->use_size < 4) return;
    const std::uint8_t tableId = m->buffer[3];
    const std::string name = GetTableName(tableId);
    if (name.empty()) return;
    std::string sql = "SELECT * FROM `" + name + "`";
    std::vector<TDbValue> params;
    if (tableId == 16 || tableId == 22) {
        sql += " ORDER BY sys_id";
    } else if (tableId == 39) {
        // The first check covers the table id alone. This table also needs the key in bytes 4 to 7
        // and the switch in byte 8, hence nine bytes.
        if (m->use_size < 9) return;
        if (m->buffer[8] != 0) {
            sql += " WHERE 1 = 0";
        } else {
            sql += " WHERE doc_id = ?";
            params = {std::to_string(QueriesReadInt32(m->buffer + 4))};
        }
    }
    try {
        ReplyTableBySql(client, m->buffer, 4, sql, params);
    } catch (const std::exception& e) {
        // An exception from the query or the reply ends here in the log and does not reach the
        // caller.
        KV_LOG_ERROR("TServerDataModule::DoClientTableGet", "%s", e.what());
    }
}
