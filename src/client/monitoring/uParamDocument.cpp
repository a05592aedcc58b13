/*
 * Turns one bed's data messages into per-second rings and stored blocks, with the ECG item as the
 * clock. Each ECG item closes the second before it (RecordSecond copies the current values into
 * the rings), moves to the next slot and zeroes the live values; the items that follow fill the
 * new second. SaveDataBlock cuts ranges of the rings into dataset rows, either every minute or
 * when monitoring stops. Server replies fill the same datasets and replace the placeholder id "0",
 * so Reset must have made the datasets before a reply comes.
 */
#include "uParamDocument.h"

#include <QDir>
#include <cmath>
#include <cstring>
#include <exception>

#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uCommon.h"
#include "uDataSetStream.h"
#include "uLog.h"
#include "uMemoryStream.h"

namespace {

// Little-endian and signed: bytes 9C FF give 0xFF9C, which the last cast turns into -100.
int ParamDocI16(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed int
// after << 24.
std::uint32_t ParamDocU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// -100 is "nothing measured", kept as 0.
std::uint16_t ParamDocValue(const unsigned char* p) {
    const int v = ParamDocI16(p);
    return v == -100 ? 0 : static_cast<std::uint16_t>(v);
}

// A quarter doubled code times: 0 gives 0.25, 2 gives 1 and 3 gives 2. ECG codes start at 1 and
// are passed less one, with 0 kept as gain 0; the respiration code is passed as it is.
float ParamDocGain(int code) {
    return static_cast<float>(std::ldexp(0.25, code));
}

std::unique_ptr<TClientDataSet> ParamDocDataSet(int tag, const char* name) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->SetTag(tag);
    ds->SetName(QString::fromLatin1(name));
    return ds;
}

bool ParamDocUsable(const TClientDataSet* ds) {
    return ds && ds->Active();
}

}  // namespace

// Lengths count from the start of the message with the item at byte 8, so each is one past the
// last byte that ParseRealItem reads: the ECG case reads up to m[936] and needs 937. A new field
// at the end of an item needs its length raised here too.
int TParamDocument::ItemLength(int kind) {
    switch (kind) {
        case kKindEcg:
            return 937;
        case kKindSpO2:
            return 270;
        case kKindNibp:
            return 23;
        case kKindTemp:
            return 14;
        default:
            return 9;
    }
}

TParamDocument::TParamDocument(TClientDataSet* dicWarn, TMemPool* pool) : m_Pool(pool), m_DicWarn(dicWarn) {
    const QString wave = ClientFilePath(QStringLiteral("Wave"));
    if (!QDir(wave).exists() && !QDir().mkpath(wave))
        KV_LOG_WARN("TParamDocument::TParamDocument", "folder %s cannot be made", wave.toUtf8().constData());
    Reset();
    LoadLimits();
}

// Defined here because the header only forward-declares TClientDataSet, and unique_ptr needs the
// full type to delete it.
TParamDocument::~TParamDocument() = default;

// Starts an empty record. The four datasets are replaced by new objects, so pointers taken earlier
// from the CdsParam getters are dead afterwards. Slot -1 means that no second has come yet; the
// rings keep their old contents, and the bed number, the online flag and the limits stay.
void TParamDocument::Reset() {
    {
        KV_AUTOLOCK(&m_Lock);
        m_CdsParamDocument = ParamDocDataSet(kTableDocument, "CdsParamDocument");
        m_CdsParamData = ParamDocDataSet(kTableData, "CdsParamData");
        m_CdsParamBpList = ParamDocDataSet(kTableBpList, "CdsParamBpList");
        m_CdsParamWarn = ParamDocDataSet(kTableWarn, "CdsParamWarn");
    }
    m_HighWarns.clear();
    m_MidWarns.clear();
    m_LowWarns.clear();
    m_NewNIBP = false;
    m_NIBPTime = NowDateTime();
    m_Monitoring = false;
    m_HistoryLoaded = false;
    m_SlotIndex = -1;
    m_LastSavedSlot = 0;
    m_OrderNo = 0;
    m_SecCount = 0;
    m_SavedTotal = 0;
    m_DocPos = 0;
    m_PendingSaves = 0;
    m_CapLogged = false;
    m_DocId = QStringLiteral("0");
    m_PatientId = QStringLiteral("0");
}

