#pragma once
// The core's boxes through the message-box service (no owner: on top of
// every window).
#include "uClientPrompts.h"

class TClientFormPrompts : public IClientPrompts {
public:
    void ShowWarning(const QString& caption, const QString& text) override;
};
