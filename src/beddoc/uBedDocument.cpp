// Construction, dataset re-creation and the start / stop of a record.
#include "uBedDocument.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "uBedDocumentInternal.h"
#include "uBedDocumentOwner.h"
#include "uClientDataSet.h"
#include "uCritSec.h"
#include "uLog.h"
#include "uMemPool.h"

namespace {

struct TBedDocDataSetDef {
    const char* Name;
    int Tag;
};

// Entry i gives the name and tag of the dataset at kDataSetMembers[i]. InitData pairs the two
// tables by index alone, so a new dataset must go to the same place in both.
constexpr TBedDocDataSetDef kBedDocDataSets[kDocDataSetCount] = {
    {"CdsPatient", 10},
    {"CdsDocument", 11},
    {"CdsDocumentData", 12},
    {"CdsDocumentEvent", 17},
    {"CdsDocumentWarn", 14},
    {"CdsDocumentBPList", 15},
    {"CdsDocumentAnalyseEvent", 18},
    {"CdsDocumentBaseAnalyse", 19},
    {"CdsGraphPartogram", 27},
    {"CdsGraphPartogramTime", 28},
    {"CdsGraphPartogramPoint", 29},
    {"CdsDispatch", 38},
    {"document_three_analyse", 39},
};

}  // namespace

// The dataset members in the order of the Data model.
std::unique_ptr<TClientDataSet> TBedDocument::*const TBedDocument::kDataSetMembers[kDocDataSetCount] = {
    &TBedDocument::m_CdsPatient,
    &TBedDocument::m_CdsDocument,
    &TBedDocument::m_CdsDocumentData,
    &TBedDocument::m_CdsDocumentEvent,
    &TBedDocument::m_CdsDocumentWarn,
    &TBedDocument::m_CdsDocumentBPList,
    &TBedDocument::m_CdsDocumentAnalyseEvent,
    &TBedDocument::m_CdsDocumentBaseAnalyse,
    &TBedDocument::m_CdsGraphPartogram,
    &TBedDocument::m_CdsGraphPartogramTime,
    &TBedDocument::m_CdsGraphPartogramPoint,
    &TBedDocument::m_CdsDispatch,
    &TBedDocument::m_CdsThreeAnalyseRecord,
};

// Milliseconds cut to 32 bits, which start again at 0 after about 49.7 days. Subtract two ticks as
// unsigned 32-bit numbers, and the difference stays right across that point. The steady clock does
// not jump when the system time is changed.
std::uint32_t BedDocTickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TBedDocument::TBedDocument(IBedDocumentOwner* owner, TClientDataSet* dictionary, TMemPool* pool)
    : m_MemPool(pool), m_Owner(owner) {
    // Must exist before InitData below, which locks it.
    m_DataLock = std::make_unique<TCritSec>();
    m_Log = TLog::GetInstance();
    LoadDictionary(dictionary);
    m_RecordLock = std::make_unique<TCritSec>();
    m_RelayLock = std::make_unique<TCritSec>();
    InitData();

    const std::string form = "TBedDocument";
    m_TextFhr[0] = GetText("FHR1", "胎心一", form);
    m_TextFhr[1] = GetText("FHR2", "胎心二", form);
    m_TextFhr[2] = GetText("FHR3", "胎心三", form);
    m_TextTemp[0] = GetText("TEMP1", "体温一", form);
    m_TextTemp[1] = GetText("TEMP2", "体温二", form);
    m_TextToco = GetText("TOCO", "宫缩", form);
    m_TextTime = GetText("Time", "时长", form);
    m_TextSecond = GetText("Second", "秒", form);
    m_TextUnknownWarn = GetText("Unknown Warn", "未知报警", form);
    m_TextTocoZero = GetText("TOCO Zero", "宫缩调零", form);
    m_TextPrompt = GetText("prompt", "提示", form);
    m_TextSaveTrue = GetText("save_true", "操作成功", form);
    m_TextSaveFalse = GetText("save_false", "操作失败", form);
    // Looked up under the owner's form name, unlike the texts above; without an owner GetText
    // returns the default.
    m_TextSaveOk = GetText("SaveOk", "保存成功", m_Owner ? m_Owner->FormName() : form);
}

// The datasets are freed here without the data lock, so no other thread may still be using the
// document.
TBedDocument::~TBedDocument() {
    ResetTransferState();
    FreeDataSets();
}

QString TBedDocument::GetText(const char* key, const char* defaultText, const std::string& formName) {
    if (m_Owner) return QString::fromStdString(m_Owner->GetText(formName, key, defaultText));
    return QString::fromUtf8(defaultText);
}

