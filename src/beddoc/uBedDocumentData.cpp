// Stored sample chunks (document_data) on the document's side: handing out a
// chunk to store, loading the channels back from stored rows, placing
// transferred contents; the TOCO-zero event and the field replacement beside
// them. The statements are the server's document store's.
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>

#include "uBedDocument.h"
#include "uBedDocumentInternal.h"
#include "uBedDocumentOwner.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uDocumentChunk.h"
#include "uLog.h"

namespace {

constexpr int kDataHexCap = 256;  // bytes shown in one diagnostic line

}  // namespace

std::vector<int> TBedDocument::ChunkTypesDue() const {
    // The leading :: selects the free function, which the method's own name would otherwise hide.
    return ::ChunkTypesDue(m_FhrCount, m_HasMaternal, m_HasAnalgesia);
}

// Collects the points and wave bytes to store without moving any save position; ChunkStored does
// that afterwards. A chunk that could not be stored can therefore be taken again and gets the same
// order number. False for a range outside the channels or without points.
bool TBedDocument::TakeChunk(int start, int n, TDocumentChunk& chunk) {
    KV_AUTOLOCK(m_DataLock.get());
    chunk = TDocumentChunk();
    if (start < 0 || n <= 0 || start + n > kDocMaxPoints) return false;
    const TChannelSnapshot points = m_Channels.Snapshot(start, start + n);
    chunk.DocId = m_DocId;
    // Start and count come from the snapshot, not from the arguments, so they describe the points
    // it really holds.
    chunk.Start = points.From;
    chunk.Count = points.Count();
    chunk.OrderNo = m_DocSaveNo + 1;
    chunk.WritePos = m_Channels.WritePos();
    chunk.StartIndex = m_StartIndex;
    // The start index needs storing only when it differs from the value last known to be stored.
    chunk.StoreStartIndex = chunk.StartIndex != m_StartIndexStored;
    chunk.Rows = BuildChunkRows(points, ChunkTypesDue());
    // Wave bytes since the last save, up to the last whole group of ten;
    // equal positions: nothing new, no row.
    chunk.WaveEnd = m_WaveSavePos;
    if (m_HasWave) {
        // Integer division cuts to a multiple of ten: 1237 gives 1230, and the last seven bytes
        // wait for the next chunk.
        const int waveEnd = m_WaveWritePos / 10 * 10;
        // Compared for difference, not for size: PutWaveByte wraps at the end of the buffer, so an
        // end below the save position also means new bytes.
        if (m_WaveSavePos != waveEnd) {
            chunk.Rows.push_back({kChunkWaveType, BuildWaveRow(m_Channels.Wave(), m_WaveSavePos, waveEnd)});
            chunk.HasWave = true;
            chunk.WaveEnd = waveEnd;
        }
    }
    // Wave bytes alone do not make a chunk; without points the result is false even if a wave row
    // was added.
    return chunk.Count > 0;
}

// Commits what TakeChunk handed out, and is meant to run once per stored chunk. The save position
// grows by the count, so the chunk must have begun at that position: 750 plus 75 points gives 825.
// The wave position and the start index move only if the chunk says they were part of it.
void TBedDocument::ChunkStored(const TDocumentChunk& chunk) {
    KV_AUTOLOCK(m_DataLock.get());
    m_DocSaveNo = chunk.OrderNo;
    m_DocSavePos += chunk.Count;
    if (chunk.HasWave) m_WaveSavePos = chunk.WaveEnd;
    if (chunk.StartIndexStored) m_StartIndexStored = chunk.StartIndex;
}

