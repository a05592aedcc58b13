#pragma once
// One bed's current record in memory: identity, the record's datasets, the
// sample channels of 216000 points, the alarms and the flags through which
// the monitor link, the client service and the saver start and stop it.
// Shared by the server (one per bed) and the client (one per shown bed).
//
// Locks. m_RecordLock is held by every start (StartRecord, StartRecordAt,
// ResumeRecord) for its whole run, confirmation included; m_DataLock
// (re-entrant) guards the datasets and the save counters, and the server's
// document store holds it across the statements of a save. Order:
// m_RecordLock before m_DataLock, without exception: no start is called with
// m_DataLock held (the start-up recovery, too, starts the record first and
// takes m_DataLock after). m_IntakeLock serialises the intake of one message
// (ReceiveBedData) with the reset of the intake state (InitData), and a stop
// passes it once its flag is down, so the stop's end position is final; it is
// taken after m_RecordLock and before m_DataLock, and the intake re-enters it
// when it stores a point. The record's flags (TRecordLife) and the alarm
// state (TBedAlarms) have leaf locks of their own, taken last. m_RelayLock
// (server) is held from a point's store to its relay and while a history
// block is built and queued; it comes before m_IntakeLock, m_DataLock and the
// send lock, and no start is called under it.
//
// Channels (TSampleChannels) are written by the intake of one bed (one
// thread at a time) without a lock; the write position m_DocWritePos is
// published with release order after its point is written, so a reader that
// loads it (acquire) and reads only the points below it sees written points
// only.
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "uBedAlarms.h"
#include "uDateTime.h"
#include "uRecordLife.h"
#include "uSampleChannels.h"

class IBedDocumentOwner;
class TClientDataSet;
class TCritSec;
class TLog;
class TMemPool;
struct MemNode;
struct TDocumentChunk;

constexpr int kDocDataSetCount = 13;
constexpr int kStartIndexNotStored = -2;

// Device type nibble of a labour-analgesia unit (two unit generations).
inline bool IsAnalgesiaUnit(std::uint8_t deviceType) {
    const std::uint8_t kind = deviceType & 0xF0;
    return kind == 0x40 || kind == 0x50;
}

// A chunk of a block transferred from a bedside monitor; an empty array is absent.
struct DATA_FATAL_INFO {
    int dataLen = 0;
    std::vector<std::uint8_t> fhr1, fhr2, fhr3, toco, td, afm;
};
using PARAM_INFO = std::map<std::uint8_t, std::uint8_t>;

// What a user of a bed document keeps beside it, owned by the document.
class TBedDocumentAttachment {
public:
    virtual ~TBedDocumentAttachment() = default;
};

class TBedDocument {
public:
    // dictionary: the rows of "select * from dic_warn" (or null); they are
    // copied, so the caller's dataset is not touched afterwards.
    TBedDocument(IBedDocumentOwner* owner, TClientDataSet* dictionary, TMemPool* pool);
    ~TBedDocument();
    TBedDocument(const TBedDocument&) = delete;
    TBedDocument& operator=(const TBedDocument&) = delete;

    // ---- record and lifecycle ----
    // A start or a move whose confirmation fails is undone: the flags are as
    // before the call and the stop's clean-up has run. A stop whose
    // confirmation fails changes nothing.
    using TConfirm = TRecordLife::TConfirm;
    bool InitData();
    [[nodiscard]] bool StartRecord(const TConfirm& confirm = {});
    [[nodiscard]] bool StartRecordAt(TDateTime startTime, int chunkNo, const TConfirm& confirm = {});
    [[nodiscard]] bool StopRecord(const TConfirm& confirm = {});
    // The begun record (datasets prepared by the client service) becomes the
    // running record; false when none is begun.
    [[nodiscard]] bool ResumeRecord(const TConfirm& confirm = {});
    // The stored record (started at recordStart) records again with its
    // datasets and points kept; false while recording.
    [[nodiscard]] bool ContinueRecord(TDateTime recordStart);
    void MarkRecordBegun() { m_Life.MarkBegun(); }
    bool NewDocument();
    const TRecordLife& Life() const { return m_Life; }
    bool IsRecording() const { return m_Life.Recording(); }
    bool RecordBegun() const { return m_Life.Begun(); }
    bool RecordStopped() const { return m_Life.Stopped(); }
    TDateTime StartTime() const { return m_Life.StartTime(); }
    TDateTime StopTime() const { return m_Life.StopTime(); }
    void SetStartTime(TDateTime at) { m_Life.SetStartTime(at); }
    bool DocIdChanged() const { return m_Life.DocIdChanged(); }
    // True once after each change of the document id.
    bool TakeDocIdChanged() { return m_Life.TakeDocIdChanged(); }
    QString GetDocId();
    QString GetPId();
    void SetDocId(const QString& id);
    void SetPId(const QString& id);
    std::uint8_t SetDeviceType(std::uint8_t type);
    void ResetTransferState();
    void AcquireLock(const char* file, int line);
    void ReleaseLock(const char* file, int line);
    TCritSec* DataLock() { return m_DataLock.get(); }
    TCritSec* RelayLock() { return m_RelayLock.get(); }

