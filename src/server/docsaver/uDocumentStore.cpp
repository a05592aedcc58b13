// The statements of the stored sample chunks: appending a chunk as one
// transaction, and rewriting stored chunks after a transfer.
#include "uDocumentStore.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "uBedDocument.h"
#include "uCritSec.h"
#include "uDbConnection.h"
#include "uDocumentChunk.h"
#include "uLog.h"

namespace {

constexpr unsigned kStoreDuplicateKey = 1062;   // ER_DUP_ENTRY
constexpr unsigned kStoreUnknownColumn = 1054;  // ER_BAD_FIELD_ERROR
constexpr const char* kStoreSaveTag = "TBedDocument::SaveBufferToCdsDirc";
constexpr const char* kStoreUpdateTag = "TBedDocument::UpdateBufferToCds";

// Trace and error texts for the rewrite, by data type: 1 to 3 are fetal heart rates, 4 uterine
// pressure, 13 to 15 the analgesia channels. Type 12 and unknown types give an empty text, never
// null.
const char* StoreChannelText(int type) {
    switch (type) {
        case 1:
            return "保存胎心率1";
        case 2:
            return "保存胎心率2";
        case 3:
            return "保存胎心率3";
        case 4:
            return "保存宫压";
        case 5:
            return "保存胎动";
        case 6:
            return "保存心率";
        case 7:
            return "保存呼吸率";
        case 8:
            return "保存脉率";
        case 9:
            return "保存血氧";
        case 10:
            return "保存体温1";
        case 11:
            return "保存体温2";
        case 13:
            return "保存手部镇痛";
        case 14:
            return "保存腰部上镇痛";
        case 15:
            return "保存腰部下镇痛";
        default:
            return "";
    }
}

// Duplicate is kept apart from Failed because the caller can cure it at once with another
// order_no, while a failed chunk waits for the next save.
enum class TStoreOutcome { Saved, Duplicate, Failed };

// One chunk with the document's length (and its start index, when that is new) in one transaction.
TStoreOutcome StoreWriteChunk(TDbConnection& conn, TDocumentChunk& chunk) {
    const std::string docId = chunk.DocId.toStdString();
    std::vector<TDbValue> params;
    // All channels of the chunk go into one INSERT under the same order_no. Three rows give three
    // groups of placeholders and twelve parameters, pushed in the order of the columns. The chunk
    // needs at least one row, or the statement ends after VALUES and fails.
    std::string sql = "INSERT INTO document_data (doc_id, data_type, order_no, doc_data) VALUES ";
    bool first = true;
    for (const TChunkRow& row : chunk.Rows) {
        sql += first ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
        first = false;
        params.emplace_back(docId);
        params.emplace_back(row.DataType);
        params.emplace_back(chunk.OrderNo);
        params.push_back(TDbValue::Blob(row.Data));
    }

    // A duplicate key is not logged here, since the caller handles it and may still succeed.
    auto fail = [&](const TDbStatus& status, const char* step) {
        if (status.Code() == kStoreDuplicateKey) return TStoreOutcome::Duplicate;
        if (status.Passing())
            KV_LOG_WARN(kStoreSaveTag, "%s failed, doc_id=%s order_no=%d kept for the next save: %s", step,
                        docId.c_str(), chunk.OrderNo, status.Describe().c_str());
        else
            KV_LOG_ERROR(kStoreSaveTag, "%s failed, doc_id=%s order_no=%d points %d..%d: %s", step,
                         docId.c_str(), chunk.OrderNo, chunk.Start, chunk.Start + chunk.Count - 1,
                         status.Describe().c_str());
        return TStoreOutcome::Failed;
    };

    // The length, the start index and the samples belong together: each return before the commit
    // leaves this try uncommitted, so the stored length cannot run ahead of the stored samples.
    TDbTransaction tx(conn);
    if (!tx.Started().Ok()) return fail(tx.Started(), "begin");
    // One point stands for 800 ms, so 75 points make a minute, and the integer divisions drop a
    // part minute: 74 points give 0, 75 give 1 and 4500 give 60. The product fits an int up to
    // 2684354 points.
    const int minutes = chunk.WritePos * 800 / 1000 / 60;
    if (TDbStatus s = conn.Exec("UPDATE document SET monitor_dots = ?, monitor_minutes = ? WHERE doc_id = ?",
                                {chunk.WritePos, minutes, docId});
        !s)
        return fail(s, "document update");
    bool startIndexStored = false;
    if (chunk.StoreStartIndex) {
        // A negative start index means that none is known and is stored as NULL.
        const TDbValue startIndex = chunk.StartIndex >= 0 ? TDbValue(chunk.StartIndex) : TDbValue(nullptr);
        TDbStatus s = conn.Exec("UPDATE document SET start_index = ? WHERE doc_id = ?", {startIndex, docId});
        // Only the missing column is tolerated. MySQL keeps the transaction open after that error,
        // so the insert below can still be committed with the length; startIndexStored stays
        // false.
        if (s) {
            startIndexStored = true;
        } else if (s.Code() == kStoreUnknownColumn) {
            // A database made before the column came: the samples are stored all the same.
            static std::atomic<bool> told{false};
            // The flag is shared by all beds, so the warning appears once in the life of the
            // process.
            if (!told.exchange(true))
                KV_LOG_WARN(kStoreSaveTag,
                            "document has no column start_index: after a restart a gap is fetched as if "
                            "the record began at the monitor's first point");
        } else {
            return fail(s, "start index update");
        }
    }
    if (TDbStatus s = conn.Exec(sql, params); !s) return fail(s, "insert");
    if (TDbStatus s = tx.Commit(); !s) return fail(s, "commit");
    // Set only after the commit, so the document never learns of a start index that was not
    // stored.
    chunk.StartIndexStored = startIndexStored;
    return TStoreOutcome::Saved;
}

}  // namespace

