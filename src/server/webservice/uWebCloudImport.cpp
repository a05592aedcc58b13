// The cloud record list: cut as text into records, each record into its head
// and its points; only the head and single points are parsed as JSON. A
// record becomes a document row of its patient (by phone) with its sample
// chunks of 150 points and its TOCO zero adjustments.
#include <QByteArray>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "uClientDataSet.h"
#include "uDataBasePool.h"
#include "uLog.h"
#include "uServerDataModule.h"
#include "uWebDbFailure.h"
#include "uWebExchange.h"
#include "uWebJson.h"
#include "uWebStatus.h"

namespace {

const char* const kDecodeDataTag = "TDataProcessorClient::DecodeData";
// Records are cut by plain text search, so one is recognised only while CRTM is its first key and
// no blanks stand around it.
constexpr std::string_view kRecordStart = "{\"CRTM\"";
constexpr std::string_view kRecordSeparator = ",{\"CRTM\"";
constexpr std::string_view kPointSeparator = "},{";
// The p_id of a document whose phone is missing or finds no patient.
const char* const kCloudPlaceholderPatient = "1000";

// Turns a failed statement into an exception, so the first failure ends the storing of the record
// in the caller's catch.
void WebCloudExec(TDbConnection& conn, std::string_view sql, const std::vector<TDbValue>& values) {
    const TDbStatus st = conn.Exec(sql, values);
    if (!st) throw std::runtime_error(WebDbFailure(st));
}

std::size_t WebCountOf(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

}  // namespace

void TWebExchange::SubDataStr(const std::string& answer) {
    if (answer.empty()) {
        TLog::GetInstance()->WriteLog(LOG_CAT_TRACE_T, "TDataProcessorClient::SubDataStr His信息为空");
        return;
    }
    // The first "[" and the last "]" enclose the outer record array; the records' own point lists
    // carry brackets in between.
    const std::size_t first = answer.find('[');
    const std::size_t last = answer.rfind(']');
    if (first == std::string::npos || last == std::string::npos || last <= first) return;
    std::string_view list(answer.data() + first + 1, last - first - 1);
    while (list.find(kRecordStart) != std::string_view::npos) {
        const std::size_t begin = list.find(kRecordStart);
        const std::size_t next = list.find(kRecordSeparator);
        if (next == std::string_view::npos) {
            DecodeData(std::string(list));
            return;
        }
        // The separator includes the comma, so next + 1 leaves the list starting at the next
        // record's brace. If other text comes first, the first record start is the one inside the
        // separator, begin is next + 1, and this pass only drops that text.
        if (next > begin) DecodeData(std::string(list.substr(begin, next - begin)));
        list.remove_prefix(next + 1);
    }
}

// Needs a connection and a new document id before anything is parsed; lacking either, the record
// is logged and dropped. StoreCloudPoints fills the member m_CloudChannels, so two records must
// not be decoded at the same time.
void TWebExchange::DecodeData(const std::string& record) {
    TLog* log = TLog::GetInstance();
    if (!m_Options.DataModule) return;
    // The point list lies strictly between the first "[" and the first "]" after it.
    std::string_view list;
    std::string head = record;
    const std::size_t open = record.find('[');
    const std::size_t close = open == std::string::npos ? std::string::npos : record.find(']', open + 1);
    if (close != std::string::npos) {
        list = std::string_view(record).substr(open + 1, close - open - 1);
        // Both brackets stay, so the head is still valid JSON with an empty list: [{a},{b}]
        // becomes [].
        head = record.substr(0, open + 1) + record.substr(close);
    }
    // Three points have 2 separators between them, giving 3. An empty list gives 1, but its text
    // is no JSON object, so no chunk is stored for it.
    const int points = static_cast<int>(WebCountOf(list, kPointSeparator)) + 1;

    TPooledConnection conn(m_Options.DataModule->DataBasePool());
    if (!conn) {
        log->WriteLog(LOG_CAT_TRACE_T,
                      std::string("TDataProcessorClient::DecodeData ") + WebDbFailure(conn.Why()));
        return;
    }
    const std::int64_t id = m_Options.DataModule->GetTableMaxID(11);
    if (id <= 0) {
        log->WriteLog(LOG_CAT_TRACE_T, "TDataProcessorClient::DecodeData no new document id");
        return;
    }
    const std::string docId = std::to_string(id);
    KV_LOG_TRACE(kDecodeDataTag, "档案信息响应 %s", head.c_str());
    Json::Value parsed;
    bool stored = false;
    std::string start;
    if (WebJsonParse(head, parsed) && parsed.isObject()) {
        try {
            WebJsonText(parsed, "CRTM", start);
            StoreCloudHead(*conn.Get(), docId, parsed, points);
            // Reached only if nothing in StoreCloudHead threw.
            stored = true;
        } catch (const std::exception& e) {
            log->WriteLog(LOG_CAT_TRACE_T, std::string("TDataProcessorClient::DecodeData ") + e.what());
        }
    }
    log->WriteLog(LOG_CAT_TRACE_T, "TDataProcessorClient::DecodeData 保存档案信息");
    // Points of a record without its document row would belong to no record.
    if (stored) StoreCloudPoints(*conn.Get(), docId, start, std::string(list), points);
    log->WriteLog(LOG_CAT_TRACE_T, "TDataProcessorClient::DecodeData 保存档案数据");
}

// Throws on a database error; the document row is written when it returns.
void TWebExchange::StoreCloudHead(TDbConnection& conn, const std::string& docId, const Json::Value& h,
                                  int points) {
    std::string phone, pId = kCloudPlaceholderPatient, start;
    int times = 1;
    if (WebJsonText(h, "MOBL", phone) && !phone.empty()) {
        // This lookup and IncPatientTimesByPhone each take a pooled connection of their own while
        // DecodeData holds conn.
        const std::string found = GetPatientIdByPhone(phone);
        if (!found.empty()) {
            pId = found;
            times = IncPatientTimesByPhone(phone);
        } else {
            // Keeps the phone beside the document id, since the document row gets only the
            // placeholder p_id and no phone.
            WebCloudExec(conn, "INSERT INTO remote_document_not_patient (doc_id, phone) VALUES (?, ?)",
                         {docId, phone});
        }
    }
    // Only raises the number; TWebStatus::Tick compares it with the last one shown and then calls
    // the hook.
    if (m_Options.Status) m_Options.Status->IncRemoteDocCount();
    WebJsonText(h, "CRTM", start);
    std::int64_t minutes = 0;
    // Without CTTM the length comes from the points at 800 ms each: 150 points give 120000 / 60000
    // = 2 minutes. The division drops the remainder, so 74 points give 0.
    if (!WebJsonInteger(h, "CTTM", minutes)) minutes = static_cast<std::int64_t>(points) * 800 / 60000;
    WebCloudExec(conn,
                 "INSERT INTO document (doc_id, p_id, times, happen_time, monitor_minutes, monitor_status, "
                 "monitor_dots, deleted, IsCloud) VALUES (?, ?, ?, ?, ?, 2, ?, 0, 1)",
                 {docId, pId, times, start.empty() ? TDbValue() : TDbValue(start), minutes, points});
    // The same setting lets OnWebDataTimer call SendDocumentsToUpload; it is read anew here for
    // each record.
    if (Snapshot().QNVHISReportPost)
        WebCloudExec(conn, "INSERT INTO document_not_uploaded (doc_id, p_id) VALUES (?, ?)", {docId, pId});
    TDbRows rows;
    const TDbStatus st = conn.Query("SELECT last_time FROM patient WHERE p_id = ?", {pId}, rows);
    if (!st) throw std::runtime_error(WebDbFailure(st));
    const TDbValue last = rows.RowCount() > 0 ? rows.Value(0, "last_time") : TDbValue();
    const std::string lastText = last.IsNull() ? std::string() : last.AsText();
    // CompareDateTime gives the seconds by which the stored time lies after this record's: 10:00
    // against 10:05 is -300, so last_time moves on, while an older record sets max_times alone.
    // The empty checks come first because CompareDateTime throws on a text that is no date-time.
    if (lastText.empty() || start.empty() || CompareDateTime(lastText, start) <= 0)
        WebCloudExec(conn, "UPDATE patient SET max_times = ?, last_time = ? WHERE p_id = ?",
                     {times, start.empty() ? TDbValue() : TDbValue(start), pId});
    else
        WebCloudExec(conn, "UPDATE patient SET max_times = ? WHERE p_id = ?", {times, pId});
}

// Walks the list once and writes a chunk per 150 points: 400 points end chunks at i = 149, 299 and
// 399, with order_no 1 to 3. An exception is logged here and drops the remaining points; chunks
// saved before it are not undone here.
void TWebExchange::StoreCloudPoints(TDbConnection& conn, const std::string& docId, const std::string& start,
                                    const std::string& listText, int points) {
    static const char* const kChannels[3] = {"FHR1", "FHR2", "TOCO"};
    static const int kDataTypes[4] = {1, 2, 4, 5};
    // Kept for the whole record, not per chunk: once a channel has appeared, each later chunk gets
    // a row for it, even one of zeros, and a channel that never appears gets none.
    bool seen[4] = {false, false, false, false};
    int orderNo = 1;
    std::string_view rest(listText);
    try {
        for (int i = 0; i < points; ++i) {
            // Without this a missing value, or the unused end of the last chunk, would repeat
            // samples of the chunk before.
            if (i % kChunkPoints == 0) std::memset(m_CloudChannels, 0, sizeof m_CloudChannels);
            if (i == 290)
                TLog::GetInstance()->WriteLog(LOG_CAT_TRACE_T,
                                              "TDataProcessorClient::DecodeData 保存档案数据");
            std::string_view text = rest;
            if (i < points - 1) {
                // For {a},{b} with p at the first closing brace, p + 1 characters keep that brace
                // and p + 2 drops the comma too. DecodeData counted the same separators, so each
                // point but the last finds one.
                const std::size_t p = rest.find(kPointSeparator);
                text = rest.substr(0, p + 1);
                rest.remove_prefix(p + 2);
            }
            Json::Value point;
            if (WebJsonParse(std::string(text), point) && point.isObject()) {
                // The slot follows from i, so a point that is no JSON object leaves a 0 and later
                // points keep their place.
                const int slot = i % kChunkPoints;
                std::int64_t v = 0;
                for (int c = 0; c < 3; ++c) {
                    if (!WebJsonInteger(point, kChannels[c], v)) continue;
                    seen[c] = true;
                    // One byte per sample: a value outside 0 to 255 keeps its low 8 bits, so 300
                    // becomes 44.
                    m_CloudChannels[c][slot] = static_cast<unsigned char>(v & 0xFF);
                }
                if (WebJsonInteger(point, "MOVE", v)) {
                    seen[3] = true;
                    m_CloudChannels[3][slot] = v != 0 ? 0x90 : 0;
                }
                if (WebJsonInteger(point, "TOTL", v) && v == 1) {
                    const char* const sql =
                        "INSERT INTO document_event (doc_id, doc_pos, event_type, event_sysid, fhr_no, "
                        "event_name, "
                        "local_time, happen_time) VALUES (?, ?, '1', '1', 0, ?, ?, ?)";
                    // The event's position and times come from the index in the whole record, not
                    // from the slot in the chunk.
                    const std::string when = GetPointDateTime(start, i);
                    const std::vector<TDbValue> values = {docId, i, "宫缩调零", GetPointOffsetText(i), when};
                    if (i == 290)
                        KV_LOG_INFO(kDecodeDataTag, "[SQL]:%s [doc_id %s, doc_pos %d, %s]", sql,
                                    docId.c_str(), i, when.c_str());
                    WebCloudExec(conn, sql, values);
                }
            }
            if (i % kChunkPoints != kChunkPoints - 1 && i != points - 1) continue;
            TClientDataSet chunk;
            // The condition 1 = 0 fetches no rows, only the columns to append to.
            const TDbStatus st =
                m_Options.DataModule->CreateCdsBySql("SELECT * FROM document_data WHERE 1 = 0", {}, chunk);
            if (!st) throw std::runtime_error(WebDbFailure(st));
            for (int c = 0; c < 4; ++c) {
                if (!seen[c]) continue;
                chunk.Append();
                chunk.FieldByName("doc_id")->SetAsString(QString::fromStdString(docId));
                chunk.FieldByName("data_type")->SetAsInteger(kDataTypes[c]);
                chunk.FieldByName("order_no")->SetAsInteger(orderNo);
                // Writes the full 150 bytes even for a short last chunk. QByteArray copies them,
                // so clearing m_CloudChannels for the next chunk cannot alter this row.
                chunk.FieldByName("doc_data")
                    ->SetAsBytes(QByteArray(reinterpret_cast<const char*>(m_CloudChannels[c]), kChunkPoints));
                chunk.Post();
            }
            if (chunk.ChangeCount() > 0 && !m_Options.DataModule->SaveClientDataSet(12, chunk))
                throw std::runtime_error("sample chunk " + std::to_string(orderNo) + " not stored");
            // Goes up even when no row was written, so order_no 2 stands for points 150 to 299 in
            // any record.
            ++orderNo;
        }
    } catch (const std::exception& e) {
        TLog::GetInstance()->WriteLog(LOG_CAT_TRACE_T,
                                      std::string("TDataProcessorClient::DecodeData ") + e.what());
    }
}