// The dictionary rows are copied: a dataset and its clones belong to one
// thread, while the alarm checks of 201 beds run on several threads.
void TBedDocument::LoadDictionary(TClientDataSet* dictionary) {
    // Without an open dictionary the alarms keep limits of 0 and DictionaryOpen stays false.
    if (!dictionary || !dictionary->Active()) return;
    try {
        TClientDataSet cursor;
        // The clone is walked instead of the dictionary, whose current row therefore does not
        // move.
        cursor.CloneCursor(dictionary, true);
        TField* id = cursor.FindField("sys_id");
        // Only this column is required, as it is the key. A missing other column leaves the
        // default of TWarnDicRow, an empty text or 0.
        if (!id) return;
        TField* type = cursor.FindField("warn_type");
        TField* info = cursor.FindField("warn_info");
        TField* level = cursor.FindField("warn_level");
        TField* value = cursor.FindField("warn_value");
        std::map<QString, TWarnDicRow> rows;
        for (cursor.First(); !cursor.Eof(); cursor.Next()) {
            TWarnDicRow row;
            if (type) row.Type = type->AsString();
            if (info) row.Info = info->AsString();
            if (level) row.Level = level->AsInteger();
            if (value) row.Value = value->AsInteger();
            rows.emplace(id->AsString(), row);  // first row of a name wins, as a locate finds it
        }
        // Handed over only when all rows are read, so an exception on the way leaves the alarms as
        // they were.
        m_Alarms.LoadDictionary(std::move(rows));
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TBedDocument::TBedDocument", "%s", e.what());
    }
}

// Works on the first InitData too, when all the pointers are still null. Afterwards every pointer
// once taken from DataSets is invalid.
void TBedDocument::FreeDataSets() {
    if (m_CdsDocumentData) m_CdsDocumentData->Close();
    for (auto member : kDataSetMembers) (this->*member).reset();
}

