#pragma once
// What the core asks of the window side, which it cannot reach itself: a
// warning box through the message-box service, and the bounded wait of the
// main thread for a reply.
//
// Thread contract: called on the main thread only.
#include <QString>
#include <functional>

class IClientPrompts {
public:
    virtual ~IClientPrompts() = default;
    virtual void ShowWarning(const QString& caption, const QString& text) = 0;
    // Until done() answers true, at most rounds times process the pending
    // events and sleep sleepMs; the last answer of done().
    virtual bool WaitFor(const std::function<bool()>& done, int rounds, int sleepMs) = 0;
};
