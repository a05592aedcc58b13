/*
 * Runs outside programs through QProcess, either waiting for the end under a time limit or
 * starting them detached. Both ways share one preparation step for program, arguments, folder and
 * redirections; Run adds a process group and a staged stop, and reads back standard error. A
 * failed start or a timeout is reported in the result, not thrown.
 */
#include "uCommandRunner.h"

#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

namespace {

constexpr qsizetype kErrorOutputKept = 4096;

void RunnerPrepare(QProcess& process, const TCommand& command) {
    process.setProgram(QString::fromStdString(command.Program));
    QStringList arguments;
    for (const auto& a : command.Arguments) arguments << QString::fromStdString(a);
    process.setArguments(arguments);
    if (!command.WorkingFolder.empty())
        process.setWorkingDirectory(QString::fromStdString(command.WorkingFolder));
    // A command that reads its input sees the end of file at once instead of waiting for someone
    // to type.
    process.setStandardInputFile(QProcess::nullDevice());
    if (command.OutputFile.empty())
        process.setStandardOutputFile(QProcess::nullDevice());
    else
        process.setStandardOutputFile(QString::fromStdString(command.OutputFile), QIODevice::Truncate);
}

// True when the process finished within the limit.
bool RunnerWait(QProcess& process, std::chrono::milliseconds limit) {
    // QProcess takes an int: a limit of 30 days, 2592000000 ms, is cut to 2147483647 ms, not
    // wrapped to a negative number.
    const int ms = limit.count() > INT32_MAX ? INT32_MAX : static_cast<int>(limit.count());
    // The state is checked first because waitForFinished also returns false for a process that has
    // already ended.
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

}  // namespace

TCommandResult TProcessRunner::Run(const TCommand& command) {
    TCommandResult result;
    QProcess process;
    RunnerPrepare(process, command);
    // A group of its own: at the time limit the whole group is stopped, with
    // any program the command started in turn.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(30000)) {
        result.Error = process.errorString().toStdString();
        return result;
    }
    result.Started = true;
    // Noted while the process runs, since QProcess gives 0 once it has ended. It is also the group
    // id, so kill with -Pid reaches the whole group.
    result.Pid = static_cast<pid_t>(process.processId());
    if (!RunnerWait(process, command.TimeLimit)) {
        result.TimedOut = true;
        result.Error = "time limit of " + std::to_string(command.TimeLimit.count()) + " ms reached";
        ::kill(-result.Pid, SIGTERM);
        if (!RunnerWait(process, command.StopGrace)) {
            ::kill(-result.Pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait has no limit; it also collects the
            // ended child.
            process.waitForFinished(-1);
        }
    }
    const QByteArray err = process.readAllStandardError();
    result.ErrorOutput = err.right(kErrorOutputKept).toStdString();
    // After a timeout ExitCode stays -1 and Crashed stays false, even though a signal ended the
    // command: TimedOut alone tells the cause.
    if (!result.TimedOut) {
        result.Crashed = process.exitStatus() == QProcess::CrashExit;
        result.ExitCode = process.exitCode();
        if (result.Crashed) result.Error = "ended by a signal";
    }
    return result;
}

TCommandResult TProcessRunner::StartDetached(const TCommand& command) {
    TCommandResult result;
    QProcess process;
    RunnerPrepare(process, command);
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    result.Started = process.startDetached(&pid);
    if (!result.Started) {
        result.Error = process.errorString().toStdString();
        return result;
    }
    result.Pid = static_cast<pid_t>(pid);
    // Makes Succeeded() true for a command that was started; how it ends later is not known here.
    result.ExitCode = 0;
    return result;
}

// For reading, not for running: quotes inside an argument are not escaped.
std::string DescribeCommand(const TCommand& command) {
    std::string text = command.Program;
    for (const auto& a : command.Arguments) text += " \"" + a + "\"";
    return text;
}
