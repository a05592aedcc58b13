// Stored sample chunks (document_data): appending a chunk, rewriting stored
// chunks after a transfer, loading the channels back, placing transferred
// contents; the TOCO-zero event and the field replacement beside them.
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>

#include "uBedDocument.h"
#include "uBedDocumentInternal.h"
#include "uBedDocumentOwner.h"
#include "uClientDataSet.h"
#include "uCommon.h"
#include "uCritSec.h"
#include "uDbConnection.h"
#include "uLog.h"
#include "uMemoryStream.h"

namespace {

constexpr unsigned kDataDuplicateKey = 1062;  // ER_DUP_ENTRY
constexpr int kDataHexCap = 256;              // bytes shown in one diagnostic line

// Row order of one save.
constexpr int kDataRowOrder[] = {1, 2, 3, 4, 5, 13, 14, 15, 6, 7, 8, 9, 10, 11};

const char* DataChannelText(int type) {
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

}  // namespace

namespace {

// The data_types due in one save, in row order.
std::vector<int> DataTypesDue(const TBedDocument& doc) {
    std::vector<int> types;
    for (int t : kDataRowOrder) {
        if (t == 2 && doc.m_FhrCount < 2) continue;
        if (t == 3 && doc.m_FhrCount < 3) continue;
        if (t >= 13 && !doc.m_HasAnalgesia) continue;
        if (t >= 6 && t <= 11 && !doc.m_HasMaternal) continue;
        types.push_back(t);
    }
    return types;
}

}  // namespace

TBedDocument::TSaveOutcome TBedDocument::WriteChunk(TDbConnection& conn, int start, int n, int orderNo,
                                                    int writePos, const std::string& wave, bool hasWave) {
    const std::string docId = m_DocId.toStdString();
    std::vector<int> types = DataTypesDue(*this);
    std::vector<TDbValue> params;
    std::string sql = "INSERT INTO document_data (doc_id, data_type, order_no, doc_data) VALUES ";
    bool first = true;
    auto addRow = [&](int type, std::string bytes) {
        sql += first ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
        first = false;
        params.emplace_back(docId);
        params.emplace_back(type);
        params.emplace_back(orderNo);
        params.push_back(TDbValue::Blob(std::move(bytes)));
    };
    for (int t : types) addRow(t, m_Channels.Stored(t, start, n));
    if (hasWave) addRow(12, wave);

    auto fail = [&](const TDbStatus& status, const char* step) {
        if (status.Code() == kDataDuplicateKey) return TSaveOutcome::Duplicate;
        if (status.Passing())
            KV_LOG_WARN("TBedDocument::SaveBufferToCdsDirc",
                        "%s failed, doc_id=%s order_no=%d kept for the next save: %s", step, docId.c_str(),
                        orderNo, status.Describe().c_str());
        else
            KV_LOG_ERROR("TBedDocument::SaveBufferToCdsDirc",
                         "%s failed, doc_id=%s order_no=%d points %d..%d: %s", step, docId.c_str(), orderNo,
                         start, start + n - 1, status.Describe().c_str());
        return TSaveOutcome::Failed;
    };

    TDbTransaction tx(conn);
    if (!tx.Started().Ok()) return fail(tx.Started(), "begin");
    const int minutes = writePos * 800 / 1000 / 60;
    if (TDbStatus s = conn.Exec("UPDATE document SET monitor_dots = ?, monitor_minutes = ? WHERE doc_id = ?",
                                {writePos, minutes, docId});
        !s)
        return fail(s, "document update");
    if (TDbStatus s = conn.Exec(sql, params); !s) return fail(s, "insert");
    if (TDbStatus s = tx.Commit(); !s) return fail(s, "commit");
    return TSaveOutcome::Saved;
}

bool TBedDocument::SaveBufferToCdsDirc(TDbConnection& conn, int start, int n) {
    KV_AUTOLOCK(m_DataLock.get());
    const int writePos = m_Channels.WritePos();
    if (writePos > kDocMaxPoints || n <= 0) return true;
    if (start < 0 || start + n > kDocMaxPoints) {
        KV_LOG_ERROR("TBedDocument::SaveBufferToCdsDirc", "points %d..%d lie outside the channels", start,
                     start + n - 1);
        return false;
    }
    try {
        // Wave bytes since the last save, up to the last whole group of ten.
        std::string wave;
        int waveEnd = m_WaveSavePos;
        bool hasWave = false;
        if (m_HasWave) {
            waveEnd = m_WaveWritePos / 10 * 10;
            const int from = m_WaveSavePos;
            if (from != waveEnd) {  // equal positions: nothing new, no row
                const auto* w = reinterpret_cast<const char*>(m_Channels.Wave());
                if (from < waveEnd) {
                    wave.assign(w + from, static_cast<size_t>(waveEnd - from));
                } else {
                    wave.assign(w + from, static_cast<size_t>(kWaveBufferSize - from));
                    wave.append(w, static_cast<size_t>(waveEnd));
                }
                TMemoryStream stream;
                stream.Write(wave.data(), static_cast<int>(wave.size()));
                CompressStream(&stream, 1);
                wave.assign(reinterpret_cast<const char*>(stream.Memory()),
                            static_cast<size_t>(stream.Size()));
                hasWave = true;
            }
        }

        int orderNo = m_DocSaveNo + 1;
        TSaveOutcome outcome = WriteChunk(conn, start, n, orderNo, writePos, wave, hasWave);
        if (outcome == TSaveOutcome::Duplicate) {
            // Rows of this number exist already: go past the highest stored one, once.
            TDbRows rows;
            int highest = m_DocSaveNo;
            if (conn.Query("SELECT MAX(order_no) FROM document_data WHERE doc_id = ?",
                           {m_DocId.toStdString()}, rows) &&
                rows.RowCount() == 1)
                highest = std::max(highest, static_cast<int>(rows.Rows[0][0].AsInteger()));
            KV_LOG_WARN("TBedDocument::SaveBufferToCdsDirc",
                        "order_no %d of doc_id=%s is taken; the chunk goes to %d", orderNo,
                        m_DocId.toStdString().c_str(), highest + 1);
            m_DocSaveNo = highest;
            orderNo = highest + 1;
            outcome = WriteChunk(conn, start, n, orderNo, writePos, wave, hasWave);
            if (outcome == TSaveOutcome::Duplicate)
                KV_LOG_ERROR("TBedDocument::SaveBufferToCdsDirc",
                             "order_no %d of doc_id=%s is taken again; the chunk stays for the next save",
                             orderNo, m_DocId.toStdString().c_str());
        }
        if (outcome != TSaveOutcome::Saved) return false;
        m_DocSaveNo = orderNo;
        m_DocSavePos += n;
        if (hasWave) m_WaveSavePos = waveEnd;
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TBedDocument::SaveBufferToCdsDirc", "%s", e.what());
        return false;
    }
}

void TBedDocument::UpdateBufferToCds(TDbConnection& conn, int count) {
    KV_AUTOLOCK(m_DataLock.get());
    const std::string docId = m_DocId.toStdString();
    // The chunk that holds m_curOffset: walk back from the saved end.
    TDbRows chunks;
    if (TDbStatus s = conn.Query(
            "SELECT order_no, OCTET_LENGTH(doc_data) FROM document_data WHERE doc_id = ? AND data_type = 1 "
            "ORDER BY order_no DESC",
            {docId}, chunks);
        !s) {
        KV_LOG_ERROR("TBedDocument::UpdateBufferToCds", "chunk search of doc_id=%s failed: %s", docId.c_str(),
                     s.Describe().c_str());
        return;
    }
    int pos = m_DocSavePos, len = 0, order = 0;
    for (size_t i = 0; i < chunks.RowCount(); ++i) {
        order = static_cast<int>(chunks.Rows[i][0].AsInteger());
        len = static_cast<int>(chunks.Rows[i][1].AsInteger());
        pos -= len;
        if (m_curOffset >= pos) break;
    }
    const int offset = m_curOffset - pos;
    m_Log->WriteLog(LOG_CAT_TRACE_T,
                    "docDataLen = " + std::to_string(len) + " orderNo = " + std::to_string(order) +
                        " savePos = " + std::to_string(pos) + " preOffset = " + std::to_string(offset) +
                        " m_DocSavePos=" + std::to_string(m_DocSavePos));
    const int end = m_curOffset + count;  // the rewrite covers every transferred point
    for (size_t guard = 0; guard <= chunks.RowCount() && pos < end; ++guard) {
        TDbRows present;
        if (TDbStatus s = conn.Query("SELECT data_type, OCTET_LENGTH(doc_data) FROM document_data WHERE "
                                     "doc_id = ? AND order_no = ?",
                                     {docId, order}, present);
            !s) {
            KV_LOG_ERROR("TBedDocument::UpdateBufferToCds", "chunk %d of doc_id=%s: %s", order, docId.c_str(),
                         s.Describe().c_str());
            return;
        }
        std::map<int, int> lengths;
        for (const auto& row : present.Rows)
            lengths[static_cast<int>(row[0].AsInteger())] = static_cast<int>(row[1].AsInteger());
        auto first = lengths.find(1);
        if (first == lengths.end()) return;
        len = first->second;
        if (pos < 0 || pos + len > kDocMaxPoints) {
            KV_LOG_ERROR("TBedDocument::UpdateBufferToCds", "chunk %d of doc_id=%s lies outside the channels",
                         order, docId.c_str());
            return;
        }
        for (int t : DataTypesDue(*this)) {
            if (!lengths.count(t)) {
                if (t >= 13) continue;  // an analgesia row may be missing: skip it for this chunk
                return;
            }
            const std::string bytes = m_Channels.Stored(t, pos, len);
            TDbStatus s = conn.Exec(
                "UPDATE document_data SET doc_data = ? WHERE doc_id = ? AND data_type = ? AND order_no = ?",
                {TDbValue::Blob(bytes), docId, t, order});
            const std::string text = DataChannelText(t);
            if (!s) {
                KV_LOG_ERROR("TBedDocument::UpdateBufferToCds", "%s doc_id=%s order_no=%d: %s", text.c_str(),
                             docId.c_str(), order, s.Describe().c_str());
            } else if (t != 2 && t != 3) {
                m_Log->WriteLog(LOG_CAT_TRACE_T, text);
            }
        }
        pos += len;
        m_Log->WriteLog(LOG_CAT_TRACE_T, "savePos = " + std::to_string(pos) +
                                             " docDataLen = " + std::to_string(len) +
                                             " DataLen = " + std::to_string(std::max(0, end - pos)) +
                                             " saveLen - preOffset = " + std::to_string(pos - offset));
        ++order;
    }
}

void TBedDocument::LoadBufferFromCds(bool countIntoSavePos) {
    KV_AUTOLOCK(m_DataLock.get());
    m_Channels.Publish(0);
    m_HasAnalgesia = false;
    if (!m_CdsDocumentData || !m_CdsDocumentData->Active() || m_CdsDocumentData->IsEmpty()) return;
    TField* typeField = m_CdsDocumentData->FindField(QStringLiteral("data_type"));
    TField* orderField = m_CdsDocumentData->FindField(QStringLiteral("order_no"));
    TField* dataField = m_CdsDocumentData->FindField(QStringLiteral("doc_data"));
    if (!typeField || !orderField || !dataField) {
        KV_LOG_ERROR("TBedDocument::LoadBufferFromCds",
                     "document_data rows without data_type, order_no or doc_data");
        return;
    }
    TClientDataSet cursor;
    cursor.CloneCursor(m_CdsDocumentData, false);
    typeField = cursor.FieldByName(QStringLiteral("data_type"));
    orderField = cursor.FieldByName(QStringLiteral("order_no"));
    dataField = cursor.FieldByName(QStringLiteral("doc_data"));

    // A chunk begins at the sum of the data_type 1 rows before it.
    std::map<int, int> chunkLength;
    int highestOrder = 0;
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        const int order = orderField->AsInteger();
        highestOrder = std::max(highestOrder, order);
        if ((typeField->AsInteger() & 0xFF) == 1) chunkLength[order] = dataField->BlobSize();
    }
    std::map<int, int> chunkStart;
    int total = 0;
    for (const auto& [order, length] : chunkLength) {
        chunkStart[order] = total;
        total += length;
    }