void TParamDocument::AddRealData(const unsigned char* data, int length, int base) {
    m_Online = true;
    m_MarkByte = 0;
    ParseRealItem(data, length, base + 6);
}

void TParamDocument::ParseRealItem(const unsigned char* data, int length, int at) {
    if (!data || at < 0 || length < at + 2) return;
    const int kind = data[at];
    if (kind < kKindEcg || kind > kKindTemp) return;
    // Offsets below are those of the message with the item at byte 8.
    const int shift = at - 8;
    // With the item at byte 8 the shift is 0 and an ECG item needs 937 bytes; at byte 10 it needs
    // 939.
    if (length < ItemLength(kind) + shift) {
        // Logs the first dropped item and then one in a thousand (the 1001st, the 2001st), so a
        // faulty sender cannot flood the log.
        if (m_ShortItems++ % 1000 == 0)
            KV_LOG_WARN("TParamDocument::ParseRealItem", "bed %d: item %d of %d bytes dropped (%lld so far)",
                        m_BedNo, kind, length - shift, m_ShortItems);
        return;
    }
    const unsigned char* m = data + shift;
    switch (kind) {
        case kKindEcg: {
            // The order matters: the live values still belong to the second that has just ended.
            // AdvanceSecond zeroes them and moves the slot, so the recording and the limit check
            // must come before it, and this item's waves and values after it.
            RecordSecond();
            CheckLimits();
            if (m_WarnActive) AgeWarnings();
            AdvanceSecond();
            TEcgRecord& ecg = m_EcgRing[static_cast<size_t>(m_SlotIndex)];
            for (int c = 0; c < kEcgChannels; ++c) {
                std::memcpy(ecg.Samples[c], m + 10 + c * kEcgSamples, kEcgSamples);
                ecg.Leads[c] = m[924 + c];
                const int code = m[927 + c];
                ecg.Gains[c] = code >= 1 ? ParamDocGain(code - 1) : 0.0f;
            }
            // Seq ties a wave to its second: second 1 goes to slot 0 and second 601 to slot 0
            // again. A slot that gets no SpO2 item keeps its older pleth wave and older Seq.
            ecg.Seq = m_SecCount;
            TRespRecord& resp = m_RespRing[static_cast<size_t>(m_SlotIndex)];
            std::memcpy(resp.Samples, m + 778, kRespSamples);
            resp.Gain = ParamDocGain(m[934]);
            resp.Seq = m_SecCount;
            if (m[936] != 0) UpdateWarn(QStringLiteral("apnea"));
            m_HR = ParamDocValue(m + 906);
            m_RR = ParamDocValue(m + 908);
            break;
        }
        case kKindSpO2:
            // Before the first second there is no slot to hold the wave.
            if (m_SlotIndex >= 0) {
                TPlethRecord& pleth = m_PlethRing[static_cast<size_t>(m_SlotIndex)];
                std::memcpy(pleth.Samples, m + 10, kPlethSamples);
                pleth.Seq = m_SecCount;
            }
            m_SpO2 = ParamDocValue(m + 266);
            m_PR = ParamDocValue(m + 268);
            break;
        case kKindNibp: {
            TDateTime when = 0;
            try {
                when = EncodeDateTime(ParamDocI16(m + 10), m[12], m[13], m[14], m[15], m[16]);
            } catch (const std::exception&) {
                return;  // an invalid date is no reading
            }
            // A reading is known by its time; the same one sent again must not raise m_NewNIBP, or
            // RecordSecond would add a second row for it.
            if (when == m_NIBPTime) return;
            m_SBP = ParamDocValue(m + 17);
            m_DBP = ParamDocValue(m + 19);
            m_MBP = ParamDocValue(m + 21);
            m_NIBPTime = when;
            m_NewNIBP = true;
            break;
        }
        case kKindTemp: {
            if (m[9] != 3) return;
            float t = 0;
            // Copied bytewise because the float may lie at an unaligned address.
            std::memcpy(&t, m + 10, sizeof t);  // little-endian IEEE single, as this host
            // No number, or none that tenths of a degree can hold: nothing measured.
            if (!std::isfinite(t) || std::fabs(t) > 3000.0f) t = 0.0f;
            // 36.5 becomes 365 tenths. The limit of 3000 above keeps this within 30000, which fits
            // the 16-bit m_Temp10; -10.0 gives -100, the mark for nothing measured.
            const int tenths = static_cast<int>(t * 10.0f);
            if (tenths == -100) t = 0.0f;
            m_Temp = t;
            m_Temp10 = static_cast<std::int16_t>(static_cast<int>(m_Temp * 10.0f));
            break;
        }
        default:
            break;
    }
}

