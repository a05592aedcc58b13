#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "uCommonBaseForm.h"
#include "uPendingRequests.h"

class TClientConfig;
class TClientSession;
class TParamConfig;
class TSysUser;
class TSocketClient;

// The base of every client form: the program's shared objects. A form made
// with a client form as its owner takes the owner's server link, packet
// allocator and user; any other form has none of them.
//
// The live client forms are kept in creation order: a reply for "the first
// open form of a class" goes to the earliest one still alive.
class TClientBaseForm : public TCommonBaseForm {
    Q_OBJECT
public:
    explicit TClientBaseForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
    ~TClientBaseForm() override;

    // The creation handler of every client form (the most derived class's
    // constructor calls it last): translation, the configuration read again,
    // the logger switched by [System] LogActive, the owner's objects.
    void ClientBaseFormCreate();
    // The user's rights on the actions of the form's action lists whose Tag
    // is 0: an action the role has is enabled and visible, any other disabled
    // and hidden. Nothing while no user has logged in or the tables are missing.
    void ApplyUserRights();

    QWidget* Owner() const { return m_Owner; }
    // The engine the form was made under (its owner's, also while the form
    // is still being built); null without one.
    TClientSession* Session() const;

    // Waits for the server without blocking (see TPendingRequests): on the
    // dispatcher's table, or on one of the form's own without a session.
    // The wait ends without a call when the form goes.
    void AwaitServer(TPendingRequests::THeader header, int timeoutMs, int checkEveryMs,
                     TPendingRequests::TAnswered answered, TPendingRequests::TEnd end);

    // Where the forms made from now on take the multi-parameter settings
    // (the monitoring library's GetParamConfig); none leaves them null.
    static void SetParamConfigSource(TParamConfig* (*source)());

    // Client forms alive now, oldest first.
    static std::vector<TClientBaseForm*> LiveForms();
    // The oldest live form whose class is className; null when none.
    static TClientBaseForm* FirstOpenForm(const QString& className);
    template <class TForm>
    static TForm* FirstOpenForm() {
        for (TClientBaseForm* form : LiveForms())
            if (auto* found = qobject_cast<TForm*>(form)) return found;
        return nullptr;
    }

    TClientConfig* m_ClientConfig = nullptr;
    TParamConfig* m_ParamConfig = nullptr;
    TSysUser* m_SysUser = nullptr;
    TSocketClient* m_SocketClient = nullptr;

protected:
    TClientSession* m_ClientSession = nullptr;

private:
    QWidget* m_Owner;
    std::unique_ptr<TPendingRequests> m_OwnPending;
};