    m_FhrCount = 0;
    int highestFhr = 0;
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        const int t = typeField->AsInteger() & 0xFF;
        if (t < 1 || t > 15 || t == 12) continue;
        const int order = orderField->AsInteger();
        auto at = chunkStart.find(order);
        if (at == chunkStart.end()) {
            KV_LOG_WARN("TBedDocument::LoadBufferFromCds",
                        "data_type %d of chunk %d has no data_type 1 row; skipped", t, order);
            continue;
        }
        const QByteArray bytes = dataField->AsBytes();
        const int start = at->second;
        // Only within the channels: the excess of a damaged record is dropped.
        m_Channels.WriteStored(t, start, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<int>(bytes.size()));
        if (t <= 3) highestFhr = std::max(highestFhr, t);
        if (t >= 13) m_HasAnalgesia = true;
        m_FhrCount = std::max(m_FhrCount, highestFhr);
    }
    if (total > kDocMaxPoints) {
        KV_LOG_WARN("TBedDocument::LoadBufferFromCds", "stored record of %d points cut to %d", total,
                    kDocMaxPoints);
        total = kDocMaxPoints;
    }
    m_DocSaveNo = highestOrder;
    if (countIntoSavePos) m_DocSavePos = total;
    m_Channels.Publish(total);
}

