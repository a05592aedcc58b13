#pragma once
// Threads: a TMyThread's work runs on its own thread, never under m_Mutex;
// the owner's thread sets the work and the name and destroys it, which waits
// for a run in progress. The process watchdog pointer is atomic.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The thread watchdog as the periodic workers see it: each named worker is
// registered with its period and beats after every run.
class IThreadWatchdog {
public:
    virtual ~IThreadWatchdog() = default;
    virtual void Register(const std::string& name, int intervalMs) = 0;
    virtual void Heartbeat(const std::string& name) = 0;
};

// The process's watchdog; null (the default) logs registrations and ignores beats.
void SetThreadWatchdog(IThreadWatchdog* watchdog);
IThreadWatchdog* GetThreadWatchdog();

// Monotonic stopwatch with microsecond resolution.
class TimeStamp {
public:
    TimeStamp() { Reset(); }
    void Reset() { m_Start = std::chrono::steady_clock::now(); }
    int64_t ElapsedUs() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                     m_Start)
            .count();
    }
    double ElapsedMs() const { return static_cast<double>(ElapsedUs()) * 0.001; }

private:
    std::chrono::steady_clock::time_point m_Start;
};

// Runs one piece of work at most once in every period slot on a thread of its
// own; the first run comes one period after the start. std::exception from the
// work is logged and the loop goes on.
class TMyThread {
public:
    TMyThread(uint8_t createFlags, int periodMs, int stepMs);
    // Stops at once (a sleeping worker is woken); waits for a run in progress.
    ~TMyThread();
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    // The work; set by the owner right after construction.
    void SetOnExecute(std::function<void()> work);
    // Stores the name and registers it with the watchdog with the period as interval.
    void SetName(const std::string& name);
    std::string GetName() const;

    int GetPeriod() const { return m_Period; }
    int GetStep() const { return m_Step; }

private:
    void ThreadEx();

    mutable std::mutex m_Mutex;  // guards OnExecute, m_Name and the wake-up
    std::condition_variable m_Wake;
    std::function<void()> OnExecute;
    int m_Period;
    int m_Step;
    std::string m_Name;
    bool m_Running = true;
    std::thread m_Handle;
};
