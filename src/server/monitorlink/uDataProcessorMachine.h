#pragma once
// The processor of the monitor network. The monitor socket server hands it
// every framed packet on its one cell thread; the processor checks the head
// and each bed's packet sequence, gathers version-2 segments, and passes the
// records on: real-time records into the bed's last-real-data ring (read by
// the 800 ms sender) or, when they carry a point index, into the direct ring
// (relayed at once). Both roads end in the bed document and, while the bed is
// recording, in one device data message to every client.
//
// Threads: the packet thread (DoMachineDataProcess and everything it calls;
// the sequence, reassembly and combine state is used there only, unlocked),
// "SendData" (CircleSendData), "CheckBedStatus" (OnBedStatusTimer),
// "SendHeartDataToMachine" and "SendDataDirect". Lock order: the bed status
// lock, the direct ring lock and a ring's lock are never held together; none
// is held while a message is sent or a window message posted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CycleBuffer.h"
#include "uCritSec.h"
#include "uMemPool.h"
#include "uMonitorLinkOwner.h"
#include "uMonitorWire.h"

class TBedDocument;
class TLastRealData;
class TLog;
class TMyThread;

// Periods of the workers; tests shorten them.
struct TMonitorLinkTimings {
    int sendPeriodMs = 800;
    int sendStepMs = 20;
    int statusPeriodMs = 800;
    int statusStepMs = 300;
    int heartPeriodMs = 5000;
    // The direct sender beats the watchdog this often while its ring stays empty.
    int directIdleMs = 1000;
    // Passes of the resend and re-request threads; their thresholds count
    // nominal 500 ms per pass, so shorter passes scale them too.
    int resendPassMs = 500;
    int reProcessPassMs = 1000;
};

struct BED_STATUS {
    int lostCycles = 0;
    std::uint8_t bedType = 0;
    bool onLine = false;
    bool isNew = true;
};

class TDataProcessorMachine {
public:
    static constexpr int kMaxMessage = 4000;  // a reassembled version-2 message
    static constexpr int kCombineSize = 4096;
    static constexpr int kDirectRingSize = 1048576;
    static constexpr int kDirectRecordMax = 8192;
    static constexpr int kDirectHead = 7;  // DD EE, bed, 32-bit length
    // Bed-status passes (800 ms) a record file request may stay unanswered:
    // the resend queue's three tries, 3 s apart, are over after 12 s.
    static constexpr int kTransferAnswerPasses = 15;

    // Throws std::runtime_error("TDataProcessorMachine Create Error.") when the
    // owner lacks the packet allocator, the configuration or the bed table.
    explicit TDataProcessorMachine(IMonitorLinkOwner* owner, const TMonitorLinkTimings& timings = {});
    // Stops every thread this processor started.
    ~TDataProcessorMachine();
    TDataProcessorMachine(const TDataProcessorMachine&) = delete;
    TDataProcessorMachine& operator=(const TDataProcessorMachine&) = delete;

    // Starts "SendData", "CheckBedStatus", "SendHeartDataToMachine" and "SendDataDirect".
    void StartThreads();

    // ---- packets (packet thread) ----
    void DoMachineDataProcess(const MemNode* packet, int connectionId);
    // Accept thread of the socket server: the address announcement to every controller.
    void AnnounceAddress();

    // ---- records (packet thread) ----
    void ProcessRealDataV21(const MemNode* record, int connectionId);
    void CombineData(const MemNode* record);
    void ProcessShortRecordV1(const MemNode* record);
    void ProcessFrameRecordV1(const MemNode* record);
    bool UnpackFrameV1(MemNode* buffer);
    bool CheckProtocolVer(TBedDocument* doc, int protocol);
    static std::uint8_t NibbleSum(std::uint8_t a, std::uint8_t b);
    void ProcessNetSystemStatus(const MemNode* packet);
    void ProcessBedWarn(const MemNode* message);
    void ProcessAnalgesiaData(const MemNode* message);

    // ---- point indexes (packet thread) ----
    bool ScanPointIndex(const MemNode* message, int start);
    bool GetPoint(const MemNode* message, int itemOffset);
    bool IsDuplicatePoint(int bed) const;

    // ---- rings ----
    void CreateLastRealData(int bed);
    void ClearLastRealData(int bed);
    TLastRealData* GetLastRealData(int bed) const;
    // False when the direct ring has no room for the whole record (it is dropped).
    [[nodiscard]] bool PutDataDirect(const MemNode* record, int bed);

    // ---- relay to clients ----
    void CircleSendData();
    void WIFIDataSend(const MemNode* record, int bed);

    // ---- bed presence ----
    void RefreshBedStatus(std::uint8_t bed, std::uint8_t type);
    void OnBedStatusTimer();
    std::uint8_t AnnounceBedPresence(int bed, std::uint8_t type, std::uint8_t online);
    void DoBedOnLine(int bed, std::uint8_t type);
    void DoBedOffLine(int bed, std::uint8_t type);
    // A copy of the bed's entry; false when it has none.
    bool GetBedStatus(int bed, BED_STATUS& status);

    // ---- commands, transfer, HIS: forwarded to the commands part when set ----
    void SetCommands(IMonitorLinkCommands* commands) { m_Commands.store(commands); }
    void AddReProcess(int bed, int start, int count);
    void RequestDocumentFile(int bed);

