/*
 * Decides on each timer tick whether the server is due for its restart and carries it out. The
 * tick passes three gates in turn (time since the last restart, Data folder, hour) before the
 * server is stopped and started. m_LastRestart links the ticks: it moves only when the server is
 * seen running again, so a failed attempt stays due.
 */
#include "uNightwatch.h"

#include <filesystem>
#include <thread>

#include "uLog.h"
#include "uServerProcess.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kNightwatchTag = "Nightwatch";
constexpr qint64 kRestartSpanMs = 24LL * 3600 * 1000;
}  // namespace

// Now() reads m_Options, so that member must stay declared before m_LastRestart. Counting from
// program start means the first restart is more than 24 hours away.
TNightwatch::TNightwatch(TNightwatchOptions options, IServerControl& server)
    : m_Options(std::move(options)), m_Server(server), m_LastRestart(Now()) {}

QDateTime TNightwatch::Now() const {
    return m_Options.Now ? m_Options.Now() : QDateTime::currentDateTime();
}

bool TNightwatch::DataFolderBusy() const {
    std::error_code ec;
    const fs::path data = fs::path(m_Options.Folder) / "Data";
    if (!fs::is_directory(data, ec)) return false;
    // An iterator equal to the end means no entries; one file or subfolder is enough to count as
    // busy.
    return fs::directory_iterator(data, ec) != fs::directory_iterator();
}

bool TNightwatch::InRestartHours(const QDateTime& now) {
    const int hour = now.time().hour();
    // Whole hours are compared, so 02:00 and 06:59 are inside, 01:59 and 07:00 outside.
    return hour >= 2 && hour <= 6;
}

bool TNightwatch::Timer1Timer() {
    const QDateTime now = Now();
    // Exactly 24 hours is not enough. Started on Monday at 10:00, the restart falls due after
    // 10:00 on Tuesday and, with Data empty, happens at the first check from 02:00 on Wednesday.
    if (m_LastRestart.msecsTo(now) <= kRestartSpanMs) return false;
    if (DataFolderBusy()) {
        KV_LOG_DEBUG(kNightwatchTag, "restart due, but the Data folder is not empty");
        return false;
    }
    if (!InRestartHours(now)) return false;
    return RestartServerProcess();
}

bool TNightwatch::RestartServerProcess() {
    KV_LOG_INFO(kNightwatchTag, "nightly restart: stopping the server (last restart %s)",
                m_LastRestart.toString(Qt::ISODate).toUtf8().constData());
    if (!m_Server.Stop()) {
        KV_LOG_ERROR(
            kNightwatchTag,
            "the server still runs after SIGTERM and SIGKILL; not restarted, tried again at the next check");
        return false;
    }
    // The wait is skipped after the last try: the defaults of 10 tries and 3 s give at most 9
    // waits, 27 s, during which the calling thread is blocked.
    for (int attempt = 1; attempt <= m_Options.StartTries; ++attempt) {
        // Whether it runs is asked just below: a start that says no may still have left it running.
        (void)m_Server.Start();
        if (m_Server.IsRunning()) {
            m_LastRestart = Now();
            KV_LOG_INFO(kNightwatchTag, "the server runs again (start %d)", attempt);
            return true;
        }
        if (attempt < m_Options.StartTries) {
            if (m_Options.Sleep)
                m_Options.Sleep(m_Options.StartWait);
            else
                std::this_thread::sleep_for(m_Options.StartWait);
        }
    }
    KV_LOG_ERROR(kNightwatchTag, "the server was not seen after %d starts; tried again at the next check",
                 m_Options.StartTries);
    return false;
}