int TBedDocument::SaveDataToBedDocument() {
    KV_AUTOLOCK(m_DataLock.get());
    m_sendToClientLen = 0;
    for (const auto& [no, info] : DATA_INFO_MAP) {
        m_Log->WriteLog(LOG_CAT_TRACE_T, "SaveDataToBedDocument:dataNo:" + std::to_string(no) +
                                             " dataLen:" + std::to_string(info.dataLen));
        auto line = [&](const char* label, const std::vector<std::uint8_t>& a) {
            m_Log->WriteLog(LOG_CAT_TRACE_T,
                            label + BedDocHexText(a.data(), static_cast<int>(a.size()), kDataHexCap));
        };
        line("胎心率1:", info.fhr1);
        line("宫压:", info.toco);
        line("胎动:", info.td);
        line("胎儿活动图:", info.afm);
        m_Log->WriteLog(LOG_CAT_TRACE_T, "---------------m_curOffset:--------" + std::to_string(m_curOffset));
    }
    for (const auto& [no, info] : DATA_INFO_MAP) {
        if (info.dataLen <= 0) continue;
        const int p = m_curOffset + m_sendToClientLen;
        const int room = std::clamp(kDocMaxPoints - p, 0, info.dataLen);
        if (room < info.dataLen)
            KV_LOG_WARN("TBedDocument::SaveDataToBedDocument",
                        "chunk %d: %d points beyond the channels dropped", no, info.dataLen - room);
        if (room <= 0 || p < 0) break;
        auto place = [&](const std::vector<std::uint8_t>& a, int type) {
            if (a.empty()) return;
            m_Channels.WriteStored(type, p, a.data(), std::min<int>(room, static_cast<int>(a.size())));
        };
        place(info.fhr1, kChannelFhr1);
        place(info.fhr2, kChannelFhr1 + 1);
        place(info.fhr3, kChannelFhr1 + 2);
        place(info.toco, kChannelToco);
        place(info.td, kChannelMarks);
        m_sendToClientLen += room;
    }
    const int end = m_curOffset + m_sendToClientLen;
    if (end > 0 && m_curOffset >= 0) {
        const std::string fhr =
            m_Channels.Stored(kChannelFhr1, 0, std::min({end, kDocMaxPoints, kDataHexCap + 1}));
        m_Log->WriteLog(LOG_CAT_TRACE_T,
                        "m_FHR[0]:" + BedDocHexText(reinterpret_cast<const std::uint8_t*>(fhr.data()),
                                                    std::min(end, kDocMaxPoints), kDataHexCap));
    }
    return end - m_DocSavePos;
}

