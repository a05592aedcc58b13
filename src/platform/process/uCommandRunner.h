#pragma once
// Outside programs (status scripts, the server, service and reboot commands)
// run through this interface, so tests can put a recording fake in its
// place. A command is a program and its argument list, never a shell string:
// no path or setting can turn into extra commands.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct TCommand {
    std::string Program;  // a full path, or a name looked up in PATH
    std::vector<std::string> Arguments;
    std::string WorkingFolder;  // empty: the caller's
    std::string OutputFile;     // standard output goes there (truncated first); empty: discarded
    // Run only: how long the command may take before it is stopped, and how
    // long it then has after SIGTERM before SIGKILL.
    std::chrono::milliseconds TimeLimit{std::chrono::seconds(60)};
    std::chrono::milliseconds StopGrace{std::chrono::seconds(5)};
};

struct TCommandResult {
    bool Started = false;
    bool TimedOut = false;  // overran its time limit and was stopped
    bool Crashed = false;   // ended by a signal
    int ExitCode = -1;
    pid_t Pid = 0;            // StartDetached: the started process
    std::string Error;        // why it did not start or end normally
    std::string ErrorOutput;  // the end of its standard error (Run only)

    bool Succeeded() const { return Started && !TimedOut && !Crashed && ExitCode == 0; }
};

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // Runs the command and waits for it, at most its time limit; an
    // overrunning command and the processes it started are stopped.
    virtual TCommandResult Run(const TCommand& command) = 0;
    // Starts the command and returns at once; it outlives the caller.
    virtual TCommandResult StartDetached(const TCommand& command) = 0;
};

// The real runner on QProcess.
class TProcessRunner : public ICommandRunner {
public:
    TCommandResult Run(const TCommand& command) override;
    TCommandResult StartDetached(const TCommand& command) override;
};

// A short description of a command for logs: program and arguments.
std::string DescribeCommand(const TCommand& command);
