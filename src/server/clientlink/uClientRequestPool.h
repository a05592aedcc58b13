#pragma once
// The workers that carry out the clients' requests off the cell thread. Each
// connection's requests wait in its own bounded queue and run one at a time,
// in arrival order, so its replies leave in the order of its requests; the
// requests of different connections run side by side on a few threads, and
// a slow one delays no other connection.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "uMemPool.h"

class CellClient;

struct TClientRequestPoolOptions {
    int Workers = 4;
    int QueueLimit = 256;  // requests waiting per connection
};

class TClientRequestPool {
public:
    using Clock = std::chrono::steady_clock;
    // Carries out one request on a worker; the message lives during the call only.
    using TRun = std::function<void(CellClient* client, MemNode* message)>;
    enum class TPost { Queued, Full, Stopped, NoMemory };

    TClientRequestPool(TMemPool* pool, TRun run, const TClientRequestPoolOptions& options = {});
    // Stop().
    ~TClientRequestPool();
    TClientRequestPool(const TClientRequestPool&) = delete;
    TClientRequestPool& operator=(const TClientRequestPool&) = delete;

    // Cell thread: a copy of the request joins the connection's queue.
    TPost Post(CellClient* client, const unsigned char* bytes, int length);
    // Cell thread, after the connection left: its waiting requests and deferred
    // work are dropped. True when one of its requests is running: the pool then
    // keeps the object and deletes it when that request has ended.
    bool Release(CellClient* client);
    // Inside a request: the rest of its work runs delayMs later, and the
    // connection's next request waits for it; no thread waits meanwhile. False
    // outside a request of a pool: the caller does the rest itself.
    static bool DeferCurrent(int delayMs, std::function<void()> rest);
    // Waiting requests are dropped (and counted in the log), running ones end,
    // the workers are joined; connections kept after they left are deleted.
    // Safe to call twice; Post refuses afterwards.
    void Stop();

    int QueueLimit() const { return m_Options.QueueLimit; }

private:
    struct TConnection {
        std::deque<TMemNodeHandle> Queue;
        std::function<void()> Rest;  // deferred work of the last request
        Clock::time_point RestDue{};
        bool HasRest = false;
        bool Running = false;
        bool Scheduled = false;  // in m_Ready
        bool Released = false;   // left while running: deleted by the pool
    };
    void WorkerLoop();
    // Under m_Lock: into m_Ready when it has work it may start now.
    void ScheduleLocked(CellClient* client, TConnection& c, Clock::time_point now);
    void DeleteClient(CellClient* client);

    TMemPool* m_Pool;
    TRun m_Run;
    TClientRequestPoolOptions m_Options;
    std::mutex m_Lock;  // never re-entered; no request runs under it
    std::condition_variable m_Wake;
    bool m_Stopping = false;
    std::unordered_map<CellClient*, TConnection> m_Connections;
    std::deque<CellClient*> m_Ready;
    std::multimap<Clock::time_point, CellClient*> m_Timers;  // deferred work by due time
    std::vector<std::thread> m_Workers;
};