    // ---- identity and monitor link ----
    // Set on the monitor link's packet thread (the bed number by the creator)
    // and read by any thread: atomic.
    std::uint8_t BedNo() const { return m_BedNo; }
    void SetBedNo(std::uint8_t bed) { m_BedNo = bed; }
    std::uint8_t MachineNo() const { return m_MachineNo; }
    void SetMachineNo(std::uint8_t machine) { m_MachineNo = machine; }
    int ConnectionId() const { return m_ConnectionId; }
    void SetConnectionId(int id) { m_ConnectionId = id; }
    std::uint8_t DeviceType() const { return m_DeviceType; }
    bool OnLine() const { return m_OnLine; }
    void SetOnLine(bool on) { m_OnLine = on; }
    // The protocol number of the first accepted record (0: none yet).
    int ProtocolVersion() const { return ProtocolVer; }
    void SetProtocolVersion(int version) { ProtocolVer = version; }
    // -1 none yet, 1 ring path, 2 direct path.
    int DataPath() const { return m_DataPath; }
    void SetDataPath(int path) { m_DataPath = path; }
    int RingRecordCount() const { return m_RingRecordCount; }
    void SetRingRecordCount(int n) { m_RingRecordCount = n; }
    // One more record went the ring path; the new count.
    int CountRingRecord() { return ++m_RingRecordCount; }
    TMemPool* MemPool() const { return m_MemPool; }

    // ---- datasets (owned; re-created by InitData under m_DataLock) ----
    // Valid until the next InitData; use them under the dataset lock.
    TClientDataSet* CdsPatient() const { return m_CdsPatient.get(); }
    TClientDataSet* CdsDocument() const { return m_CdsDocument.get(); }
    TClientDataSet* CdsDocumentData() const { return m_CdsDocumentData.get(); }
    TClientDataSet* CdsDocumentEvent() const { return m_CdsDocumentEvent.get(); }
    TClientDataSet* CdsDocumentWarn() const { return m_CdsDocumentWarn.get(); }
    TClientDataSet* CdsDocumentBPList() const { return m_CdsDocumentBPList.get(); }
    TClientDataSet* CdsDocumentAnalyseEvent() const { return m_CdsDocumentAnalyseEvent.get(); }
    TClientDataSet* CdsDocumentBaseAnalyse() const { return m_CdsDocumentBaseAnalyse.get(); }
    TClientDataSet* CdsGraphPartogram() const { return m_CdsGraphPartogram.get(); }
    TClientDataSet* CdsGraphPartogramTime() const { return m_CdsGraphPartogramTime.get(); }
    TClientDataSet* CdsGraphPartogramPoint() const { return m_CdsGraphPartogramPoint.get(); }
    TClientDataSet* CdsDispatch() const { return m_CdsDispatch.get(); }
    TClientDataSet* CdsThreeAnalyseRecord() const { return m_CdsThreeAnalyseRecord.get(); }
    // The 13 datasets in the order above.
    std::array<TClientDataSet*, kDocDataSetCount> DataSets() const;

