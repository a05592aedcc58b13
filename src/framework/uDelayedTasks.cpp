/*
 * Runs posted work when it falls due, on one thread that sleeps until the earliest task's time or
 * a wake-up. Tasks wait in a map sorted by due time and then by posting number, so Loop just looks
 * at the first entry. The lock is released during a run, which lets a task post more work or call
 * Stop.
 */
#include "uDelayedTasks.h"

#include <exception>

#include "uLog.h"

TDelayedTasks::TDelayedTasks() : m_Thread([this] { Loop(); }) {}

TDelayedTasks::~TDelayedTasks() {
    Stop();
}

void TDelayedTasks::Post(int delayMs, std::function<void()> task) {
    PostAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs),
           std::move(task));
}

void TDelayedTasks::PostAt(std::chrono::steady_clock::time_point due, std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Stopping) return;
        // The sequence number makes each key unique; without it, emplace would discard a second
        // task with the same due time.
        m_Tasks.emplace(TKey{due, m_Sequence++}, std::move(task));
    }
    m_Wake.notify_one();
}

void TDelayedTasks::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Stopping = true;
        m_Tasks.clear();
    }
    m_Wake.notify_one();
    // A task that calls Stop cannot join its own thread; Loop ends once that task returns.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

int TDelayedTasks::Pending() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return static_cast<int>(m_Tasks.size());
}

void TDelayedTasks::Loop() {
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stopping) {
        if (m_Tasks.empty()) {
            m_Wake.wait(lock);
            continue;
        }
        auto first = m_Tasks.begin();
        if (first->first.first > std::chrono::steady_clock::now()) {
            // A newly posted task may be due earlier, so after waking the first entry is looked up
            // afresh.
            m_Wake.wait_until(lock, first->first.first);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        m_Tasks.erase(first);
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TDelayedTasks::Loop", "%s", e.what());
        } catch (...) {
            KV_LOG_ERROR("TDelayedTasks::Loop", "unknown error");
        }
        lock.lock();
    }
}
