/*
 * Runs the start chain as blocking steps on the calling thread and returns which of them were
 * reached. The script's own result is only logged; the decision to start the server rests on the
 * answer file that DatabaseRunning reads. The looks for the server's process follow in either
 * case, and the updater depends on them alone. With the default options, no answer file and no
 * server, the waits add up to 50 + 5 + 50 = 105 seconds.
 */
#include "uServerLauncher.h"

#include <filesystem>
#include <thread>

#include "uCommandRunner.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uServerProcess.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kLauncherTag = "ServerLauncher";
}

TServerLauncher::TServerLauncher(TLauncherOptions options, ICommandRunner& runner, IServerControl& server)
    : m_Options(std::move(options)), m_Runner(runner), m_Server(server) {}

void TServerLauncher::Sleep(std::chrono::milliseconds span) const {
    if (m_Options.Sleep)
        m_Options.Sleep(span);
    else
        std::this_thread::sleep_for(span);
}

void TServerLauncher::RunStatusScript() {
    const fs::path folder(m_Options.Folder);
    const fs::path script = folder / kStatusScriptName;
    if (!fs::exists(script)) return;
    TCommand command;
    command.Program = "/bin/sh";
    command.Arguments = {script.string()};
    command.WorkingFolder = folder.string();
    command.OutputFile = (folder / kStatusLogName).string();
    command.TimeLimit = m_Options.ScriptLimit;
    const TCommandResult result = m_Runner.Run(command);
    // Whatever the outcome, it is only logged, and the chain goes on to look at the answer file.
    if (!result.Started)
        KV_LOG_ERROR(kLauncherTag, "%s could not be run: %s", script.c_str(), result.Error.c_str());
    else if (result.TimedOut)
        KV_LOG_ERROR(kLauncherTag, "%s stopped at its time limit of %lld ms", script.c_str(),
                     static_cast<long long>(m_Options.ScriptLimit.count()));
    else if (!result.Succeeded())
        KV_LOG_WARN(kLauncherTag, "%s ended with %d %s", script.c_str(), result.ExitCode,
                    result.Error.c_str());
    else
        KV_LOG_INFO(kLauncherTag, "%s ran", script.c_str());
}

bool TServerLauncher::DatabaseRunning() const {
    TIniFile answer((fs::path(m_Options.Folder) / kStatusAnswerName).string());
    const std::string status = answer.ReadString("mysqlStatus", "status", "STOPPED");
    KV_LOG_INFO(kLauncherTag, "database status: %s", status.c_str());
    return status == "RUNNING";
}

bool TServerLauncher::StartRefresher() {
    // Folding the ".." is done on the text alone: a folder of /srv/Server/ gives
    // /srv/Client/Refresher, and its parent /srv/Client becomes the working folder.
    const fs::path refresher = (fs::path(m_Options.Folder) / kRefresherPath).lexically_normal();
    TCommand command;
    command.Program = refresher.string();
    command.WorkingFolder = refresher.parent_path().string();
    const TCommandResult result = m_Runner.StartDetached(command);
    if (!result.Started) {
        KV_LOG_ERROR(kLauncherTag, "%s could not be started: %s", refresher.c_str(), result.Error.c_str());
        return false;
    }
    KV_LOG_INFO(kLauncherTag, "%s started, pid %d", refresher.c_str(), static_cast<int>(result.Pid));
    return true;
}

TLauncherResult TServerLauncher::StartServerChain() {
    TLauncherResult result;
    const fs::path answer = fs::path(m_Options.Folder) / kStatusAnswerName;
    RunStatusScript();
    for (int round = 0; round < m_Options.Rounds; ++round) {
        // Without an answer file the round only waits; the script is run again only after an
        // answer other than RUNNING.
        if (!fs::exists(answer)) {
            Sleep(m_Options.RoundWait);
            continue;
        }
        if (DatabaseRunning()) {
            result.DatabaseRunning = true;
            break;
        }
        Sleep(m_Options.RoundWait);
        RunStatusScript();
    }
    // Taken after a RUNNING answer as well as after the last failed round, before the server is
    // looked at.
    Sleep(m_Options.PauseAfterRounds);
    if (!result.DatabaseRunning) {
        KV_LOG_WARN(kLauncherTag, "the database did not report RUNNING; the server is not started");
    } else if (m_Server.IsRunning()) {
        // A second server of this folder would end at once on its lock.
        KV_LOG_INFO(kLauncherTag, "the server already runs");
    } else {
        result.ServerStarted = m_Server.Start();
    }
    // The looks also run when nothing was started above, so a server that already runs gets its
    // updater even if the database did not report RUNNING.
    for (int look = 0; look < m_Options.Looks; ++look) {
        if (m_Server.IsRunning()) {
            result.ServerSeen = true;
            Sleep(m_Options.RefresherPause);
            result.RefresherStarted = StartRefresher();
            return result;
        }
        Sleep(m_Options.LookWait);
    }
    KV_LOG_WARN(kLauncherTag, "no server running after %d looks; the updater is not started",
                m_Options.Looks);
    return result;
}