    // ---- record state (written by the intake and the record's operations) ----
    // FHR channels in use, 1 to 3.
    int FhrCount() const { return m_FhrCount; }
    void SetFhrCount(int n) { m_FhrCount = n; }
    // Monitoring status reported by the monitor: 1 or 2 started, 0 stopped, -1 none.
    int BedStatus() const { return m_BedStatus; }
    void SetBedStatus(int status) { m_BedStatus = status; }
    int RecStatus() const { return m_RecStatus; }
    void SetRecStatus(int n) { m_RecStatus = n; }
    bool BedStatusSeen() const { return m_BedStatusSeen; }
    void SetBedStatusSeen(bool seen) { m_BedStatusSeen = seen; }
    int OffLineDataValidCount() const { return m_OffLineDataValidCount; }
    void SetOffLineDataValidCount(int n) { m_OffLineDataValidCount = n; }
    // The last point index the monitor reported.
    int PointCount() const { return m_PointCount; }
    void SetPointCount(int n) { m_PointCount = n; }
    // Record length in points after which the record stops (0: never).
    int AutoStopCycles() const { return m_AutoStopCycles; }
    void SetAutoStopCycles(int points) { m_AutoStopCycles = points; }
    bool AutoStopPosted() const { return m_AutoStopPosted; }
    void SetAutoStopPosted(bool posted) { m_AutoStopPosted = posted; }
    int BedDataCount() const { return m_bedDataCount; }
    void SetBedDataCount(int n) { m_bedDataCount = n; }
    // One more record relayed; the new count.
    int CountBedData() { return ++m_bedDataCount; }
    // No record file transfer runs for this bed. A transfer that was asked
    // for and never answered must not keep the bed out of presence and
    // automatic stop for good: the bed-status timer gives it a bound.
    bool TransIdle() const { return m_TransIdle; }
    void SetTransIdle(bool idle) { m_TransIdle = idle; }
    // The record file was asked for: busy until an answer or the bound.
    void BeginTransfer() {
        m_TransferWaitTicks = 0;
        m_TransIdle = false;
    }
    // The monitor answered a transfer step: its wait starts again.
    void NoteTransferAnswer() { m_TransferWaitTicks = 0; }
    // One bed-status pass; true when the transfer has now waited boundTicks
    // passes without an answer and the bed is idle again.
    bool TransferTimedOut(int boundTicks) {
        if (m_TransIdle) return false;
        if (m_TransferWaitTicks.fetch_add(1) + 1 < boundTicks) return false;
        m_TransIdle = true;
        return true;
    }
    int ReqStartPos() const { return m_ReqStartPos; }
    void SetReqStartPos(int pos) { m_ReqStartPos = pos; }
    int ReqEndIndex() const { return m_ReqEndIndex; }
    void SetReqEndIndex(int index) { m_ReqEndIndex = index; }
    // The monitor's point index at the record's position 0, for a monitor
    // that numbers its points (-1: none stored yet). The record seldom begins
    // where the monitor's numbering does, so a gap request, which asks by
    // index, and its answer, which comes by index, convert with it; an
    // unknown start counts as index 0.
    int StartIndex() const { return m_StartIndex; }
    void SetStartIndex(int index) { m_StartIndex = index; }
    int PositionOfIndex(int index) const { return index - KnownStartIndex(); }
    int IndexOfPosition(int position) const { return position + KnownStartIndex(); }
    // The next numbered point goes to the position its index names, not
    // behind the last one: a reloaded record's write position is only the
    // clock's guess.
    void AlignToIndex() { m_AlignToIndex = true; }
    bool HistoryLoaded() const { return m_HistoryLoaded; }
    void SetHistoryLoaded(bool loaded) { m_HistoryLoaded = loaded; }

