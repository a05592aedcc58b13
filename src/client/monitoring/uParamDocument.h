#pragma once
// The live record of one maternal multi-parameter bed: ten minutes of
// per-second waves and values taken from the multi-parameter data messages
// [1,6], NIBP readings, alarm episodes and stored value blocks in four
// datasets (tables 101 param_document, 102 param_data, 103 param_bp_list,
// 107 param_warn), and the requests that ask the server for them.
// Main thread only; m_Lock guards the datasets against the renderer's reads.
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "uCritSec.h"
#include "uDateTime.h"
#include "uMemPool.h"

class TClientDataSet;

class TParamDocument {
public:
    static constexpr int kSlots = 600;               // ten minutes, one slot a second
    static constexpr int kMaxStoredSeconds = 86400;  // a document holds at most 24 hours
    static constexpr int kEcgChannels = 3;
    static constexpr int kEcgSamples = 256;
    static constexpr int kRespSamples = 128;
    static constexpr int kPlethSamples = 256;
    static constexpr int kHistoryHeaderSize = 11;
    // Item kinds of [1,6] and the whole message length each needs.
    enum TItemKind : int { kKindEcg = 20, kKindSpO2 = 21, kKindNibp = 22, kKindTemp = 23 };
    static int ItemLength(int kind);
    // Data types of the stored blocks.
    enum TDataType : int {
        kTypeHR = 1,
        kTypePR = 2,
        kTypeRR = 3,
        kTypeSpO2 = 4,
        kTypeTemp = 5,
        kTypeMark = 99
    };
    // Table ids of the four datasets and the id kinds of [2,11,3].
    enum TTableId : int {
        kTableDocument = 101,
        kTableData = 102,
        kTableBpList = 103,
        kIdDocument = 104,
        kIdPatient = 105,
        kTableWarn = 107
    };

    struct TEcgRecord {
        std::uint8_t Samples[kEcgChannels][kEcgSamples];
        std::uint8_t Leads[kEcgChannels];
        float Gains[kEcgChannels];
        std::uint32_t Seq;
    };
    struct TRespRecord {
        std::uint8_t Samples[kRespSamples];
        float Gain;
        std::uint32_t Seq;
    };
    struct TPlethRecord {
        std::uint8_t Samples[kPlethSamples];
        std::uint32_t Seq;
    };
    // One open alarm episode.
    struct WarnParam {
        int Level = 3;
        int Countdown = 2;
        QString WarnType;
        QString WarnInfo;
    };
    // QString orders by its UTF-16 code units, as the episodes are walked.
    using TWarnMap = std::map<QString, WarnParam>;
    struct TLimits {
        int HrHigh = 0, HrLow = 0;
        int SpO2High = 0, SpO2Low = 0;
        int RrHigh = 0, RrLow = 0;
        float TempHigh = 0, TempLow = 0;  // tenths of a degree
    };

    // dicWarn: the param_dic_warn table of the configuration (not owned; may
    // be null until the table came). Makes sure the "Wave" folder exists.
    TParamDocument(TClientDataSet* dicWarn, TMemPool* pool);
    ~TParamDocument();
    TParamDocument(const TParamDocument&) = delete;
    TParamDocument& operator=(const TParamDocument&) = delete;

    void Reset();
    // The data message; the item starts at base + 6 (the dispatcher passes 2).
    void AddRealData(const unsigned char* data, int length, int base = 2);
    bool StartMonitor();
    // Ends the monitoring and stores the slots not stored yet. False when
    // no monitoring runs.
    bool FlushPendingData();
    // [2,11,1,bed,table,stream] and [2,11,3,bed,kind,id].
    void ReceiveDataset(const unsigned char* data, int length);
    // [2,11,4,bed,packed header].
    void ReceiveHistoryData(const unsigned char* data, int length);
    // [2,11,1,bed,kind,value]; empty when no buffer could be had.
    TMemNodeHandle BuildRequest(std::uint8_t kind, std::uint32_t value) const;

    QString GetDocId() const { return m_DocId; }
    QString GetPatientId() const { return m_PatientId; }
    void SetDocId(const QString& text);
    void SetPatientId(const QString& text);
    void ReplaceKeyValue(TClientDataSet* dataSet, const QString& fieldName, const QString& oldValue,
                         const QString& newValue);

    // ---- alarm episodes ----
    // The dictionary again (a new table 106): the limits are read anew.
    void SetDicWarn(TClientDataSet* dicWarn);
    void LoadLimits();
    void CheckLimits();
    bool UpdateWarn(const QString& key);
    bool AgeWarnings();
    void CloseWarnEpisode(const QString& key);
    const TLimits& Limits() const { return m_Limits; }
    bool WarnActive() const { return m_WarnActive; }
    const TWarnMap& HighWarns() const { return m_HighWarns; }
    const TWarnMap& MidWarns() const { return m_MidWarns; }
    const TWarnMap& LowWarns() const { return m_LowWarns; }

    // Periodic storing of blocks every minute while data comes; off in the
    // client, which stores the blocks when monitoring stops.
    void SetPeriodicStoring(bool on) { m_PeriodicStoring = on; }