void TBedDocument::AddTocoZeroEvent() {
    if (!m_Life.Recording() || !m_Owner || !m_Owner->IsServer()) return;
    const int pos = m_Channels.WritePos();
    const QString localTime = QString::number(pos / 4500) + QStringLiteral(":") +
                              QString::number(pos / 75 % 60) + QStringLiteral(":") +
                              QString::number(pos % 75 * 4 / 5);
    const TDateTime happen = m_Life.StartTime() + pos * 0.8 / 86400.0;
    KV_AUTOLOCK(m_DataLock.get());
    if (!DataSetUsable(m_CdsDocumentEvent)) return;
    TClientDataSet* ds = m_CdsDocumentEvent;
    try {
        ds->Append();
        ds->FieldByName(QStringLiteral("doc_id"))->SetAsString(m_DocId);
        ds->FieldByName(QStringLiteral("doc_pos"))->SetAsInteger(pos);
        ds->FieldByName(QStringLiteral("event_type"))->SetAsString(QStringLiteral("1"));
        ds->FieldByName(QStringLiteral("event_sysid"))->SetAsString(QStringLiteral("1"));
        ds->FieldByName(QStringLiteral("fhr_no"))->SetAsInteger(0);
        ds->FieldByName(QStringLiteral("event_name"))->SetAsString(m_TextTocoZero);
        ds->FieldByName(QStringLiteral("local_time"))->SetAsString(localTime);
        ds->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(happen);
        ds->Post();
    } catch (...) {
        ds->Cancel();
        throw;
    }
}

void TBedDocument::ReplaceFieldValue(TClientDataSet* dataSet, const QString& field, const QString& oldValue,
                                     const QString& newValue) {
    KV_AUTOLOCK(m_DataLock.get());
    if (oldValue == newValue || !dataSet || !dataSet->Active() || dataSet->IsEmpty()) return;
    TField* f = dataSet->FindField(field);
    if (!f) return;
    // Each row holding the old value changes once, so the walk is bounded by the row count.
    const int rows = dataSet->RecordCount();
    for (int i = 0; i < rows && dataSet->Locate(field, QVariant(oldValue)); ++i) {
        dataSet->Edit();
        f->SetAsString(newValue);
        dataSet->Post();
    }
}