    // ---- intake state: current values, wave ring positions, analgesia ----
    // Written by the intake of the bed (one thread at a time).
    int WaveWritePos() const { return m_WaveWritePos; }
    void SetWaveWritePos(int v) { m_WaveWritePos = v; }
    int WaveSavePos() const { return m_WaveSavePos; }
    void SetWaveSavePos(int v) { m_WaveSavePos = v; }
    int WaveFormat() const { return m_WaveFormat; }
    void SetWaveFormat(int v) { m_WaveFormat = v; }
    int WaveScale() const { return m_WaveScale; }
    void SetWaveScale(int v) { m_WaveScale = v; }
    std::uint8_t CurToco() const { return m_CurToco; }
    void SetCurToco(std::uint8_t v) { m_CurToco = v; }
    std::uint8_t CurMark() const { return m_CurMark; }
    void SetCurMark(std::uint8_t v) { m_CurMark = v; }
    std::uint16_t CurHR() const { return m_CurHR; }
    void SetCurHR(std::uint16_t v) { m_CurHR = v; }
    std::uint16_t CurResp() const { return m_CurResp; }
    void SetCurResp(std::uint16_t v) { m_CurResp = v; }
    std::uint16_t CurPR() const { return m_CurPR; }
    void SetCurPR(std::uint16_t v) { m_CurPR = v; }
    std::uint16_t CurSpO2() const { return m_CurSpO2; }
    void SetCurSpO2(std::uint16_t v) { m_CurSpO2 = v; }
    std::uint16_t CurTemp1() const { return m_CurTemp1; }
    void SetCurTemp1(std::uint16_t v) { m_CurTemp1 = v; }
    std::uint16_t CurTemp2() const { return m_CurTemp2; }
    void SetCurTemp2(std::uint16_t v) { m_CurTemp2 = v; }
    std::uint16_t CurSbp() const { return m_CurSbp; }
    void SetCurSbp(std::uint16_t v) { m_CurSbp = v; }
    std::uint16_t CurDbp() const { return m_CurDbp; }
    void SetCurDbp(std::uint16_t v) { m_CurDbp = v; }
    std::uint16_t CurMbp() const { return m_CurMbp; }
    void SetCurMbp(std::uint16_t v) { m_CurMbp = v; }
    bool NibpPending() const { return m_NibpPending; }
    void SetNibpPending(bool v) { m_NibpPending = v; }
    std::uint32_t NibpTick() const { return m_NibpTick; }
    void SetNibpTick(std::uint32_t v) { m_NibpTick = v; }
    bool HasMaternal() const { return m_HasMaternal; }
    void SetHasMaternal(bool v) { m_HasMaternal = v; }
    bool HasWave() const { return m_HasWave; }
    void SetHasWave(bool v) { m_HasWave = v; }
    bool HasAnalgesia() const { return m_HasAnalgesia; }
    void SetHasAnalgesia(bool v) { m_HasAnalgesia = v; }
    std::uint8_t AnalgesiaProgram() const { return m_AnalgesiaProgram; }
    void SetAnalgesiaProgram(std::uint8_t v) { m_AnalgesiaProgram = v; }
    bool AnalgesiaProgramChanged() const { return m_AnalgesiaProgramChanged; }
    void SetAnalgesiaProgramChanged(bool v) { m_AnalgesiaProgramChanged = v; }
    bool AnalgesiaLoopValid() const { return m_AnalgesiaLoopValid; }
    void SetAnalgesiaLoopValid(bool v) { m_AnalgesiaLoopValid = v; }
    std::uint8_t AnalgesiaReport() const { return m_AnalgesiaReport; }
    void SetAnalgesiaReport(std::uint8_t v) { m_AnalgesiaReport = v; }
    int AnalgesiaRunFrames() const { return m_AnalgesiaRunFrames; }
    void SetAnalgesiaRunFrames(int v) { m_AnalgesiaRunFrames = v; }
    std::uint8_t AnalgesiaState() const { return m_AnalgesiaState; }
    void SetAnalgesiaState(std::uint8_t v) { m_AnalgesiaState = v; }
    bool AnalgesiaChanged() const { return m_AnalgesiaChanged; }
    void SetAnalgesiaChanged(bool v) { m_AnalgesiaChanged = v; }
    bool AnalgesiaPaused() const { return m_AnalgesiaPaused; }
    void SetAnalgesiaPaused(bool v) { m_AnalgesiaPaused = v; }
    // The unit's last reported adjustment mode (its status frame 55; 1: automatic).
    std::uint8_t AnalgesiaMode() const { return m_AnalgesiaMode; }
    void SetAnalgesiaMode(std::uint8_t v) { m_AnalgesiaMode = v; }
    std::uint8_t CurFhr(int i) const { return m_CurFhr[i]; }
    void SetCurFhr(int i, std::uint8_t v) { m_CurFhr[i] = v; }
    std::uint8_t CurAnalgesia(int i) const { return m_CurAnalgesia[i]; }
    void SetCurAnalgesia(int i, std::uint8_t v) { m_CurAnalgesia[i] = v; }
    std::uint8_t AnalgesiaLoopValue(int i) const { return m_AnalgesiaLoopValue[i]; }
    void SetAnalgesiaLoopValue(int i, std::uint8_t v) { m_AnalgesiaLoopValue[i] = v; }
    std::uint8_t AnalgesiaStateParam(int i) const { return m_AnalgesiaStateParam[i]; }
    void SetAnalgesiaStateParam(int i, std::uint8_t v) { m_AnalgesiaStateParam[i] = v; }