bool TDocumentStore::SaveBufferToCdsDirc(TBedDocument& doc, TDbConnection& conn, int start, int n) {
    // Held across the statements: a second saver of this bed waits, so a
    // chunk is never taken twice.
    KV_AUTOLOCK(doc.DataLock());
    const int writePos = doc.DocWritePos();
    if (writePos > kDocMaxPoints || n <= 0) return true;
    // The end is exclusive, so start + n may equal kDocMaxPoints; the last point is then
    // kDocMaxPoints - 1.
    if (start < 0 || start + n > kDocMaxPoints) {
        KV_LOG_ERROR(kStoreSaveTag, "points %d..%d lie outside the channels", start, start + n - 1);
        return false;
    }
    try {
        TDocumentChunk chunk;
        if (!doc.TakeChunk(start, n, chunk)) return true;  // no point written there yet
        TStoreOutcome outcome = StoreWriteChunk(conn, chunk);
        if (outcome == TStoreOutcome::Duplicate) {
            // Rows of this number exist already: go past the highest stored one, once.
            const std::string docId = chunk.DocId.toStdString();
            TDbRows rows;
            // The document's own number is the fallback when the query fails. If order_no 8 is
            // taken and 12 is the highest stored, the document is set to 12 and the chunk goes out
            // as 13.
            int highest = doc.DocSaveNo();
            if (conn.Query("SELECT MAX(order_no) FROM document_data WHERE doc_id = ?", {docId}, rows) &&
                rows.RowCount() == 1)
                highest = std::max(highest, static_cast<int>(rows.Rows[0][0].AsInteger()));
            KV_LOG_WARN(kStoreSaveTag, "order_no %d of doc_id=%s is taken; the chunk goes to %d",
                        chunk.OrderNo, docId.c_str(), highest + 1);
            doc.SetDocSaveNo(highest);
            chunk.OrderNo = highest + 1;
            // The same chunk is sent again with only its number changed. The new transaction
            // repeats the document updates too, because those of the first try were not committed.
            outcome = StoreWriteChunk(conn, chunk);
            if (outcome == TStoreOutcome::Duplicate)
                KV_LOG_ERROR(kStoreSaveTag,
                             "order_no %d of doc_id=%s is taken again; the chunk stays for the next save",
                             chunk.OrderNo, docId.c_str());
        }
        if (outcome != TStoreOutcome::Saved) return false;
        // Reached only after a commit. On any earlier exit the document is not told, so the same
        // points are offered again at the next save.
        doc.ChunkStored(chunk);
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kStoreSaveTag, "%s", e.what());
        return false;
    }
}

