#pragma once
// What the server sends to the monitors on its own: commands for one bed's
// monitor, the document file request and the 5 s heartbeat to every
// controller. Commands whose answer matters stay in the resend queue until
// the monitor answers or three resends have failed; ranges a monitor has not
// delivered wait in the re-request lists, asked for again about every 40 s
// while the bed is on line.
//
// Threads: the packet thread (transfer, GetPoint), the resend thread (500 ms
// passes), the re-request thread (1000 ms passes), the heartbeat worker.
// Lock order: m_ReProcessLock before m_ReSendLock, both before the
// controller link's locks. The re-request pass only collects the beds that are
// due under its lock and asks for them after releasing it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "uMemPool.h"
#include "uMonitorLinkOwner.h"

class TDataProcessorMachine;
class TDocumentTransfer;
struct TMonitorLinkTimings;

// The ways out to the controllers; the engine fills them so that nothing is
// sent once its listener is gone. Packets stay the caller's.
struct TControllerLinks {
    std::function<void(MemNode* packet, int connectionId)> SendToController;
    std::function<void(const void* data, int length)> BroadcastToControllers;
};

struct RESEND_INFO {
    int reSendTimes = 0;
    int elapsed = 0;
    TMemNodeHandle packet;
};
using RESEND_MQ = std::map<int, RESEND_INFO>;

struct REPROCESS_LIST_INFO {
    int startPos = 0;
    int count = 0;
    int reqTimes = 0;
    int elapsed = 0;
    std::string docId;
    bool first = false;
};
using REPROCESS_LIST = std::list<REPROCESS_LIST_INFO>;
using REPROCESS_MAP = std::map<int, REPROCESS_LIST>;

class TMonitorLinkCommands : public IMonitorLinkCommands {
public:
    static constexpr int kMaxPayload = 245;
    static constexpr int kHeartSize = 19;
    static constexpr int kResendStepMs = 3000;  // a resend once elapsed passes 3000 x (resends + 1)
    static constexpr int kMaxResends = 3;
    static constexpr int kReRequestStepMs = 20000;
    static constexpr int kMaxReRequests = 5;
    static constexpr int kPassCountMs = 500;  // what one pass adds to elapsed, whatever its real period

    // The threads start asleep and run from their first wake-up.
    TMonitorLinkCommands(IMonitorLinkOwner* owner, TControllerLinks links,
                         const TMonitorLinkTimings& timings);
    ~TMonitorLinkCommands() override;
    TMonitorLinkCommands(const TMonitorLinkCommands&) = delete;
    TMonitorLinkCommands& operator=(const TMonitorLinkCommands&) = delete;

    // Stops both threads and gives the queued packets back; idempotent.
    void StopThreads();

    // IMonitorLinkCommands
    void AddReProcess(int bed, int start, int count) override;
    void RequestDocumentFile(int bed) override;
    void ProcessTransDocData(const MemNode* message) override;
    void PorcessReqHISInfo(const MemNode* message, int connectionId) override;
    void SendHeartDataToMachine() override;

    // The document transfer that the 0x2D messages go to.
    TDocumentTransfer& Transfer() { return *m_Transfer; }

    // The HIS queue of the HIS requests; null drops them.
    void SetHISQueue(std::function<void(const MemNode* message, int connectionId)> queue);

    // Builds and sends one command packet to the bed's controller; with resend
    // it is queued under (bed, code).
    void SendCommandToMachine(int bed, const std::uint8_t* payload, int n, bool resend, std::uint8_t code);
    void InsertToReSendMQ(int bed, int code, TMemNodeHandle packet);
    void EraseReSendMQ(int bed, int code);
    // One pass of each thread (the threads call them; tests too).
    void ReSendPass();
    void ReProcessPass();

    REPROCESS_LIST_INFO GetReProcessFront(int bed);
    void UpdateReProcessFront(int bed, const REPROCESS_LIST_INFO& info);
    void PopReProcessFront(int bed);

    // Observers.
    bool HasReSend(int bed, int code);
    int ReSendCount(int bed, int code);  // -1 when absent
    size_t ReSendSize();
    size_t ReProcessSize(int bed);
    std::uint8_t SendSeq(int machine) const;

    static const std::uint8_t kHeartPacket[kHeartSize];

private:
    TBedDocument* Doc(int bed) const;
    void ReSendDataPro();
    void ReProcessDataPro();
    static std::string DumpBytes(const MemNode* packet);

    IMonitorLinkOwner* m_Owner;
    TControllerLinks m_Links;
    TMemPool* m_MemPool;
    TBedDocumentTable* m_BedDocuments;
    int m_ReSendPassMs;
    int m_ReProcessPassMs;

    std::atomic<std::uint8_t> m_SendSeq[kBedTableSize];
    std::uint8_t m_HeartBuffer[kHeartSize] = {};

    std::mutex m_ReSendLock;
    std::condition_variable m_ReSendWake;
    RESEND_MQ m_ReSendMQ;
    bool m_ReSendStop = false;  // under m_ReSendLock
    std::thread m_ReSendThread;

    std::mutex m_ReProcessLock;
    std::condition_variable m_ReProcessWake;
    REPROCESS_MAP m_ReProcessMap;
    bool m_ReProcessStop = false;  // under m_ReProcessLock
    std::thread m_ReProcessThread;

    std::unique_ptr<TDocumentTransfer> m_Transfer;

    std::mutex m_HISLock;
    std::function<void(const MemNode*, int)> m_HISQueue;
};