    // ---- alarms (the alarm state has its own lock; the rows of the alarm
    // dataset are under the dataset lock) ----
    int FhrHigh() const { return m_Alarms.FhrHigh(); }
    int FhrLow() const { return m_Alarms.FhrLow(); }
    void SetFhrLimits(int high, int low) { m_Alarms.SetFhrLimits(high, low); }
    // Points an FHR value must stay beyond its limit before it alarms.
    int FhrHighTime() const { return m_Alarms.FhrHighTime(); }
    int FhrLowTime() const { return m_Alarms.FhrLowTime(); }
    std::uint8_t WarnActive() const { return m_Alarms.Active(); }
    // The two device-status bytes of the last alarm block.
    std::uint8_t DeviceStatus1() const { return m_DeviceStatus1; }
    std::uint8_t DeviceStatus2() const { return m_DeviceStatus2; }
    // Open alarm spans of a table: 0 level 3, 1 level 2, 2 level 1.
    size_t OpenWarnCount(int table) const { return m_Alarms.OpenCount(table); }
    std::vector<std::pair<QString, TWarnEntry>> OpenWarns(int table) const { return m_Alarms.OpenEntries(table); }

    // ---- document transfer state (the monitor link's transfer) ----
    std::map<int, DATA_FATAL_INFO>& DataInfoMap() { return DATA_INFO_MAP; }
    // Each takes the dataset lock for itself alone.
    int CurOffset() const;
    void SetCurOffset(int offset);
    int SendToClientLen() const;
    bool TransferDone(int type);
    // False when the type was handled before in this transfer.
    bool MarkTransferDone(int type);
    // The first file information of a transfer keeps its parameters.
    [[nodiscard]] bool AddTransferFile(const std::string& suffix, const PARAM_INFO& params);
    bool TransferParams(const std::string& suffix, PARAM_INFO& params);
    std::map<std::string, PARAM_INFO> TransferFiles();
    // No more files: the chunks and the parameters go.
    void EndTransferFiles();
    void SetTransferFile(int offset, int fileLength);
    int TransferFileLength();
    int CurFileType();
    void SetCurFileType(int type);
    int CurBlockNo();
    void SetCurBlockNo(int block);
    void PutTransferChunk(int dataNo, DATA_FATAL_INFO chunk);
    // (dataNo, dataLen) of the chunks held, in dataNo order.
    std::vector<std::pair<int, int>> TransferChunks();
    void ClearTransferChunks();
    void AdvanceCurOffset(int points);

    // ---- sample channels ----
    TSampleChannels& Channels() { return m_Channels; }
    const TSampleChannels& Channels() const { return m_Channels; }
    // The record's length in points and the position of the next point.
    int DocWritePos() const { return m_Channels.WritePos(); }
    void SetDocWritePos(int pos) { m_Channels.Publish(pos); }
    // Points stored in document_data and the chunk counter (the order_no of
    // the last stored chunk); under the dataset lock.
    int DocSavePos() const { return m_DocSavePos; }
    void SetDocSavePos(int pos) { m_DocSavePos = pos; }
    int DocSaveNo() const { return m_DocSaveNo; }
    void SetDocSaveNo(int no) { m_DocSaveNo = no; }

    // ---- real-time intake ----
    // One monitor record: the current values and, while recording, one point.
    // skip leaves that many points empty before it (a gap in the monitor's
    // index). Returns the point's number (its position + 1, what clients are sent),
    // or -1 when no point was stored.
    int ReceiveBedData(const MemNode* msg, int p, int skip = 0);
    bool ProcessBedData21(const MemNode* msg, int b);
    bool UpdateParamValue(const MemNode* msg, int pos);
    bool ReceiveAnalgesiaData(const MemNode* msg, int p);
    bool UpdateAnalgesiaValue(const MemNode* msg, int a);
    // Writes the current values at pos and publishes pos + 1; the point's number.
    int AppendPoint(int pos);
    // Under the intake lock: the record runs, so the point is stored; -1 when not.
    int StorePoint(int skip);
    void AppendPressure(int pos);
    void ResetCurrentValues();
    void UpdateOffLineValidCount();
    void MakeAutoStopTimePacket(MemNode* buffer);

    // ---- alarms ----
    bool ReceiveBedWarn(const std::uint8_t* data, int count, int& position);
    bool AddWarn(int channel, const QString& name, const QString& column);
    void CheckFhrWarn();
    void AgeWarns();

