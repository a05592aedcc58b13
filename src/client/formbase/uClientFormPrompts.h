#pragma once
// The core's boxes through the message-box service (no owner: on top of
// every window) and its waits through the main thread's bounded wait.
#include "uClientPrompts.h"

class TClientFormPrompts : public IClientPrompts {
public:
    void ShowWarning(const QString& caption, const QString& text) override;
    bool WaitFor(const std::function<bool()>& done, int rounds, int sleepMs) override;
};
