#pragma once
// Server replies by form class name to the client forms open now (oldest
// first) and, for every form of a class, to the open dialogs of that class.
#include "uClientViews.h"

class TClientFormReplyRouter : public IServerReplyRouter {
public:
    bool ToFirstForm(const QString& className, const MemNode* message) override;
    int ToEveryForm(const QString& className, const MemNode* message) override;
    IReportRequestReceiver* FirstReportReceiver(const QString& className) override;
};