    // ---- document data blocks ----
    // The chunk [start, start + n) (cut at the write position) with its rows
    // and the wave row due, taken under the dataset lock. The server's store
    // holds that lock across its statements and calls ChunkStored after the
    // commit, so the counters move only for a stored chunk. False when the
    // range lies outside the channels or holds no point.
    [[nodiscard]] bool TakeChunk(int start, int n, TDocumentChunk& chunk);
    void ChunkStored(const TDocumentChunk& chunk);
    // The data_types due in a save, in row order.
    std::vector<int> ChunkTypesDue() const;
    // Rebuilds the channels from m_CdsDocumentData; the loaded length is the
    // saved position (recovery, change of bed, the records archive).
    void LoadDataFromDataset();
    int SaveDataToBedDocument();
    void AddTocoZeroEvent();
    void ReplaceFieldValue(TClientDataSet* dataSet, const QString& field, const QString& oldValue,
                           const QString& newValue);

    // ---- history block ----
    [[nodiscard]] bool SaveToBuffer(MemNode*& out);
    // A plain history block from offset: flag, channels from point 0, the
    // position and the FHR channel count. A block with a channel count
    // outside 1-3, more than 216000 points, or fewer bytes than its points
    // need is refused whole (false, nothing written).
    [[nodiscard]] bool LoadHistoryBlock(const MemNode* block, int offset);

    // ---- client operations ----
    // A [2,3,1,bed,kind,key] dataset request from the document's pool; the
    // caller sends it and gives it back. Null when the pool gives none.
    MemNode* MakeDocumentRequest(std::uint8_t kind, std::int32_t key);
    // The packed history block of a [2,3,4,bed] reply.
    [[nodiscard]] bool ReceiveHistoryBlock(const MemNode* message);
    // A [2,3,1|2|3,bed,...] reply: a dataset, a save answer or a new id.
    // A step that needs the patient dataset while it is closed waits for its
    // reply (kPatientWaitMs at most) without holding the caller; the notices
    // it has for the user wait in TakeNotices.
    [[nodiscard]] bool ReceiveDatasetReply(const MemNode* message);
    static constexpr int kPatientWaitMs = 101 * 20;
    // A notice of the replies for the user, shown by the caller once the
    // document is no longer locked: an information box, topmost or modal.
    struct TNotice {
        QString Caption;
        QString Text;
        bool Topmost = false;
    };
    [[nodiscard]] std::vector<TNotice> TakeNotices();
    // The echo [2,3,5,bed,3,minutes]: the automatic stop in points.
    void ReceiveAutoStopTime(const MemNode* message);
    // This document becomes a copy of other (channels, record datasets, identity).
    void CopyFrom(TBedDocument* other);
    // The alarm dictionary and FHR limits of a dictionary that came after the document.
    void TakeDictionary(TClientDataSet* dictionary) { LoadDictionary(dictionary); }
    // x truncated, one up when its fraction exceeds 0.99.
    static int SafeTrunc(double x);

    // ---- client state (main thread) ----
    // What the document's user keeps beside it (the client: the state of its
    // windows); owned by the document and never read by it.
    TBedDocumentAttachment* Attachment() const { return m_Attachment.get(); }
    void SetAttachment(std::unique_ptr<TBedDocumentAttachment> attachment) { m_Attachment = std::move(attachment); }
    int PendingSaves() const { return m_PendingSaves; }
    void AddPendingSave() { ++m_PendingSaves; }
    // A window that saves several datasets in one go starts counting afresh.
    void ClearPendingSaves() { m_PendingSaves = 0; }
    // One save of the copy answered as saved: the saves still pending. An
    // answer with none pending counts as the last one; never below 0.
    int CountSaveAnswer() {
        if (m_PendingSaves > 0) --m_PendingSaves;
        return m_PendingSaves;
    }
    bool SaveSucceeded() const { return m_SaveSucceeded; }
    void SetSaveSucceeded(bool succeeded) { m_SaveSucceeded = succeeded; }
    std::uint32_t LastSaveNoticeTick() const { return m_LastSaveNoticeTick; }
    bool AlarmsLoaded() const { return m_AlarmsLoaded; }
    void SetAlarmsLoaded(bool v) { m_AlarmsLoaded = v; }
    // Points of the record's analgesia channels (monitor_analgesia_dots).
    int AnalgesiaDots() const { return m_AnalgesiaDots; }
    void SetAnalgesiaDots(int n) { m_AnalgesiaDots = n; }

private:
    int KnownStartIndex() const {
        const int k = m_StartIndex;
        return k > 0 ? k : 0;
    }
    // Under the intake lock: where the current numbered point goes after a reload.
    int AlignedPosition(int index, int writePos);
    QString GetText(const char* key, const char* defaultText, const std::string& formName);
    void LoadDictionary(TClientDataSet* dictionary);
    void FreeDataSets();
    void ResetIntake();
    void CloseWarn(const QString& key);
    void CloseAllWarns();
    bool DataSetUsable(TClientDataSet* ds) const;
    // Intake on raw bytes.
    void ReadShortRecord(const std::uint8_t* d, int len, int b);
    void ReadFrameRecord(const std::uint8_t* d, int len, int b);
    bool ApplyItem(const std::uint8_t* d, int msgLen, int end, int pos, int tag, int v, int itemLen);
    bool ReadAnalgesiaFrame(const std::uint8_t* d, int len, int a);
    void PutWaveByte(std::uint8_t byte);
    void PrepareStart();
    void CleanUpAfterStop();