bool TBedDocument::InitData() {
    // Other threads (saver, analysis, client service) use the datasets under
    // this lock; they must never see one half replaced. The intake of a
    // message runs before or after the reset, never across it.
    std::lock_guard<std::recursive_mutex> intake(m_IntakeLock);
    // The intake lock comes first and the data lock second. Code that needs both must take them in
    // this order, or two threads can block each other for good.
    KV_AUTOLOCK(m_DataLock.get());
    auto logAddresses = [this](const char* head) {
        KV_LOG_DEBUG(
            "TBedDocument::InitData",
            "\r%sm_CdsPatient = %p、m_CdsDocument = %p、m_CdsDocumentData = %p、m_CdsDocumentEvent = "
            "%p、m_CdsDocumentWarn = %p、m_CdsDocumentBPList = %p、m_CdsDocumentAnalyseEvent = "
            "%p、m_CdsDocumentBaseAnalyse = %p、m_CdsGraphPartogram = %p、m_CdsGraphPartogramTime = "
            "%p、m_CdsGraphPartogramPoint = %p、m_CdsDispatch = %p、m_CdsThreeAnalyseRecord = %p",
            head, static_cast<void*>(m_CdsPatient.get()), static_cast<void*>(m_CdsDocument.get()),
            static_cast<void*>(m_CdsDocumentData.get()), static_cast<void*>(m_CdsDocumentEvent.get()),
            static_cast<void*>(m_CdsDocumentWarn.get()), static_cast<void*>(m_CdsDocumentBPList.get()),
            static_cast<void*>(m_CdsDocumentAnalyseEvent.get()),
            static_cast<void*>(m_CdsDocumentBaseAnalyse.get()), static_cast<void*>(m_CdsGraphPartogram.get()),
            static_cast<void*>(m_CdsGraphPartogramTime.get()),
            static_cast<void*>(m_CdsGraphPartogramPoint.get()), static_cast<void*>(m_CdsDispatch.get()),
            static_cast<void*>(m_CdsThreeAnalyseRecord.get()));
    };
    try {
        logAddresses("【Init】");
        FreeDataSets();
        // All the objects are made before the first gets its tag and name, so the second log line
        // shows the complete new set.
        for (auto member : kDataSetMembers) this->*member = std::make_unique<TClientDataSet>();
        logAddresses("【New】");
        for (int i = 0; i < kDocDataSetCount; ++i) {
            TClientDataSet& ds = *(this->*kDataSetMembers[i]);
            ds.SetTag(kBedDocDataSets[i].Tag);
            ds.SetName(QString::fromLatin1(kBedDocDataSets[i].Name));
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TBedDocument::InitData", "%s", e.what());
    }
    // Reached after a caught exception as well, so counters, positions and ids start afresh in
    // either case.
    m_FhrCount = 1;
    m_BedStatus = -1;
    m_Channels.Publish(0);
    m_DocSavePos = 0;
    m_DocSaveNo = 0;
    m_AutoStopCycles = 0;
    m_AutoStopPosted = false;
    // "0" stands for a document without an id yet; SetDocId later passes this same "0" as the
    // value to replace in the dataset.
    m_DocId = QStringLiteral("0");
    m_PId = QStringLiteral("0");
    m_BedStatusSeen = false;
    m_OffLineDataValidCount = 0;
    m_PointCount = 0;
    m_StartIndex = -1;
    m_AlignToIndex = false;
    m_StartIndexStored = kStartIndexNotStored;
    // Clears only the run counters. Open alarm spans are left to CloseAllWarns in
    // CleanUpAfterStop.
    m_Alarms.ResetCounts();
    ResetIntake();
    return true;
}

// Takes no lock itself; InitData calls it while holding both the intake and the data lock. The
// write and save positions go back to 0 together, so no saved position is left beyond the new
// data.
void TBedDocument::ResetIntake() {
    m_HasMaternal = m_HasWave = m_NibpPending = m_HasAnalgesia = m_AnalgesiaProgramChanged = false;
    m_WaveWritePos = 0;
    m_WaveSavePos = 0;
    m_PointCount = 0;
    m_NibpTick = BedDocTickCount();
    ResetCurrentValues();
    m_Channels.Clear();
}

// What every start does before the flags change: new datasets and channels.
void TBedDocument::PrepareStart() {
    // The callers hold m_RecordLock and have checked that no record is running, because InitData
    // throws away the datasets.
    KV_LOG_INFO("TBedDocument::StartRecord", "InitData start!");
    InitData();
    KV_LOG_INFO("TBedDocument::StartRecord", "InitData end!");
    m_Alarms.SetActive(0);
    m_HistoryLoaded = false;
}

bool TBedDocument::StartRecord(const TConfirm& confirm) {
    KV_AUTOLOCK(m_RecordLock.get());
    m_TransIdle = true;
    // Tested before PrepareStart, or a second start would wipe the data of the record that is
    // running.
    if (m_Life.Recording()) return false;
    PrepareStart();
    const TRecordLife::TStep step = m_Life.Start(NowDateTime(), confirm);
    // The clean-up runs for Failed only. Any other result but Done also returns false, but leaves
    // the state as PrepareStart made it.
    if (step == TRecordLife::TStep::Failed) CleanUpAfterStop();
    return step == TRecordLife::TStep::Done;
}

// Works like StartRecord, but with a given start time and chunk number instead of the current time
// and 0.
bool TBedDocument::StartRecordAt(TDateTime startTime, int chunkNo, const TConfirm& confirm) {
    KV_AUTOLOCK(m_RecordLock.get());
    m_TransIdle = true;
    if (m_Life.Recording()) return false;
    PrepareStart();
    {
        KV_AUTOLOCK(m_DataLock.get());
        // Has to follow PrepareStart, whose InitData sets m_DocSaveNo to 0.
        m_DocSaveNo = chunkNo;
    }
    const TRecordLife::TStep step = m_Life.MarkMoved(startTime, confirm);
    if (step == TRecordLife::TStep::Failed) CleanUpAfterStop();
    return step == TRecordLife::TStep::Done;
}

// Unlike the two starts, this and ContinueRecord do not call PrepareStart: datasets, ids and save
// positions stay, and the record goes on from them.
bool TBedDocument::ResumeRecord(const TConfirm& confirm) {
    KV_AUTOLOCK(m_RecordLock.get());
    return m_Life.Resume(confirm) == TRecordLife::TStep::Done;
}

bool TBedDocument::ContinueRecord(TDateTime recordStart) {
    KV_AUTOLOCK(m_RecordLock.get());
    return m_Life.Continue(recordStart) == TRecordLife::TStep::Done;
}

void TBedDocument::CleanUpAfterStop() {
    // An alarm still open belongs to this record: close it here so the next
    // record starts clean.
    CloseAllWarns();
    m_HistoryLoaded = false;
    m_HasWave = false;
    m_HasAnalgesia = false;
    ProtocolVer = 0;
    m_RingRecordCount = 0;
}

bool TBedDocument::StopRecord(const TConfirm& confirm) {
    // If the stop is not done, nothing is cleaned up and the open alarms stay open.
    if (m_Life.Stop(NowDateTime(), confirm) != TRecordLife::TStep::Done) return false;
    // An intake that saw the record running has stored its point once this
    // passes; none stores after it: the write position is the record's end.
    { std::lock_guard<std::recursive_mutex> intake(m_IntakeLock); }
    // Comes after the wait for the intake, so a last message is not handled while the flags it may
    // use are being cleared.
    CleanUpAfterStop();
    return true;
}

// Empties the document as a start does but starts no record: it only sets the start time to now.
// The mark for a changed id is cleared last, so the new document begins without one.
bool TBedDocument::NewDocument() {
    InitData();
    m_Life.SetStartTime(NowDateTime());
    m_Alarms.SetActive(0);
    m_HistoryLoaded = false;
    m_Life.ClearDocIdChanged();
    return true;
}

// The text is returned by value, copied under the lock, so the caller can keep it while another
// thread sets a new id.
QString TBedDocument::GetDocId() {
    KV_AUTOLOCK(m_DataLock.get());
    return m_DocId;
}

QString TBedDocument::GetPId() {
    KV_AUTOLOCK(m_DataLock.get());
    return m_PId;
}

void TBedDocument::SetDocId(const QString& id) {
    KV_AUTOLOCK(m_DataLock.get());
    // The same id or a blank one is ignored, so the change is marked only when m_DocId really
    // becomes another value.
    if (id == m_DocId || id.trimmed().isEmpty()) return;
    m_DocId = id;
    m_Life.MarkDocIdChanged();
    ReplaceFieldValue(m_CdsDocument.get(), QStringLiteral("doc_id"), QStringLiteral("0"), id);
}

void TBedDocument::SetPId(const QString& id) {
    KV_AUTOLOCK(m_DataLock.get());
    m_PId = id;
    // The id is kept in m_PId even if there is no open dataset or no row to write it to. Unlike
    // SetDocId, this takes a blank id too.
    if (!m_CdsDocument || !m_CdsDocument->Active() || m_CdsDocument->IsEmpty()) return;
    TField* field = m_CdsDocument->FindField(QStringLiteral("p_id"));
    if (!field) return;
    // The value to replace is read from the current row, not assumed to be "0" as in SetDocId.
    ReplaceFieldValue(m_CdsDocument.get(), QStringLiteral("p_id"), field->AsString(), id);
}

// The upper four bits are the kind: 0x43 gives 0x40, which sets m_HasAnalgesia, while m_DeviceType
// keeps the full 0x43. Another kind does not clear the flag; ResetIntake and CleanUpAfterStop do.
std::uint8_t TBedDocument::SetDeviceType(std::uint8_t type) {
    const std::uint8_t kind = type & 0xF0;
    m_DeviceType = type;
    if (kind == 0x40) m_HasAnalgesia = true;
    return kind;
}

void TBedDocument::ResetTransferState() {
    // The re-request thread resets while the packet thread may be transferring.
    KV_AUTOLOCK(m_DataLock.get());
    // All of it is cleared under one hold of the lock, so a thread that takes the lock never finds
    // the old file's lists with the new position.
    m_curFileType = 0;
    DATA_INFO_MAP.clear();
    FILE_INFO.clear();
    DONE_CMP_LIST.clear();
    m_curBlockNo = -1;
    m_sendToClientLen = 0;
}

// There is no guard object here: the caller must reach ReleaseLock on every way out, exceptions
// included.
void TBedDocument::AcquireLock(const char* file, int line) {
    m_DataLock->Lock(file, line);
}
void TBedDocument::ReleaseLock(const char* file, int line) {
    m_DataLock->Unlock(file, line);
}

// The pointers come in the order of kDataSetMembers and still belong to the document. No lock is
// taken here, so hold the data lock while calling this and using them; the next InitData replaces
// the objects.
std::array<TClientDataSet*, kDocDataSetCount> TBedDocument::DataSets() const {
    std::array<TClientDataSet*, kDocDataSetCount> all{};
    for (int i = 0; i < kDocDataSetCount; ++i) all[i] = (this->*kDataSetMembers[i]).get();
    return all;
}

bool TBedDocument::DataSetUsable(TClientDataSet* ds) const {
    return ds && ds->Active();
}

// The bytes 0A and FF give "0A FF " in upper case and "0x0a 0xff " otherwise, each with a blank at
// the end. With 100 bytes and maxBytes 16, the first 16 are followed by "... (100 bytes)". Null
// data or a count of 0 or less gives an empty text.
std::string BedDocHexText(const std::uint8_t* data, int count, int maxBytes, bool upperCase) {
    std::string text;
    if (!data || count <= 0) return text;
    const int shown = count < maxBytes ? count : maxBytes;
    // Five characters is the longer form of one byte, "0x0a "; the 24 leave room for the note on
    // the total.
    text.reserve(static_cast<size_t>(shown) * 5 + 24);
    char piece[8];
    for (int i = 0; i < shown; ++i) {
        std::snprintf(piece, sizeof piece, upperCase ? "%02X " : "0x%02x ", data[i]);
        text += piece;
    }
    if (shown < count) text += "... (" + std::to_string(count) + " bytes)";
    return text;
}