// Opens the next second, wrapping from slot 599 to 0. A value whose item does not come in this
// second is therefore recorded as 0, except the temperature: m_Temp10 is left alone, so the ring
// repeats the last one.
void TParamDocument::AdvanceSecond() {
    ++m_SecCount;
    ++m_DocPos;
    m_SlotIndex = (m_SlotIndex + 1) % kSlots;
    m_HR = m_PR = m_RR = m_SpO2 = 0;
    m_Temp = 0;
}

// Closes the current slot: copies the live values into the rings, adds a row for a new NIBP
// reading and, with periodic storing on, saves a block once a minute. Before the first ECG item
// the slot is -1 and nothing is done.
void TParamDocument::RecordSecond() {
    if (m_SlotIndex < 0 || m_SlotIndex >= kSlots) return;
    const auto s = static_cast<size_t>(m_SlotIndex);
    m_MarkRing[s] = m_MarkByte;
    m_HRRing[s] = m_HR;
    m_PRRing[s] = m_PR;
    m_RRRing[s] = m_RR;
    m_SpO2Ring[s] = m_SpO2;
    m_TempRing[s] = m_Temp10;
    // While the list is not open the flag stays set, so the row can still be added in a later
    // second.
    if (m_NewNIBP && ParamDocUsable(m_CdsParamBpList.get())) {
        KV_AUTOLOCK(&m_Lock);
        TClientDataSet& bp = *m_CdsParamBpList;
        try {
            bp.Append();
            auto set = [&bp](const char* name, const QVariant& v) {
                if (TField* f = bp.FindField(QString::fromLatin1(name))) f->SetAsVariant(v);
            };
            set("doc_id", m_DocId);
            if (TField* f = bp.FindField(QStringLiteral("local_time"))) f->SetAsDateTime(m_NIBPTime);
            set("doc_pos", m_SlotIndex);
            set("sbp", m_SBP);
            set("dbp", m_DBP);
            set("mbp", m_MBP);
            bp.Post();
        } catch (const std::exception& e) {
            // Leaves the edit state, so that the half-filled row is dropped and the next Append
            // starts from browse.
            if (bp.State() != dsBrowse) bp.Cancel();
            KV_LOG_ERROR("TParamDocument::RecordSecond", "bed %d: NIBP row: %s", m_BedNo, e.what());
        }
        m_NewNIBP = false;
    }
    if (!m_PeriodicStoring) return;
    if (m_SlotIndex < kSlots - 1) {
        // The block ends before the current slot: at slot 60 it takes 0 to 59, at slot 120 it
        // takes 60 to 119.
        if (m_SlotIndex - m_LastSavedSlot >= 60) {
            SaveDataBlock(m_LastSavedSlot, m_SlotIndex - m_LastSavedSlot);
            m_LastSavedSlot = m_SlotIndex;
        }
    } else {
        // The last slot of the ring is stored with its block, since the next second overwrites
        // from slot 0: with 540 as the last saved slot this takes 540 to 599, 60 seconds.
        SaveDataBlock(m_LastSavedSlot, kSlots - m_LastSavedSlot);
        m_LastSavedSlot = 0;
    }
}