    std::atomic<std::uint8_t> m_BedNo{0};
    std::atomic<std::uint8_t> m_MachineNo{0};
    std::atomic<int> m_ConnectionId{0};
    std::atomic<std::uint8_t> m_DeviceType{0};
    std::atomic<bool> m_OnLine{false};
    std::atomic<int> ProtocolVer{0};
    std::atomic<int> m_DataPath{-1};
    std::atomic<int> m_RingRecordCount{0};
    TMemPool* m_MemPool = nullptr;
    std::atomic<bool> m_HistoryLoaded{false};
    std::atomic<int> m_FhrCount{1};
    std::atomic<int> m_BedStatus{-1};
    std::atomic<int> m_RecStatus{0};
    std::atomic<bool> m_BedStatusSeen{false};
    std::atomic<int> m_OffLineDataValidCount{0};
    std::atomic<int> m_PointCount{0};
    std::atomic<int> m_AutoStopCycles{0};
    std::atomic<bool> m_AutoStopPosted{false};
    std::atomic<int> m_bedDataCount{0};
    std::atomic<bool> m_TransIdle{true};
    std::atomic<int> m_TransferWaitTicks{0};
    std::atomic<int> m_ReqStartPos{0};
    std::atomic<int> m_ReqEndIndex{0};
    std::atomic<int> m_StartIndex{-1};
    std::atomic<bool> m_AlignToIndex{false};
    int m_RecordIndex = -1;  // the point index of the record in intake (-1: none); intake only
    int m_StartIndexStored = kStartIndexNotStored;  // what the database holds; under m_DataLock
    // ==== maternal wave ring (its bytes live beside the channels) ====
    int m_WaveWritePos = 0;
    int m_WaveSavePos = 0;  // under m_DataLock
    int m_WaveFormat = 0;
    int m_WaveScale = 0;

    // ==== current values ====
    std::uint8_t m_CurFhr[3] = {255, 255, 255};
    std::uint8_t m_CurToco = 255;
    std::uint8_t m_CurMark = 0;
    std::uint16_t m_CurHR = 0, m_CurResp = 0, m_CurSpO2 = 0, m_CurTemp1 = 0, m_CurTemp2 = 0;
    std::uint16_t m_CurPR = 0xFFFF;
    std::uint8_t m_CurAnalgesia[3] = {0, 0, 0};
    std::uint16_t m_CurSbp = 0, m_CurDbp = 0, m_CurMbp = 0;
    bool m_NibpPending = false;
    std::uint32_t m_NibpTick = 0;
    // Set by the intake, cleared by a stop on another thread.
    std::atomic<bool> m_HasMaternal{false};
    std::atomic<bool> m_HasWave{false};
    std::atomic<bool> m_HasAnalgesia{false};

    // ==== analgesia ====
    std::uint8_t m_AnalgesiaProgram = 0;
    bool m_AnalgesiaProgramChanged = false;
    std::uint8_t m_AnalgesiaLoopValue[3] = {0, 0, 0};
    std::atomic<bool> m_AnalgesiaLoopValid{false};  // written by the client service
    std::atomic<std::uint8_t> m_AnalgesiaReport{0};
    int m_AnalgesiaRunFrames = 0;
    std::uint8_t m_AnalgesiaState = 0;
    bool m_AnalgesiaChanged = false;
    std::atomic<std::uint8_t> m_AnalgesiaMode{0};
    bool m_AnalgesiaPaused = false;
    std::uint8_t m_AnalgesiaStateParam[2] = {0, 0};

