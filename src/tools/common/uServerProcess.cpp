/*
 * Finds, starts and stops the processes that run one program file. No pid is remembered between
 * calls: the running check and the stop look the processes up anew by path, so a server started by
 * someone else is covered too. Starting goes through the command runner and reports only whether
 * the launch worked.
 */
#include "uServerProcess.h"

#include <string>

#include "uCommandRunner.h"
#include "uLog.h"
#include "uProcesses.h"

namespace {

std::string ServerPidList(const std::vector<pid_t>& pids) {
    std::string text;
    for (pid_t pid : pids) text += (text.empty() ? "" : " ") + std::to_string(pid);
    return text;
}

}  // namespace

TServerProcess::TServerProcess(std::string programPath, ICommandRunner& runner,
                               std::chrono::milliseconds stopGrace)
    : m_ProgramPath(std::move(programPath)), m_Runner(runner), m_StopGrace(stopGrace) {}

bool TServerProcess::IsRunning() {
    return !FindProcesses(m_ProgramPath).empty();
}

bool TServerProcess::Start() {
    TCommand command;
    command.Program = m_ProgramPath;
    // Keeps everything up to the last slash: "/opt/kv/CMX730T_Server" gives "/opt/kv/". Without a
    // slash, npos + 1 wraps to 0 and the folder is empty.
    command.WorkingFolder = m_ProgramPath.substr(0, m_ProgramPath.find_last_of('/') + 1);
    const TCommandResult result = m_Runner.StartDetached(command);
    if (!result.Started) {
        KV_LOG_ERROR("TServerProcess::Start", "%s could not be started: %s", m_ProgramPath.c_str(),
                     result.Error.c_str());
        return false;
    }
    KV_LOG_INFO("TServerProcess::Start", "%s started, pid %d", m_ProgramPath.c_str(),
                static_cast<int>(result.Pid));
    return true;
}

bool TServerProcess::Stop() {
    const std::vector<pid_t> pids = FindProcesses(m_ProgramPath);
    // Nothing to stop counts as success, so callers need not ask IsRunning() first.
    if (pids.empty()) return true;
    KV_LOG_INFO("TServerProcess::Stop", "SIGTERM to %s (pid %s), SIGKILL after %lld ms",
                m_ProgramPath.c_str(), ServerPidList(pids).c_str(),
                static_cast<long long>(m_StopGrace.count()));
    // Only the processes found above are signalled, which is why the end of the method searches
    // again.
    const std::vector<pid_t> survivors = StopProcesses(pids, m_StopGrace);
    if (!survivors.empty()) {
        KV_LOG_ERROR("TServerProcess::Stop", "%s still runs after SIGKILL (pid %s)", m_ProgramPath.c_str(),
                     ServerPidList(survivors).c_str());
        return false;
    }
    // A server started meanwhile from the same file would still count.
    return !IsRunning();
}
