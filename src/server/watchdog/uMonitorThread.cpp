/*
 * Watches over the server from a thread of its own: each pass checks the reboot rule, looks after
 * the separate service keeper and reports the registered threads to it. Both sides meet in a
 * heartbeat block, where the keeper's counter is read and the server's record is written. A block
 * that stays missing or a counter that stands still leads to the keeper being started. m_Registry
 * guards the thread table, m_PassLock the pass state and m_WakeLock starting and stopping.
 */
#include "uMonitorThread.h"

#include <ctime>
#include <exception>
#include <sstream>

#include "uLog.h"

namespace {

const char* const kWatchdogTag = "TMonitorThread";

// Steady time does not jump when the wall clock is set, so differences between ticks stay
// meaningful.
std::int64_t WatchdogSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Time since boot including suspend: no wrap after 49.7 days.
std::int64_t WatchdogBootUptimeMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

// Splits at white space and knows no quotes: "shutdown -r +1" gives the program shutdown with two
// arguments, but a path with a space would fall apart. Blank text leaves Program empty, which
// RunCommand and RebootSystem take as nothing to do.
TCommand WatchdogCommandFromText(const std::string& text, std::chrono::milliseconds timeLimit) {
    TCommand command;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (command.Program.empty())
            command.Program = word;
        else
            command.Arguments.push_back(word);
    }
    command.TimeLimit = timeLimit;
    return command;
}

TMonitorThread::TMonitorThread(TMonitorThreadOptions options) : m_Options(std::move(options)) {
    if (!m_Options.Now) m_Options.Now = [] { return QDateTime::currentDateTime(); };
    if (!m_Options.UptimeMs) m_Options.UptimeMs = WatchdogBootUptimeMs;
}

TMonitorThread::~TMonitorThread() {
    Stop();
}

// Does nothing while a thread runs or an ended one has not been joined, since assigning over a
// joinable std::thread would end the process.
void TMonitorThread::Start() {
    std::lock_guard lock(m_WakeLock);
    if (m_Running || m_Thread.joinable()) return;
    m_Running = true;
    m_Thread = std::thread([this] { Run(); });
}