    TBedDocument* GetBedDocument(int bed) const;
    int GetKeepAliveCount() const { return m_KeepAliveCount.load(); }
    int GetPrevIndex(int bed) const { return ValidBed(bed) ? m_PrevIndex[bed] : -1; }
    int GetGapLength(int bed) const { return ValidBed(bed) ? m_GapLength[bed].load() : -1; }
    long long GetDirectDropped() const { return m_DirectDropped.load(); }

    static bool ValidBed(int bed) { return bed >= 1 && bed <= 201; }

private:
    // Per-bed sequence and reassembly state (packet thread only).
    struct TBedSequence {
        int m_expectedPacketID = 0;
        int m_expectedSegmentID = 0;
        int lastPacketIndex = 0;
        int lastSegment = 0;
        int receivedSegments = -1;
        int storedBytes = 0;
        std::uint8_t complete = 0;
        std::uint8_t buffer[kMaxMessage] = {};
    };
    struct TCombineBuffer {
        int length = 0;
        int count = 0;
        std::uint8_t data[kCombineSize] = {};
    };
    enum class TSequence { Accepted, Repeat, OutOfOrder };
    enum class TRelayPath { Ring, Indexed };
    struct TStatusAction {
        enum Kind { OnLine, OffLine, Stop } kind;
        int bed;
        std::uint8_t type;
        int lostCycles;
    };

    // packets
    bool CheckPacketHead(const MemNode* packet);
    void ProcessDataPacket(const MemNode* packet, int connectionId);
    void ProcessDataPacketV1(const MemNode* packet);
    void ProcessDataPacketV2(const MemNode* packet, int connectionId);
    void FillDataPacket(const MemNode* packet);
    TSequence CheckPacketSequence(int bed);
    void ClosePacket(int bed);
    // False when no buffer could be had: the message stays unfinished.
    bool DispatchMessageV2(int bed, int connectionId);
    void ProcessRealTimeMessage(int bed, const std::uint8_t* message, int length, int connectionId);
    void HandFrameV1(const std::uint8_t* data, int length);
    void SendAddressPacket(std::uint8_t address);

    // records
    TBedDocument* EnsureBedDocument(int bed);
    void RingWrite(int bed, const MemNode* record, int kind);
    void PassIndexedOrRing(TBedDocument* doc, const MemNode* record, int bed, bool testIndex,
                           const char* repeatTag);

    // relay
    [[nodiscard]] bool Relay(int bed, TBedDocument* doc, MemNode* message, TRelayPath path);
    void KeepAlive();
    void Broadcast(const MemNode* message);
    void SendDataDirectLoop();
    // A bed's message to the window or the message thread; one that is refused
    // (the server is closing) is logged, one line a minute.
    void PostToWindow(std::uint32_t msg, int bed, std::intptr_t lParam);
    void PostToMessageThread(std::uint32_t msg, int bed, std::intptr_t lParam);

    IMonitorLinkOwner* m_Owner;
    TMonitorLinkTimings m_Timings;
    TMemPool* m_MemPool;
    TLog* m_Log;
    TServerConfig* m_ServerConfig;
    TBedDocumentTable* m_BedDocuments;
    std::atomic<IMonitorLinkCommands*> m_Commands{nullptr};

    TDataPacket m_DataPacket;
    std::unique_ptr<TBedSequence[]> m_Sequence;
    std::unique_ptr<TCombineBuffer[]> m_Combine;
    // Scratch records of the packet thread: the handlers never keep them.
    MemNode m_RecordNode{};
    std::unique_ptr<std::uint8_t[]> m_RecordBytes;
    MemNode m_CombinedNode{};
    std::unique_ptr<std::uint8_t[]> m_CombinedBytes;

    std::atomic<TLastRealData*> m_LastRealData[kBedTableSize] = {};
    std::unique_ptr<TLastRealData> m_OwnedRings[kBedTableSize];
    TCritSec m_RingCreateLock;  // the packet thread and the start-up recovery create rings

    // point indexes
    int m_PrevIndex[kBedTableSize];
    std::atomic<int> m_GapLength[kBedTableSize];
    // Consecutive relay cycles without a new ring record; the ring relay's own.
    int m_QuietCycles[kBedTableSize] = {};
    int m_StartPending[kBedTableSize];
    std::atomic<bool> m_DuplicatePoint[kBedTableSize];
    std::atomic<int> m_KeepAliveCount{0};

    // bed presence
    std::map<std::uint8_t, BED_STATUS> m_BedStatusMap;
    TCritSec m_BedStatusLock;

    // direct ring
    CycleBuffer<std::uint8_t> m_DirectRing{kDirectRingSize};
    TCritSec m_DirectLock;
    std::condition_variable_any m_DirectWake;
    std::atomic<bool> m_DirectRunning{false};
    std::thread m_DirectThread;
    std::atomic<long long> m_DirectDropped{0};

    std::unique_ptr<TMyThread> m_SendData;
    std::unique_ptr<TMyThread> m_CheckBedStatus;
    std::unique_ptr<TMyThread> m_SendHeartDataToMachine;
};