// First finds the stored chunk in which the transfer begins, then rewrites whole chunks forward
// from memory until the transferred range is covered. There is no transaction around it and no
// result: an error is logged, and what was rewritten before it stays.
void TDocumentStore::UpdateBufferToCds(TBedDocument& doc, TDbConnection& conn, int count) {
    KV_AUTOLOCK(doc.DataLock());
    const std::string docId = doc.GetDocId().toStdString();
    TLog* log = TLog::GetInstance();
    // The chunk that holds doc.CurOffset(): walk back from the saved end.
    TDbRows chunks;
    if (TDbStatus s = conn.Query(
            "SELECT order_no, OCTET_LENGTH(doc_data) FROM document_data WHERE doc_id = ? AND data_type = 1 "
            "ORDER BY order_no DESC",
            {docId}, chunks);
        !s) {
        KV_LOG_ERROR(kStoreUpdateTag, "chunk search of doc_id=%s failed: %s", docId.c_str(),
                     s.Describe().c_str());
        return;
    }
    // The byte length of a type 1 row serves as the chunk's number of points. With a saved end of
    // 1000, chunks 9 and 8 of 100 and 150 points and a transfer offset of 800, pos goes to 900 and
    // then 750, and the walk stops at chunk 8.
    int pos = doc.DocSavePos(), len = 0, order = 0;
    for (size_t i = 0; i < chunks.RowCount(); ++i) {
        order = static_cast<int>(chunks.Rows[i][0].AsInteger());
        len = static_cast<int>(chunks.Rows[i][1].AsInteger());
        pos -= len;
        if (doc.CurOffset() >= pos) break;
    }
    // Used in the trace lines only (50 in the example); the rewrite itself starts at the chunk's
    // beginning.
    const int offset = doc.CurOffset() - pos;
    log->WriteLog(LOG_CAT_TRACE_T,
                  "docDataLen = " + std::to_string(len) + " orderNo = " + std::to_string(order) +
                      " savePos = " + std::to_string(pos) + " preOffset = " + std::to_string(offset) +
                      " m_DocSavePos=" + std::to_string(doc.DocSavePos()));
    const int end = doc.CurOffset() + count;  // the rewrite covers every transferred point
    // With 200 points transferred at 800, end is 1000: chunk 8 covers 750..899 and chunk 9 covers
    // 900..999, then pos reaches end. The guard bounds the loop even if a chunk of length 0 leaves
    // pos where it is.
    for (size_t guard = 0; guard <= chunks.RowCount() && pos < end; ++guard) {
        TDbRows present;
        if (TDbStatus s = conn.Query("SELECT data_type, OCTET_LENGTH(doc_data) FROM document_data WHERE "
                                     "doc_id = ? AND order_no = ?",
                                     {docId, order}, present);
            !s) {
            KV_LOG_ERROR(kStoreUpdateTag, "chunk %d of doc_id=%s: %s", order, docId.c_str(),
                         s.Describe().c_str());
            return;
        }
        std::map<int, int> lengths;
        for (const auto& row : present.Rows)
            lengths[static_cast<int>(row[0].AsInteger())] = static_cast<int>(row[1].AsInteger());
        // The type 1 row gives the length for every channel of the chunk. Without such a row the
        // position of this and all later chunks is unknown, so the rewrite ends.
        auto first = lengths.find(1);
        if (first == lengths.end()) return;
        len = first->second;
        // pos turns negative when the stored lengths add up to more than the saved end; the check
        // keeps the channels from being read outside their range.
        if (pos < 0 || pos + len > kDocMaxPoints) {
            KV_LOG_ERROR(kStoreUpdateTag, "chunk %d of doc_id=%s lies outside the channels", order,
                         docId.c_str());
            return;
        }
        for (int t : doc.ChunkTypesDue()) {
            if (!lengths.count(t)) {
                if (t >= 13) continue;  // an analgesia row may be missing: skip it for this chunk
                // Any other missing row ends the whole rewrite, later chunks included.
                return;
            }
            // The whole chunk is taken at its stored position and length, so the borders between
            // chunks, on which the search above relies, do not move.
            const std::string bytes = doc.Channels().Stored(t, pos, len);
            TDbStatus s = conn.Exec(
                "UPDATE document_data SET doc_data = ? WHERE doc_id = ? AND data_type = ? AND order_no = ?",
                {TDbValue::Blob(bytes), docId, t, order});
            const std::string text = StoreChannelText(t);
            // A failed update is logged and the next channel is still tried, so a chunk can end up
            // rewritten in part.
            if (!s) {
                KV_LOG_ERROR(kStoreUpdateTag, "%s doc_id=%s order_no=%d: %s", text.c_str(), docId.c_str(),
                             order, s.Describe().c_str());
            } else if (t != 2 && t != 3) {
                log->WriteLog(LOG_CAT_TRACE_T, text);
            }
        }
        pos += len;
        log->WriteLog(LOG_CAT_TRACE_T, "savePos = " + std::to_string(pos) +
                                           " docDataLen = " + std::to_string(len) +
                                           " DataLen = " + std::to_string(std::max(0, end - pos)) +
                                           " saveLen - preOffset = " + std::to_string(pos - offset));
        // Chunks are expected under consecutive numbers; a number that has no rows ends the
        // rewrite in the next pass.
        ++order;
    }
}
