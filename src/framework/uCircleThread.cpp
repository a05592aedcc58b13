/*
 * Calls a replaceable work function periodically on a worker thread and reports each completed
 * call to an optional process-wide watchdog. The worker holds m_Mutex except while it sleeps or
 * runs the work, so the work and the name can be changed at any time.
 */
#include "uCircleThread.h"

#include <exception>

#include "uLog.h"

namespace {

std::atomic<IThreadWatchdog*> g_ThreadWatchdog{nullptr};

}  // namespace

// The watchdog isn't owned, and replacing it doesn't wait for a call in progress, so the old one
// must outlive such calls.
void SetThreadWatchdog(IThreadWatchdog* watchdog) {
    g_ThreadWatchdog.store(watchdog);
}
IThreadWatchdog* GetThreadWatchdog() {
    return g_ThreadWatchdog.load();
}

TMyThread::TMyThread(uint8_t createFlags, int periodMs, int stepMs)
    : m_Period(periodMs > 0 ? periodMs : 1), m_Step(stepMs > 0 ? stepMs : 1) {
    // Every user starts the worker at once; there is nothing to resume a suspended one.
    m_Handle = std::thread([this] { ThreadEx(); });
}

TMyThread::~TMyThread() {
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Running = false;
    }
    m_Wake.notify_all();
    if (m_Handle.joinable()) m_Handle.join();
}

void TMyThread::SetOnExecute(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    OnExecute = std::move(work);
}

void TMyThread::SetName(const std::string& name) {
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Name = name;
    }
    // Registration happens only here, so the watchdog must be installed before threads are named.
    if (IThreadWatchdog* watchdog = g_ThreadWatchdog.load())
        watchdog->Register(name, m_Period);
    else
        KV_LOG_DEBUG("TMyThread::SetName", "%s: period %d ms, step %d ms", name.c_str(), m_Period, m_Step);
}

std::string TMyThread::GetName() const {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Name;
}

void TMyThread::ThreadEx() {
    TimeStamp clock;
    int64_t lastSlot = 0;
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (m_Running) {
        try {
            // With a period of 100 ms, slot 0 passes idle and the work first runs in slot 1. If it
            // ends at 355 ms, slot 3 runs at once and slot 2 is skipped, not made up.
            const int64_t slot = static_cast<int64_t>(clock.ElapsedMs() / m_Period);
            if (slot == lastSlot) {
                m_Wake.wait_for(lock, std::chrono::milliseconds(m_Step), [this] { return !m_Running; });
                continue;
            }
            lastSlot = slot;
            std::function<void()> work = OnExecute;
            const std::string name = m_Name;
            lock.unlock();
            try {
                if (work) work();
                if (IThreadWatchdog* watchdog = g_ThreadWatchdog.load()) watchdog->Heartbeat(name);
            } catch (...) {
                // The outer handler unlocks first, and unlocking a lock that isn't held would
                // itself throw.
                lock.lock();
                throw;
            }
            lock.lock();
        } catch (const std::exception& e) {
            const std::string name = m_Name;
            lock.unlock();
            KV_LOG_ERROR("TMyThread::ThreadEx", "%s:%s", name.c_str(), e.what());
            lock.lock();
        }
    }
}