    int BedNo() const { return m_BedNo; }
    void SetBedNo(int bed) { m_BedNo = bed; }
    bool Monitoring() const { return m_Monitoring; }
    bool Online() const { return m_Online; }
    void SetOnline(bool online) { m_Online = online; }
    bool HistoryLoaded() const { return m_HistoryLoaded; }
    TDateTime StartTime() const { return m_StartTime; }
    // A stored record's start (the record manager's document).
    void SetStartTime(TDateTime start) { m_StartTime = start; }
    int WindowSlot() const { return m_WindowSlot; }
    void SetWindowSlot(int slot) { m_WindowSlot = slot; }
    // The page the record form opens on: 0 the record, 1 the alarm list.
    int Tag() const { return m_Tag; }
    void SetTag(int tag) { m_Tag = tag; }
    int PendingSaves() const { return m_PendingSaves; }
    void SetPendingSaves(int n) { m_PendingSaves = n; }

    // Values of the current second (0 = not received) and the last NIBP.
    int HR() const { return m_HR; }
    int PR() const { return m_PR; }
    int RR() const { return m_RR; }
    int SpO2() const { return m_SpO2; }
    float Temp() const { return m_Temp; }
    int Temp10() const { return m_Temp10; }
    int SBP() const { return m_SBP; }
    int DBP() const { return m_DBP; }
    int MBP() const { return m_MBP; }
    TDateTime NIBPTime() const { return m_NIBPTime; }
    bool NewNIBP() const { return m_NewNIBP; }
    // Whichever shows the reading first consumes it.
    void ClearNewNIBP() { m_NewNIBP = false; }

    int SlotIndex() const { return m_SlotIndex; }
    std::uint32_t SecCount() const { return m_SecCount; }
    std::uint32_t DocPos() const { return m_DocPos; }
    std::uint32_t OrderNo() const { return m_OrderNo; }
    int LastSavedSlot() const { return m_LastSavedSlot; }
    std::uint32_t SavedTotal() const { return m_SavedTotal; }

    const TEcgRecord& Ecg(int slot) const { return m_EcgRing[static_cast<size_t>(slot)]; }
    const TRespRecord& Resp(int slot) const { return m_RespRing[static_cast<size_t>(slot)]; }
    const TPlethRecord& Pleth(int slot) const { return m_PlethRing[static_cast<size_t>(slot)]; }
    // The value of a data type (1-5, 99) stored for a slot.
    int RingValue(int dataType, int slot) const;

    TClientDataSet* CdsParamDocument() const { return m_CdsParamDocument.get(); }
    TClientDataSet* CdsParamData() const { return m_CdsParamData.get(); }
    TClientDataSet* CdsParamBpList() const { return m_CdsParamBpList.get(); }
    TClientDataSet* CdsParamWarn() const { return m_CdsParamWarn.get(); }
    TCritSec* Lock() { return &m_Lock; }

private:
    friend struct TParamDocumentTestAccess;  // puts a key into two maps, which no report can
    void ParseRealItem(const unsigned char* data, int length, int at);
    void RecordSecond();
    void AdvanceSecond();
    void SaveDataBlock(int first, int count);
    void ParseHistoryHeader(const unsigned char* header);
    void ReceiveTableStream(const unsigned char* data, int length);
    void ReceiveNewId(const unsigned char* data, int length);
    TWarnMap* MapOfLevel(int level);
    bool AgeMap(TWarnMap& map);

    TMemPool* m_Pool;
    TClientDataSet* m_DicWarn;
    TCritSec m_Lock;
    int m_BedNo = 0;
    QString m_DocId{QStringLiteral("0")};
    QString m_PatientId{QStringLiteral("0")};
    bool m_Monitoring = false;
    bool m_Online = false;
    bool m_HistoryLoaded = false;
    bool m_NewNIBP = false;
    bool m_PeriodicStoring = false;
    bool m_CapLogged = false;
    TDateTime m_StartTime = 0;
    TDateTime m_NIBPTime = 0;
    std::uint8_t m_MarkByte = 0;
    std::uint16_t m_SBP = 0, m_DBP = 0, m_MBP = 0;
    std::uint16_t m_HR = 0, m_PR = 0, m_RR = 0, m_SpO2 = 0;
    float m_Temp = 0;
    std::int16_t m_Temp10 = 0;
    int m_SlotIndex = -1;
    std::uint32_t m_SecCount = 0;
    std::uint32_t m_DocPos = 0;
    std::uint32_t m_OrderNo = 0;
    int m_LastSavedSlot = 0;
    std::uint32_t m_SavedTotal = 0;
    int m_PendingSaves = 0;
    int m_Tag = 0;
    int m_WindowSlot = 0;
    long long m_ShortItems = 0;

    TLimits m_Limits;
    bool m_WarnActive = false;
    TWarnMap m_HighWarns, m_MidWarns, m_LowWarns;
    WarnParam m_Scratch;

    std::array<std::uint8_t, kSlots> m_MarkRing{};
    std::array<std::uint16_t, kSlots> m_HRRing{}, m_PRRing{}, m_RRRing{}, m_SpO2Ring{};
    std::array<std::int16_t, kSlots> m_TempRing{};
    std::array<TEcgRecord, kSlots> m_EcgRing{};
    std::array<TRespRecord, kSlots> m_RespRing{};
    std::array<TPlethRecord, kSlots> m_PlethRing{};

    std::unique_ptr<TClientDataSet> m_CdsParamDocument, m_CdsParamData, m_CdsParamBpList, m_CdsParamWarn;
};
