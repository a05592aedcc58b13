/*
 * Queues client requests per connection and runs them on worker threads. Post copies a request
 * into its connection's queue, ScheduleLocked puts a connection with work into m_Ready, and
 * WorkerLoop takes one piece of work from it, runs it without the lock and schedules the
 * connection again. Work deferred through DeferCurrent travels in a thread-local record to the
 * worker, which parks it under m_Timers until it is due. The connection map, ready list and timers
 * are shared and touched only under m_Lock.
 */
#include "uClientRequestPool.h"

#include <cstring>
#include <exception>

#include "CellClient.h"
#include "uLog.h"

namespace {

// The request a worker of some pool is carrying out, and the rest it deferred.
struct TRequestPoolCurrent {
    bool Inside = false;
    bool Deferred = false;
    int DelayMs = 0;
    std::function<void()> Rest;
};
thread_local TRequestPoolCurrent g_RequestPoolCurrent;

}  // namespace

// Worker and queue limits below 1 become 1, so a pool has a thread and room for a request. Threads
// start last because they use the other members at once.
TClientRequestPool::TClientRequestPool(TMemPool* pool, TRun run, const TClientRequestPoolOptions& options)
    : m_Pool(pool), m_Run(std::move(run)), m_Options(options) {
    if (m_Options.Workers < 1) m_Options.Workers = 1;
    if (m_Options.QueueLimit < 1) m_Options.QueueLimit = 1;
    for (int i = 0; i < m_Options.Workers; ++i) m_Workers.emplace_back([this] { WorkerLoop(); });
}

TClientRequestPool::~TClientRequestPool() {
    Stop();
}

void TClientRequestPool::ScheduleLocked(CellClient* client, TConnection& c, Clock::time_point now) {
    // A running connection is left alone, which keeps its requests one at a time; the worker calls
    // this again when it ends. Deferred work also blocks the queue: with a rest due in 200 ms and
    // three requests waiting, nothing is ready until the 200 ms are over.
    if (c.Running || c.Scheduled || c.Released) return;
    const bool ready = c.HasRest ? c.RestDue <= now : !c.Queue.empty();
    if (!ready) return;
    c.Scheduled = true;
    m_Ready.push_back(client);
    m_Wake.notify_one();
}

TClientRequestPool::TPost TClientRequestPool::Post(CellClient* client, const unsigned char* bytes,
                                                   int length) {
    if (!client || !bytes || length <= 0) return TPost::Stopped;
    {
        // The first check turns away a full queue before memory is taken for the copy.
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Stopping) return TPost::Stopped;
        auto it = m_Connections.find(client);
        if (it != m_Connections.end() && static_cast<int>(it->second.Queue.size()) >= m_Options.QueueLimit)
            return TPost::Full;
    }
    // The copy is taken outside the lock: the cell thread never waits for a worker.
    TMemNodeHandle node = TakeMemNode(m_Pool, length);
    if (!node) return TPost::NoMemory;
    std::memcpy(node->buffer, bytes, static_cast<size_t>(length));
    node->use_size = length;
    std::lock_guard<std::mutex> lock(m_Lock);
    // Tested again because Stop may have run while the lock was free for the copy.
    if (m_Stopping) return TPost::Stopped;
    TConnection& c = m_Connections[client];
    c.Queue.push_back(std::move(node));
    ScheduleLocked(client, c, Clock::now());
    return TPost::Queued;
}

bool TClientRequestPool::Release(CellClient* client) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Connections.find(client);
    if (it == m_Connections.end()) return false;
    TConnection& c = it->second;
    c.Queue.clear();
    c.Rest = nullptr;
    c.HasRest = false;
    if (c.Running) {
        // The entry stays in the map so that the worker finds the mark when the request ends.
        // After true the caller must not delete the client.
        c.Released = true;
        return true;
    }
    // Not running: a stale entry in m_Ready or m_Timers finds no connection and is skipped.
    m_Connections.erase(it);
    return false;
}

bool TClientRequestPool::DeferCurrent(int delayMs, std::function<void()> rest) {
    TRequestPoolCurrent& cur = g_RequestPoolCurrent;
    // One deferral per run: a second call returns false and the first rest stands. A rest may
    // itself defer again, since WorkerLoop sets Inside for it too.
    if (!cur.Inside || cur.Deferred) return false;
    cur.Deferred = true;
    cur.DelayMs = delayMs < 0 ? 0 : delayMs;
    cur.Rest = std::move(rest);
    return true;
}

// Stands here because delete needs the complete CellClient, which the header only declares.
void TClientRequestPool::DeleteClient(CellClient* client) {
    delete client;
}

