#pragma once
// The central server of one folder as the tools see it: whether it runs,
// starting it, stopping it. Matched on the full path of the program file, so
// another installation's server (or a test's) never counts.
#include <chrono>
#include <string>

class ICommandRunner;

class IServerControl {
public:
    virtual ~IServerControl() = default;
    virtual bool IsRunning() = 0;
    // Starts the server without arguments in its folder, detached; false when
    // it could not be started.
    [[nodiscard]] virtual bool Start() = 0;
    // SIGTERM to every server of the folder (it saves what it holds), SIGKILL
    // to those still running after the grace; true when none runs afterwards.
    [[nodiscard]] virtual bool Stop() = 0;
};

inline constexpr const char* kServerProgramName = "CMX730T_Server";

class TServerProcess : public IServerControl {
public:
    TServerProcess(std::string programPath, ICommandRunner& runner,
                   std::chrono::milliseconds stopGrace = std::chrono::seconds(30));

    bool IsRunning() override;
    [[nodiscard]] bool Start() override;
    [[nodiscard]] bool Stop() override;

    const std::string& ProgramPath() const { return m_ProgramPath; }

private:
    std::string m_ProgramPath;
    ICommandRunner& m_Runner;
    std::chrono::milliseconds m_StopGrace;
};