int TParamDocument::RingValue(int dataType, int slot) const {
    if (slot < 0 || slot >= kSlots) return 0;
    const auto s = static_cast<size_t>(slot);
    switch (dataType) {
        case kTypeHR:
            return m_HRRing[s];
        case kTypePR:
            return m_PRRing[s];
        case kTypeRR:
            return m_RRRing[s];
        case kTypeSpO2:
            return m_SpO2Ring[s];
        case kTypeTemp:
            return m_TempRing[s];
        case kTypeMark:
            return m_MarkRing[s];
        default:
            return 0;
    }
}

bool TParamDocument::StartMonitor() {
    if (m_Monitoring) return false;
    Reset();
    m_StartTime = NowDateTime();
    m_WarnActive = false;
    m_Monitoring = true;
    return true;
}

bool TParamDocument::FlushPendingData() {
    if (!m_Monitoring) return false;
    m_Monitoring = false;
    m_HistoryLoaded = false;
    // The current slot is left out because RecordSecond has not filled it yet. If no second came,
    // the count is -1 and SaveDataBlock refuses it.
    const int count = m_SlotIndex - m_LastSavedSlot;
    if (count != 0) SaveDataBlock(m_LastSavedSlot, count);
    return true;
}

// Stores count seconds from slot first as six rows, one per data type, all with the same order_no.
// The range must not wrap round the ring; one that would is refused whole. The seconds count
// towards the total even when the data table is not open.
void TParamDocument::SaveDataBlock(int first, int count) {
    if (count <= 0 || first < 0 || first + count > kSlots) return;
    m_SavedTotal += static_cast<std::uint32_t>(count);
    KV_AUTOLOCK(&m_Lock);
    TClientDataSet* data = m_CdsParamData.get();
    if (!ParamDocUsable(data)) return;
    try {
        TClientDataSet* doc = m_CdsParamDocument.get();
        if (ParamDocUsable(doc) && !doc->IsEmpty()) {
            // The total already includes this block: 86400 seconds are still stored, and a block
            // that takes it beyond that is dropped whole.
            if (m_SavedTotal > static_cast<std::uint32_t>(kMaxStoredSeconds)) {
                if (!m_CapLogged)
                    KV_LOG_WARN("TParamDocument::SaveDataBlock",
                                "bed %d, document %s: 24 hours stored, nothing more is stored", m_BedNo,
                                m_DocId.toUtf8().constData());
                m_CapLogged = true;
                return;
            }
            if (TField* dots = doc->FindField(QStringLiteral("monitor_dots"))) {
                doc->Edit();
                dots->SetAsInteger(static_cast<int>(m_SavedTotal));
                doc->Post();
            }
        }
        // A loaded table may already hold this number.
        if (data->Locate(QStringLiteral("order_no"), static_cast<int>(m_OrderNo))) ++m_OrderNo;
        static constexpr int kTypes[] = {kTypeHR, kTypePR, kTypeRR, kTypeSpO2, kTypeTemp, kTypeMark};
        for (int type : kTypes) {
            QByteArray bytes;
            // Marks take one byte a second, the others two, low byte first: 60 seconds make 60 or
            // 120 bytes, and a value of 300 is stored as 2C 01.
            const int width = type == kTypeMark ? 1 : 2;
            bytes.resize(count * width);
            for (int i = 0; i < count; ++i) {
                const int v = RingValue(type, first + i);
                bytes[i * width] = static_cast<char>(v & 0xFF);
                if (width == 2) bytes[i * width + 1] = static_cast<char>((v >> 8) & 0xFF);
            }
            data->Append();
            if (TField* f = data->FindField(QStringLiteral("doc_id"))) f->SetAsString(m_DocId);
            if (TField* f = data->FindField(QStringLiteral("data_type"))) f->SetAsInteger(type);
            if (TField* f = data->FindField(QStringLiteral("order_no")))
                f->SetAsInteger(static_cast<int>(m_OrderNo));
            if (TField* f = data->FindField(QStringLiteral("doc_data"))) f->SetAsBytes(bytes);
            data->Post();
        }
        ++m_OrderNo;
    } catch (const std::exception& e) {
        if (data->State() != dsBrowse) data->Cancel();
        KV_LOG_ERROR("TParamDocument::SaveDataBlock", "bed %d: %s", m_BedNo, e.what());
    }
}

