#pragma once
// What the core asks of the window side, which it cannot reach itself: a
// warning box through the message-box service.
//
// Thread contract: called on the main thread only.
#include <QString>

class IClientPrompts {
public:
    virtual ~IClientPrompts() = default;
    virtual void ShowWarning(const QString& caption, const QString& text) = 0;
};