// Walks the rows twice, first to learn the chunk lengths and then to place the data, so the rows
// may come in any order.
void TBedDocument::LoadDataFromDataset() {
    KV_AUTOLOCK(m_DataLock.get());
    // Published as empty first: each early return below leaves a record without points, and
    // readers do not see channels that are half overwritten.
    m_Channels.Publish(0);
    m_HasAnalgesia = false;
    if (!CdsDocumentData() || !CdsDocumentData()->Active() || CdsDocumentData()->IsEmpty()) return;
    TField* typeField = CdsDocumentData()->FindField(QStringLiteral("data_type"));
    TField* orderField = CdsDocumentData()->FindField(QStringLiteral("order_no"));
    TField* dataField = CdsDocumentData()->FindField(QStringLiteral("doc_data"));
    if (!typeField || !orderField || !dataField) {
        KV_LOG_ERROR("TBedDocument::LoadDataFromDataset",
                     "document_data rows without data_type, order_no or doc_data");
        return;
    }
    TClientDataSet cursor;
    // The clone has a position of its own, so walking it does not move the current row of the
    // shared dataset.
    cursor.CloneCursor(CdsDocumentData(), false);
    // Fetched again because the fields found above belong to the original dataset and would follow
    // its row, not the clone's.
    typeField = cursor.FieldByName(QStringLiteral("data_type"));
    orderField = cursor.FieldByName(QStringLiteral("order_no"));
    dataField = cursor.FieldByName(QStringLiteral("doc_data"));

    // A chunk begins at the sum of the data_type 1 rows before it.
    std::map<int, int> chunkLength;
    int highestOrder = 0;
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        const int order = orderField->AsInteger();
        highestOrder = std::max(highestOrder, order);
        // Type 1 holds one byte per point, so its size is the chunk's number of points. Only the
        // low byte of data_type names the channel.
        if ((typeField->AsInteger() & 0xFF) == 1) chunkLength[order] = dataField->BlobSize();
    }
    std::map<int, int> chunkStart;
    int total = 0;
    // The map runs in ascending order number, and gaps in the numbers do no harm. Chunks 1 and 2
    // with 750 and 300 bytes start at 0 and 750 and give a total of 1050.
    for (const auto& [order, length] : chunkLength) {
        chunkStart[order] = total;
        total += length;
    }

    m_FhrCount = 0;
    int highestFhr = 0;
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        const int t = typeField->AsInteger() & 0xFF;
        // Rows of other types have no place in these channels and are passed over without a
        // message.
        if (t < 1 || t > 15 || t == 12) continue;
        const int order = orderField->AsInteger();
        auto at = chunkStart.find(order);
        if (at == chunkStart.end()) {
            KV_LOG_WARN("TBedDocument::LoadDataFromDataset",
                        "data_type %d of chunk %d has no data_type 1 row; skipped", t, order);
            continue;
        }
        const QByteArray bytes = dataField->AsBytes();
        const int start = at->second;
        // Only within the channels: the excess of a damaged record is dropped.
        m_Channels.WriteStored(t, start, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<int>(bytes.size()));
        // Types 1 to 3 are the FHR channels, so the highest one met is the channel count. Types
        // from 13 on are the analgesia channels.
        if (t <= 3) highestFhr = std::max(highestFhr, t);
        if (t >= 13) m_HasAnalgesia = true;
        m_FhrCount = std::max(FhrCount(), highestFhr);
    }
    if (total > kDocMaxPoints) {
        KV_LOG_WARN("TBedDocument::LoadDataFromDataset", "stored record of %d points cut to %d", total,
                    kDocMaxPoints);
        total = kDocMaxPoints;
    }
    // Taken over all rows, including those that were skipped, so the next chunk's number (this one
    // plus 1) does not meet a number already in use.
    m_DocSaveNo = highestOrder;
    m_DocSavePos = total;
    m_Channels.Publish(total);
}

// Places the transferred chunks one behind the other from m_curOffset on and returns how many
// points now lie beyond the saved position. With offset 750, 300 points placed and 750 saved, that
// is 300. The first loop only logs.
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
        // With 20 points left and a chunk of 75, room is 20 and 55 are dropped. It is 0 once p has
        // reached the end of the channels, which ends the loop.
        const int room = std::clamp(kDocMaxPoints - p, 0, info.dataLen);
        if (room < info.dataLen)
            KV_LOG_WARN("TBedDocument::SaveDataToBedDocument",
                        "chunk %d: %d points beyond the channels dropped", no, info.dataLen - room);
        if (room <= 0 || p < 0) break;
        auto place = [&](const std::vector<std::uint8_t>& a, int type) {
            // A channel missing from the transfer keeps its contents. A shorter one writes only
            // its own bytes, while the position still moves on by room for all channels alike.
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
    // 4500 points make an hour and 75 a minute, and the rest times 4/5 gives seconds. Position
    // 4700 becomes "1:2:40"; the parts are not padded with zeros.
    const QString localTime = QString::number(pos / 4500) + QStringLiteral(":") +
                              QString::number(pos / 75 % 60) + QStringLiteral(":") +
                              QString::number(pos % 75 * 4 / 5);
    // TDateTime counts days, so the seconds since the start are divided by 86400.
    const TDateTime happen = m_Life.StartTime() + pos * 0.8 / 86400.0;
    KV_AUTOLOCK(m_DataLock.get());
    if (!DataSetUsable(CdsDocumentEvent())) return;
    TClientDataSet* ds = CdsDocumentEvent();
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
        // Takes back the half-filled row so that the dataset does not stay in insert state. The
        // exception goes on to the caller; in the intake ProcessBedData21 logs it and keeps the
        // items already read.
        ds->Cancel();
        throw;
    }
}

void TBedDocument::ReplaceFieldValue(TClientDataSet* dataSet, const QString& field, const QString& oldValue,
                                     const QString& newValue) {
    KV_AUTOLOCK(m_DataLock.get());
    // Equal values have to leave here: a changed row would still match, and Locate would find it
    // again.
    if (oldValue == newValue || !dataSet || !dataSet->Active() || dataSet->IsEmpty()) return;
    TField* f = dataSet->FindField(field);
    if (!f) return;
    // Each row holding the old value changes once, so the walk is bounded by the row count.
    const int rows = dataSet->RecordCount();
    // A changed row no longer matches, so the next Locate moves on to another. With three matching
    // rows the fourth search fails and ends the loop.
    for (int i = 0; i < rows && dataSet->Locate(field, QVariant(oldValue)); ++i) {
        dataSet->Edit();
        f->SetAsString(newValue);
        dataSet->Post();
    }
}