// Byte 2 tells a table from a new id. The lock is held for the whole reply, and SetDocId and
// SetPatientId take it again through ReplaceKeyValue, so it must allow re-entry by the same
// thread. Exceptions from either branch end here in the log.
void TParamDocument::ReceiveDataset(const unsigned char* data, int length) {
    if (!data || length < 5 || data[0] != 2) return;
    KV_AUTOLOCK(&m_Lock);
    try {
        if (data[2] == 1)
            ReceiveTableStream(data, length);
        else if (data[2] == 3)
            ReceiveNewId(data, length);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TParamDocument::ReceiveDataset", "bed %d, reply %d/%d: %s", m_BedNo, data[2], data[4],
                     e.what());
    }
}

void TParamDocument::ReceiveTableStream(const unsigned char* data, int length) {
    TClientDataSet* target = nullptr;
    switch (data[4]) {
        case kTableDocument:
            target = m_CdsParamDocument.get();
            break;
        case kTableBpList:
            target = m_CdsParamBpList.get();
            break;
        case kTableWarn:
            target = m_CdsParamWarn.get();
            break;
        case kTableData:
            // The stored blocks of the record, asked for by the record forms.
            target = m_CdsParamData.get();
            break;
        default:
            return;
    }
    TMemoryStream stream;
    if (length > 5) stream.Write(data + 5, length - 5);
    stream.SetPosition(0);
    LoadFromPackedStream(*target, stream);
    // An id that is already set wins over the one in the table.
    if (data[4] == kTableDocument && m_DocId == QStringLiteral("0") && !target->IsEmpty())
        if (TField* id = target->FindField(QStringLiteral("doc_id"))) m_DocId = id->AsString();
}

// The id is four bytes, low byte first, from byte 5, hence the minimum of 9. For a patient id,
// First() also chooses the row whose p_id SetPatientId then takes as the old value; if that row
// was just changed from "0", old and new are equal and nothing more is replaced.
void TParamDocument::ReceiveNewId(const unsigned char* data, int length) {
    if (length < 9) return;
    const int kind = data[4];
    const QString id = QString::number(ParamDocU32(data + 5));
    TClientDataSet* doc = m_CdsParamDocument.get();
    if (kind == kIdPatient && ParamDocUsable(doc) && !doc->IsEmpty()) {
        doc->First();
        TField* pid = doc->FindField(QStringLiteral("p_id"));
        if (pid && pid->AsString() == QStringLiteral("0")) {
            doc->Edit();
            pid->SetAsString(id);
            doc->Post();
        }
    }
    if (kind == kIdDocument) SetDocId(id);
    if (kind == kIdPatient) SetPatientId(id);
}

void TParamDocument::SetDocId(const QString& text) {
    if (text == m_DocId || text.trimmed().isEmpty()) return;
    m_DocId = text;
    // Only rows still carrying the placeholder "0" change; a row that already has a real id keeps
    // it.
    ReplaceKeyValue(m_CdsParamDocument.get(), QStringLiteral("doc_id"), QStringLiteral("0"), text);
}