void TClientRequestPool::WorkerLoop() {
    static const char* const kTag = "TClientRequestPool::WorkerLoop";
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stopping) {
        const Clock::time_point now = Clock::now();
        // Deferred work that is due makes its connection ready again.
        while (!m_Timers.empty() && m_Timers.begin()->first <= now) {
            CellClient* client = m_Timers.begin()->second;
            m_Timers.erase(m_Timers.begin());
            auto it = m_Connections.find(client);
            if (it != m_Connections.end()) ScheduleLocked(client, it->second, now);
        }
        if (m_Ready.empty()) {
            if (m_Timers.empty()) {
                m_Wake.wait(lock);
            } else {
                // A copy: wait_until reads its deadline again after waking, when
                // another worker may have taken the timer out already.
                const Clock::time_point due = m_Timers.begin()->first;
                m_Wake.wait_until(lock, due);
            }
            continue;
        }
        // The pointer is only a key until the map confirms it; the client may have left since it
        // was put in the list.
        CellClient* client = m_Ready.front();
        m_Ready.pop_front();
        auto it = m_Connections.find(client);
        if (it == m_Connections.end()) continue;
        TConnection& c = it->second;
        c.Scheduled = false;
        if (c.Running || c.Released) continue;
        std::function<void()> rest;
        TMemNodeHandle request;
        if (c.HasRest) {
            if (c.RestDue > now) continue;  // its timer schedules it
            rest = std::move(c.Rest);
            c.Rest = nullptr;
            c.HasRest = false;
        } else if (!c.Queue.empty()) {
            request = std::move(c.Queue.front());
            c.Queue.pop_front();
        } else {
            continue;
        }
        // Set before the lock is released, so that no other worker starts this connection and
        // Release knows to leave the object alive.
        c.Running = true;
        lock.unlock();

        TRequestPoolCurrent& cur = g_RequestPoolCurrent;
        cur = TRequestPoolCurrent{};
        cur.Inside = true;
        try {
            if (rest)
                rest();
            else if (m_Run)
                m_Run(client, request.Get());
        } catch (const std::exception& e) {
            KV_LOG_ERROR(kTag, "%s", e.what());
        } catch (...) {
            KV_LOG_ERROR(kTag, "unknown error");
        }
        cur.Inside = false;
        request = {};  // back to the allocator before the lock is taken again

        lock.lock();
        // Looked up again because Post and Release may have changed the map while the lock was
        // free.
        auto again = m_Connections.find(client);
        if (again == m_Connections.end()) continue;
        TConnection& d = again->second;
        d.Running = false;
        // Also reached while stopping, since the loop tests m_Stopping only at its top. The client
        // is deleted with the lock free, so its destructor does not run under m_Lock.
        if (d.Released) {
            m_Connections.erase(again);
            lock.unlock();
            DeleteClient(client);
            lock.lock();
            continue;
        }
        if (cur.Deferred) {
            d.HasRest = true;
            d.Rest = std::move(cur.Rest);
            // The delay counts from the end of the request, not from the call to DeferCurrent: a
            // request that asks for 100 ms and then works 30 ms more has its rest due 130 ms after
            // asking.
            d.RestDue = Clock::now() + std::chrono::milliseconds(cur.DelayMs);
            m_Timers.emplace(d.RestDue, client);
            m_Wake.notify_one();  // a sleeping worker recomputes its wait
        }
        cur = TRequestPoolCurrent{};
        ScheduleLocked(client, d, Clock::now());
    }
}

// Must not be called from a worker, because a thread cannot join itself.
void TClientRequestPool::Stop() {
    std::vector<CellClient*> kept;
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Stopping && m_Workers.empty()) return;
        m_Stopping = true;
        for (auto& [client, c] : m_Connections) {
            // Deferred work counts as one request: three queued and one rest give four.
            dropped += c.Queue.size() + (c.HasRest ? 1 : 0);
            c.Queue.clear();
            c.Rest = nullptr;
            c.HasRest = false;
        }
        m_Ready.clear();
        m_Timers.clear();
    }
    m_Wake.notify_all();
    // Joined without m_Lock, which each worker needs to finish its round.
    for (std::thread& t : m_Workers) t.join();
    m_Workers.clear();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (auto& [client, c] : m_Connections)
            if (c.Released) kept.push_back(client);
        m_Connections.clear();
    }
    for (CellClient* client : kept) DeleteClient(client);
    if (dropped > 0)
        KV_LOG_WARN("TClientRequestPool::Stop", "%zu client requests still waiting were cancelled", dropped);
}
