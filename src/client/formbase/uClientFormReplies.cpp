/*
 * Delivers server messages to forms by class name, first through the live client forms, then
 * through the top-level windows that the registry finds. A form takes a message only if it also
 * implements IServerReplyReceiver. ToFirstForm stops at the first receiver, while ToEveryForm goes
 * on and counts them.
 */
#include "uClientFormReplies.h"

#include <QWidget>
#include <algorithm>

#include "uClientBaseForm.h"
#include "uClientFormRegistry.h"

bool TClientFormReplyRouter::ToFirstForm(const QString& className, const MemNode* message) {
    for (TClientBaseForm* form : TClientBaseForm::LiveForms()) {
        if (form->FormClassName() != className) continue;
        // A form of the right class without the receiver interface is passed over, and the search
        // goes on to the next.
        if (auto* receiver = dynamic_cast<IServerReplyReceiver*>(form)) {
            receiver->ReceiveServerData(message);
            return true;
        }
    }
    // Dialogs are no client forms: the first open window of the class then.
    for (QWidget* form : TClientFormRegistry::OpenForms(className, nullptr)) {
        if (auto* receiver = dynamic_cast<IServerReplyReceiver*>(form)) {
            receiver->ReceiveServerData(message);
            return true;
        }
    }
    return false;
}

int TClientFormReplyRouter::ToEveryForm(const QString& className, const MemNode* message) {
    int reached = 0;
    std::vector<QWidget*> reachedForms;
    for (TClientBaseForm* form : TClientBaseForm::LiveForms()) {
        if (form->FormClassName() != className) continue;
        if (auto* receiver = dynamic_cast<IServerReplyReceiver*>(form)) {
            receiver->ReceiveServerData(message);
            reachedForms.push_back(form);
            ++reached;
        }
    }
    // Dialogs are no client forms: the open windows of the class too.
    for (QWidget* form : TClientFormRegistry::OpenForms(className, nullptr)) {
        // A client form that is a top-level window turns up in both searches and would get the
        // message twice. Two such forms and one dialog give 3, not 5.
        if (std::find(reachedForms.begin(), reachedForms.end(), form) != reachedForms.end()) continue;
        if (auto* receiver = dynamic_cast<IServerReplyReceiver*>(form)) {
            receiver->ReceiveServerData(message);
            ++reached;
        }
    }
    return reached;
}

// Searches client forms only, not dialogs. The pointer is the form itself, so it is valid only
// while that form lives.
IReportRequestReceiver* TClientFormReplyRouter::FirstReportReceiver(const QString& className) {
    for (TClientBaseForm* form : TClientBaseForm::LiveForms()) {
        if (form->FormClassName() != className) continue;
        if (auto* receiver = dynamic_cast<IReportRequestReceiver*>(form)) return receiver;
    }
    return nullptr;
}