void TMonitorThread::Stop() {
    {
        // The flag changes under the lock so that Run cannot miss the notification between testing
        // it and falling asleep.
        std::lock_guard lock(m_WakeLock);
        m_Running = false;
    }
    m_Wake.notify_all();
    // Joined without the lock, which Run needs to wake up and leave. A pass under way is finished
    // first. The monitor thread itself skips the join, as it would wait for itself.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

void TMonitorThread::Run() {
    std::chrono::milliseconds pause = m_Options.FirstPause;
    for (;;) {
        {
            std::unique_lock lock(m_WakeLock);
            if (m_Wake.wait_for(lock, pause, [this] { return !m_Running; })) return;
        }
        // Pass can ask for a longer pause, but never gets one below kPassPause.
        pause = std::max(Pass(), kPassPause);
    }
}

void TMonitorThread::Register(const std::string& name, int intervalMs) {
    // A name already registered keeps its counter, interval and tick.
    std::lock_guard lock(m_Registry);
    m_Threads.try_emplace(name, StruThreadInfo{0, intervalMs, WatchdogSteadyMs()});
}

void TMonitorThread::Heartbeat(const std::string& name) {
    std::lock_guard lock(m_Registry);
    const auto it = m_Threads.find(name);
    if (it == m_Threads.end()) return;
    ++it->second.counter;
    const std::int64_t now = WatchdogSteadyMs();
    // The counter moves at each beat, the tick only after 3000 ms: beats at 0, 1000, 2000 and 3000
    // ms leave it at 0 until the last one. Unregistered names are ignored above.
    if (now - it->second.tick >= 3000) it->second.tick = now;
}

std::map<std::string, StruThreadInfo> TMonitorThread::Threads() const {
    std::lock_guard lock(m_Registry);
    return m_Threads;
}

void TMonitorThread::Complain(const char* name, const std::string& value) {
    // One warning for each setting name; without this a bad value would be logged at every pass.
    if (!m_Complained.insert(name).second) return;
    KV_LOG_WARN(kWatchdogTag, "startup_config %s is no number or time (\"%s\"): its rule is off", name,
                value.c_str());
}

// The start time, the startup_config row and the schedule, once the server can give them.
bool TMonitorThread::FirstCheck() {
    IWatchdogHost* host = m_Options.Host;
    if (!host || !host->WatchdogReady()) return false;
    // Done once, when the host first reports ready, so m_StartTime is that moment. If a step
    // throws, the flag stays set and the next check tries again.
    if (m_FirstCheck) {
        m_StartTime = m_Options.Now();
        host->SaveStartupTime(m_StartTime);
        host->LoadRestartSettings();
        m_FirstCheck = false;
    }
    return true;
}

// Uses the host without a null test, so FirstCheck must have returned true before.
TRestartFacts TMonitorThread::Facts(const QDateTime& now) {
    TRestartFacts f;
    f.Now = now;
    f.StartTime = m_StartTime;
    f.UptimeMs = m_Options.UptimeMs();
    f.BedsOnLine = m_Options.Host->BedsOnLine();
    return f;
}

// Pass calls this while it holds m_PassLock, so that lock must be one its owner can take again.
bool TMonitorThread::IsRebootDue() {
    std::lock_guard lock(m_PassLock);
    if (!FirstCheck()) return false;
    return RebootRuleHolds(m_Options.Host->RestartSettings(), Facts(m_Options.Now()),
                           [this](const char* n, const std::string& v) { Complain(n, v); });
}

bool TMonitorThread::IsRestartDue() {
    std::lock_guard lock(m_PassLock);
    if (!FirstCheck()) return false;
    return RestartRuleHolds(m_Options.Host->RestartSettings(), Facts(m_Options.Now()),
                            [this](const char* n, const std::string& v) { Complain(n, v); });
}

// Without a runner or a program it returns at once and leaves the caller's result untouched.
void TMonitorThread::RunCommand(const TCommand& command, const char* what, TCommandResult* result) {
    if (!m_Options.Runner || command.Program.empty()) return;
    const TCommandResult r = m_Options.Runner->Run(command);
    if (r.Succeeded())
        KV_LOG_INFO(kWatchdogTag, "%s: %s", what, DescribeCommand(command).c_str());
    else
        KV_LOG_WARN(kWatchdogTag, "%s failed: %s: exit %d %s %s", what, DescribeCommand(command).c_str(),
                    r.ExitCode, r.Error.c_str(), r.ErrorOutput.c_str());
    if (result) *result = r;
}

void TMonitorThread::StartWatchService() {
    std::lock_guard lock(m_PassLock);
    // Until the schedule is read the operator's choice is unknown: start nothing.
    IWatchdogHost* host = m_Options.Host;
    long autostart = 0;
    if (m_FirstCheck || !host ||
        !RestartNumber("AutostartMoitor", host->RestartSettings().AutostartMoitor, autostart,
                       [this](const char* n, const std::string& v) { Complain(n, v); }) ||
        autostart == 0)
        return;
    // Only the passes that start it are logged: without autostart a missing keeper is the set state.
    KV_LOG_WARN(kWatchdogTag, "service keeper not alive (%s): starting it",
                m_Block.IsOpen() ? "its counter stands" : "no heartbeat block");
    // Closed so that the next pass opens the block afresh instead of reading on in the one whose
    // counter stood.
    m_Block.Close();
    TCommandResult check;
    RunCommand(m_Options.Commands.KeeperCheck, "keeper check", &check);
    // Install runs only when the check fails; the start follows in either case.
    if (!check.Succeeded()) RunCommand(m_Options.Commands.KeeperInstall, "keeper install");
    RunCommand(m_Options.Commands.KeeperStart, "keeper start");
}

void TMonitorThread::RebootSystem() {
    std::lock_guard lock(m_PassLock);
    // Once a run: a repeated "shutdown -r +1" would move the reboot on and on.
    if (m_RebootStarted || !m_Options.Runner || m_Options.Commands.Reboot.Program.empty()) return;
    // Set before the launch, so a reboot command that fails to start is not tried again.
    m_RebootStarted = true;
    const TCommandResult r = m_Options.Runner->StartDetached(m_Options.Commands.Reboot);
    if (r.Started)
        KV_LOG_WARN(kWatchdogTag, "scheduled reboot: %s", DescribeCommand(m_Options.Commands.Reboot).c_str());
    else
        KV_LOG_ERROR(kWatchdogTag, "scheduled reboot cannot start: %s: %s",
                     DescribeCommand(m_Options.Commands.Reboot).c_str(), r.Error.c_str());
}

// Only saves the samples; the restart itself is announced by Pass through kRecordRestartDue.
void TMonitorThread::PrepareRestart() {
    if (IWatchdogHost* host = m_Options.Host; host && host->WatchdogReady()) {
        KV_LOG_WARN(kWatchdogTag, "scheduled restart of the server: saving the unsaved samples");
        host->SaveUnsavedSamples();
    }
}

std::chrono::milliseconds TMonitorThread::Pass() {
    std::lock_guard lock(m_PassLock);
    try {
        // Comes before the block is looked at, so a due reboot does not depend on the keeper being
        // alive.
        if (IsRebootDue()) RebootSystem();
        if (!m_Block.IsOpen() && !m_Block.Open(m_Options.BlockName))
            KV_LOG_DEBUG(kWatchdogTag, "no heartbeat block: %s", m_Block.Failure().c_str());
        // Passes without a block count up to kStartAfterPasses, and the pass after that starts the
        // keeper and begins counting anew.
        if (m_FailCount >= kStartAfterPasses) {
            StartWatchService();
            m_FailCount = 0;
            return kStartPause;
        }
        if (!m_Block.IsOpen()) {
            ++m_FailCount;
            return kPassPause;
        }
        m_FailCount = 0;
        const std::uint32_t counter = m_Block.ReadCounter();
        // Counts unchanged readings in a row: after a different value, 7, 7, 7, 8 give 0, 1, 2, 0.
        m_StallCount = counter == m_LastCounter ? m_StallCount + 1 : 0;
        m_LastCounter = counter;
        if (m_StallCount >= kStartAfterPasses) {
            StartWatchService();
            return kPassPause;
        }
        if (!m_RestartDone && IsRestartDue()) {
            // Set before the samples are saved, so they are saved once even if that throws. It is
            // not reset here, so later records carry the restart mark too.
            m_RestartDone = true;
            PrepareRestart();
        }
        const std::vector<std::uint8_t> record =
            BuildWatchdogRecord(Threads(), m_RestartDone ? kRecordRestartDue : 0);
        if (!m_Block.WriteRecord(record) && !m_SmallBlockWarned) {
            m_SmallBlockWarned = true;
            KV_LOG_WARN(kWatchdogTag,
                        "heartbeat block of %zu bytes cannot hold the record of %zu: not written",
                        m_Block.Size(), record.size() + 4);
        }
    } catch (const std::exception& e) {
        // A failure ends this pass only; an exception leaving the thread would end the whole
        // server.
        KV_LOG_ERROR(kWatchdogTag, "pass: %s", e.what());
    }
    return kPassPause;
}
