#pragma once
// A command runner that records every command instead of (or before) running
// it. The optional action plays the command's part (writes an answer file,
// reports a failure); without one every command succeeds at once.
#include <functional>
#include <mutex>
#include <vector>

#include "uCommandRunner.h"

struct TRecordedCommand {
    TCommand Command;
    bool Detached = false;
};

class TRecordingCommandRunner : public ICommandRunner {
public:
    using TAction = std::function<TCommandResult(const TCommand&, bool detached)>;

    explicit TRecordingCommandRunner(TAction action = {}) : m_Action(std::move(action)) {}

    TCommandResult Run(const TCommand& command) override { return Record(command, false); }
    TCommandResult StartDetached(const TCommand& command) override { return Record(command, true); }

    std::vector<TRecordedCommand> Commands() const {
        std::lock_guard lock(m_Mutex);
        return m_Commands;
    }

private:
    TCommandResult Record(const TCommand& command, bool detached) {
        {
            std::lock_guard lock(m_Mutex);
            m_Commands.push_back({command, detached});
        }
        if (m_Action) return m_Action(command, detached);
        TCommandResult ok;
        ok.Started = true;
        ok.ExitCode = 0;
        return ok;
    }

    TAction m_Action;
    mutable std::mutex m_Mutex;
    std::vector<TRecordedCommand> m_Commands;
};
