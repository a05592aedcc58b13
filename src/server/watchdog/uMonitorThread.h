#pragma once
// The server's thread watchdog. Named workers register and beat; about once
// a second its own thread publishes every name with its counter in the
// block the service keeper reads, starts the keeper when the keeper's
// counter stops or the block is missing, flags a due restart of the server
// (after saving the unsaved samples) and starts a due reboot of the computer.
//
// Threads: the workers register and beat from their own threads under
// m_Registry; the watchdog thread runs the passes, and the engine asks
// whether a restart or reboot is due. m_PassLock guards the pass state and
// is re-entered when a pass calls the due checks and the commands; a pass
// takes m_Registry under it (to read the names), never the other way round.
#include <QDateTime>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "uCircleThread.h"
#include "uCommandRunner.h"
#include "uRestartSettings.h"
#include "uWatchdogBlock.h"

// What the watchdog needs of the server. Called on the watchdog's thread.
class IWatchdogHost {
public:
    virtual ~IWatchdogHost() = default;
    // The server is assembled and its data module is there.
    virtual bool WatchdogReady() = 0;
    virtual void SaveStartupTime(const QDateTime& time) = 0;
    virtual void LoadRestartSettings() = 0;
    virtual TRestartSettings RestartSettings() = 0;
    virtual int BedsOnLine() = 0;
    virtual void SaveUnsavedSamples() = 0;
};

struct TWatchdogCommands {
    TCommand KeeperCheck;    // succeeds when the keeper is installed
    TCommand KeeperInstall;  // empty program: nothing to install
    TCommand KeeperStart;
    TCommand Reboot;
};

// A command line of a setting split at blanks: the program and its
// arguments, never given to a shell.
TCommand WatchdogCommandFromText(const std::string& text, std::chrono::milliseconds timeLimit);

struct TMonitorThreadOptions {
    std::string BlockName = "/MyShareMemName";
    IWatchdogHost* Host = nullptr;
    ICommandRunner* Runner = nullptr;
    TWatchdogCommands Commands;
    std::function<QDateTime()> Now;               // default: the local time
    std::function<std::int64_t()> UptimeMs;       // default: CLOCK_BOOTTIME
    std::chrono::milliseconds FirstPause{10000};  // before the first pass
};

class TMonitorThread : public IThreadWatchdog {
public:
    static constexpr int kStartAfterPasses = 11;
    static constexpr std::chrono::milliseconds kPassPause{1000};
    static constexpr std::chrono::milliseconds kStartPause{5000};

    explicit TMonitorThread(TMonitorThreadOptions options);
    ~TMonitorThread() override;  // stops and joins
    TMonitorThread(const TMonitorThread&) = delete;
    TMonitorThread& operator=(const TMonitorThread&) = delete;

    void Start();
    void Stop();

    // IThreadWatchdog
    void Register(const std::string& name, int intervalMs) override;
    void Heartbeat(const std::string& name) override;

    bool IsRebootDue();
    bool IsRestartDue();
    void StartWatchService();
    void RebootSystem();
    void PrepareRestart();

    // One pass of the watchdog's loop; returns the pause before the next.
    std::chrono::milliseconds Pass();

    std::map<std::string, StruThreadInfo> Threads() const;

private:
    void Run();
    bool FirstCheck();
    TRestartFacts Facts(const QDateTime& now);
    void Complain(const char* name, const std::string& value);
    void RunCommand(const TCommand& command, const char* what, TCommandResult* result = nullptr);

    TMonitorThreadOptions m_Options;
    mutable std::mutex m_Registry;  // guards m_Threads
    std::map<std::string, StruThreadInfo> m_Threads;

    // Watchdog thread state (Pass and what it calls).
    std::recursive_mutex m_PassLock;
    TWatchdogBlock m_Block;
    std::uint32_t m_LastCounter = 0;
    int m_StallCount = 0;
    int m_FailCount = 0;
    bool m_RestartDone = false;
    bool m_RebootStarted = false;
    bool m_FirstCheck = true;
    bool m_SmallBlockWarned = false;
    QDateTime m_StartTime;
    std::set<std::string> m_Complained;

    std::mutex m_WakeLock;
    std::condition_variable m_Wake;
    bool m_Running = false;
    std::thread m_Thread;
};