    // ==== references ====
    TLog* m_Log = nullptr;
    IBedDocumentOwner* m_Owner = nullptr;

    // ==== alarms: limits, counters and open spans, under their own lock ====
    TBedAlarms m_Alarms;
    std::uint8_t m_DeviceStatus1 = 0;
    std::uint8_t m_DeviceStatus2 = 0;

    // ==== transfer state ====
    std::map<std::string, PARAM_INFO> FILE_INFO;
    std::map<int, DATA_FATAL_INFO> DATA_INFO_MAP;
    std::set<int> DONE_CMP_LIST;
    int m_curFileType = 0;
    int m_curBlockNo = -1;
    int m_curOffset = 0;
    int m_sendToClientLen = 0;
    int m_curFileLength = 0;

    // ==== language texts ====
    QString m_TextFhr[3];
    QString m_TextTemp[2];
    QString m_TextToco;
    QString m_TextTime;
    QString m_TextSecond;
    QString m_TextUnknownWarn;
    QString m_TextTocoZero;
    QString m_TextPrompt, m_TextSaveTrue, m_TextSaveFalse, m_TextSaveOk;

    int m_DocSavePos = 0;  // under m_DataLock
    int m_DocSaveNo = 0;   // chunk counter: order_no of the last stored chunk; under m_DataLock
    // m_Start, m_RecordStarted, m_RecordStopped, m_StartTime, m_StopTime, m_DocIdChanged.
    TRecordLife m_Life;
    std::unique_ptr<TCritSec> m_DataLock;
    std::unique_ptr<TCritSec> m_RecordLock;
    // The intake decides and writes a point under it; a stop passes it once
    // its flag is down. Re-entered by the intake when it stores a point.
    std::recursive_mutex m_IntakeLock;
    std::unique_ptr<TCritSec> m_RelayLock;
    static std::unique_ptr<TClientDataSet> TBedDocument::*const kDataSetMembers[kDocDataSetCount];
    // The datasets of the Data model; no raw pointer aliases them.
    std::unique_ptr<TClientDataSet> m_CdsPatient;
    std::unique_ptr<TClientDataSet> m_CdsDocument;
    std::unique_ptr<TClientDataSet> m_CdsDocumentData;
    std::unique_ptr<TClientDataSet> m_CdsDocumentEvent;
    std::unique_ptr<TClientDataSet> m_CdsDocumentWarn;
    std::unique_ptr<TClientDataSet> m_CdsDocumentBPList;
    std::unique_ptr<TClientDataSet> m_CdsDocumentAnalyseEvent;
    std::unique_ptr<TClientDataSet> m_CdsDocumentBaseAnalyse;
    std::unique_ptr<TClientDataSet> m_CdsGraphPartogram;
    std::unique_ptr<TClientDataSet> m_CdsGraphPartogramTime;
    std::unique_ptr<TClientDataSet> m_CdsGraphPartogramPoint;
    std::unique_ptr<TClientDataSet> m_CdsDispatch;
    std::unique_ptr<TClientDataSet> m_CdsThreeAnalyseRecord;
    // m_FHR, TOCO, marks, the maternal and analgesia channels, m_DocWritePos, m_WaveBuffer.
    TSampleChannels m_Channels;
    // ==== client state ====
    std::unique_ptr<TBedDocumentAttachment> m_Attachment;
    int m_PendingSaves = 0;
    bool m_SaveSucceeded = false;
    std::uint32_t m_LastSaveNoticeTick = 0;
    // Under m_DataLock: the replies' notices not yet taken, and the steps
    // that wait for the patient dataset to open, each until its deadline.
    std::vector<TNotice> m_Notices;
    struct TPatientStep {
        std::int64_t UntilMs = 0;
        std::function<void()> Run;
    };
    std::vector<TPatientStep> m_PatientSteps;
    void WhenPatientOpen(std::function<void()> step);
    void RunPatientSteps();
    bool m_AlarmsLoaded = false;
    int m_AnalgesiaDots = 0;
    QString m_DocId = QStringLiteral("0");
    QString m_PId = QStringLiteral("0");
};
