#pragma once
// HIS queries of the bedside monitors: the packet thread only queues a
// request; one worker posts them to the HIS web service one at a time and
// answers the monitor on the controller connection the request came in on.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "CycleBuffer.h"
#include "uWebRequest.h"

class TMemPool;
struct MemNode;

struct StruReqHisInfo {
    std::uint8_t bedNo;
    std::uint8_t checkType;
    std::uint8_t kind;
    int sockfd;
    char ID[32];
};

struct StruRepHisInfoToMa {
    int repCode = 0;
    std::string hisRetCheckID, hisOId, hisIId, hisBedNum, hisPHISID, hisName, hisBirthday, hisGP, hisYZ,
        hisPhone, hisSocialId;
};

struct THisDate {
    int year, month, day;
};

struct THisQueryLinks {
    TMemPool* Pool = nullptr;
    std::function<TWebSettings()> Settings;
    std::function<int()> WebState;  // 0: the web service is marked not connected
    // The bed's machine number and device type; false when the bed has no document.
    std::function<bool(int bed, std::uint8_t& machineNo, std::uint8_t& deviceType)> BedOf;
    std::function<void(MemNode* packet, int connectionId)> SendToController;
    std::function<THisDate()> Today;  // empty: the local date
};

class THisQueries {
public:
    static constexpr int kQueueSize = 128;
    static constexpr int kAnswerSize = 3000;
    static constexpr std::size_t kItemTextMax = 255;

    explicit THisQueries(THisQueryLinks links);
    ~THisQueries();
    THisQueries(const THisQueries&) = delete;
    THisQueries& operator=(const THisQueries&) = delete;

    // Packet thread: copies the request into the queue and returns; a full
    // queue drops it (a slow HIS must not hold up every bed's live data).
    void PorcessReqHISInfo(const MemNode* message, int connectionId);
    // Ends the worker after its current query.
    void Stop();

    void ProcessReqHisToWeb(const std::string& id, int checkType, int bed, int connectionId);
    void SendHisInfoToMa(const StruRepHisInfoToMa& answer, int bed, int connectionId, int repCode);

    // Whole years from "yyyy-mm-dd ..." on today; 0 when unreadable, below 0 or 100 and more.
    static int AgeOf(const std::string& birthday, const THisDate& today);
    long long DroppedCount() const;

private:
    void HISDataTrd();
    THisDate Today() const;

    THisQueryLinks m_Links;
    mutable std::mutex m_Lock;
    std::condition_variable m_NotEmpty;
    CycleBuffer<StruReqHisInfo> m_Queue{kQueueSize};  // under m_Lock
    bool m_Running = true;                            // under m_Lock
    long long m_Dropped = 0;                          // under m_Lock
    std::thread m_Thread;                             // last: starts when the rest exists
};