void TParamDocument::SetPatientId(const QString& text) {
    m_PatientId = text;
    TClientDataSet* doc = m_CdsParamDocument.get();
    if (!ParamDocUsable(doc) || doc->IsEmpty()) return;
    TField* pid = doc->FindField(QStringLiteral("p_id"));
    if (pid) ReplaceKeyValue(doc, QStringLiteral("p_id"), pid->AsString(), text);
}

// Rewrites the field in each row that holds the old value. Equal values are turned away first, as
// Locate would go on finding the same row.
void TParamDocument::ReplaceKeyValue(TClientDataSet* dataSet, const QString& fieldName,
                                     const QString& oldValue, const QString& newValue) {
    KV_AUTOLOCK(&m_Lock);
    if (oldValue == newValue || !ParamDocUsable(dataSet) || dataSet->IsEmpty()) return;
    TField* field = dataSet->FindField(fieldName);
    if (!field) return;
    // Each pass changes one row; the count bounds the loop.
    for (int n = dataSet->RecordCount(); n > 0 && dataSet->Locate(fieldName, oldValue); --n) {
        dataSet->Edit();
        field->SetAsString(newValue);
        dataSet->Post();
    }
}

void TParamDocument::ReceiveHistoryData(const unsigned char* data, int length) {
    if (!data || length < 4) return;
    TMemoryStream stream;
    if (length > 4) stream.Write(data + 4, length - 4);
    stream.SetPosition(0);
    try {
        // Unpacks in place, so the size and the memory used below are those of the plain header.
        DecompressStream(&stream);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TParamDocument::ReceiveHistoryData", "bed %d: %s", m_BedNo, e.what());
        return;
    }
    // A short header changes nothing, the monitoring state included.
    if (stream.Size() < kHistoryHeaderSize) {
        KV_LOG_WARN("TParamDocument::ReceiveHistoryData", "bed %d: history header of %lld bytes ignored",
                    m_BedNo, static_cast<long long>(stream.Size()));
        return;
    }
    ParseHistoryHeader(stream.Memory());
}

// Byte 0 is the monitoring flag, bytes 1 to 4 the position, bytes 5 to 10 the start from the year
// 2000 on: 24, 3, 5, 14, 30, 0 is 5 March 2024, 14:30:00. The date is encoded before anything else
// is assigned, so an invalid one leaves the start, the position and m_HistoryLoaded as they were;
// the monitoring flag is taken even then.
void TParamDocument::ParseHistoryHeader(const unsigned char* h) {
    m_Monitoring = h[0] == 1;
    try {
        const TDateTime start = EncodeDateTime(2000 + h[5], h[6], h[7], h[8], h[9], h[10]);
        m_StartTime = start;
        m_DocPos = ParamDocU32(h + 1);
        m_HistoryLoaded = true;
    } catch (const std::exception& e) {
        KV_LOG_WARN("TParamDocument::ParseHistoryHeader", "bed %d: start time refused: %s", m_BedNo,
                    e.what());
    }
}

// Fills a nine-byte request: five header bytes, then the value with its low byte first, so
// 0x01020304 goes out as 04 03 02 01. Only the low byte of the bed number is sent. The caller must
// check for an empty handle.
TMemNodeHandle TParamDocument::BuildRequest(std::uint8_t kind, std::uint32_t value) const {
    TMemNodeHandle node = TakeMemNode(m_Pool, 9);
    if (!node) return node;
    unsigned char* b = node->buffer;
    b[0] = 2;
    b[1] = 11;
    b[2] = 1;
    b[3] = static_cast<unsigned char>(m_BedNo & 0xFF);
    b[4] = kind;
    for (int i = 0; i < 4; ++i) b[5 + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    return node;
}
