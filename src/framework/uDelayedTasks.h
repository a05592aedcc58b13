#pragma once
// Work to be done a little later, in the order it was asked for, on one
// thread of its own: the waits that a peer's protocol needs (a unit answers
// only some time after a command) hold no thread that serves other peers.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

class TDelayedTasks {
public:
    TDelayedTasks();
    // Stop().
    ~TDelayedTasks();
    TDelayedTasks(const TDelayedTasks&) = delete;
    TDelayedTasks& operator=(const TDelayedTasks&) = delete;

    // Runs task delayMs from now; tasks due at the same time run in the order
    // they were posted. Ignored after Stop.
    void Post(int delayMs, std::function<void()> task);
    void PostAt(std::chrono::steady_clock::time_point due, std::function<void()> task);
    // True on the thread that runs the tasks.
    bool OnTaskThread() const { return std::this_thread::get_id() == m_Thread.get_id(); }
    // Tasks not yet due are dropped; a running one ends first. Safe to call twice.
    void Stop();
    // Tasks waiting.
    int Pending() const;

private:
    void Loop();

    using TKey = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
    mutable std::mutex m_Lock;  // never re-entered; no task runs under it
    std::condition_variable m_Wake;
    std::map<TKey, std::function<void()>> m_Tasks;
    std::uint64_t m_Sequence = 0;
    bool m_Stopping = false;
    std::thread m_Thread;
};
