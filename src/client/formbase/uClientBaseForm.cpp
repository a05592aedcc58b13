/*
 * Gives client forms their shared objects and keeps the list through which they are found. The
 * constructor enters a form in that list and the destructor takes it out. ClientBaseFormCreate
 * loads the configuration, copies the owner's pointers and applies the user's rights. The copies
 * are taken once, so an owner needs its own pointers set before a form is made under it; Session
 * can still ask up the owner chain.
 */
#include "uClientBaseForm.h"

#include <algorithm>
#include <map>
#include <set>

#include "uActionList.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientSession.h"
#include "uLog.h"
#include "uSysUser.h"

namespace {

// Main thread only, like the forms themselves.
std::vector<TClientBaseForm*>& ClientLiveForms() {
    static std::vector<TClientBaseForm*> forms;
    return forms;
}

TParamConfig* (*g_ClientParamConfigSource)() = nullptr;

}  // namespace

TClientBaseForm::TClientBaseForm(QWidget* owner, Qt::WindowFlags flags)
    : TCommonBaseForm(owner, flags), m_Owner(owner) {
    ClientLiveForms().push_back(this);
}

TClientBaseForm::~TClientBaseForm() {
    auto& forms = ClientLiveForms();
    // remove keeps the order of the forms that stay, which FirstOpenForm relies on to find the
    // oldest.
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

void TClientBaseForm::SetParamConfigSource(TParamConfig* (*source)()) {
    g_ClientParamConfigSource = source;
}

void TClientBaseForm::ClientBaseFormCreate() {
    if (IsFormCreated()) return;
    CommonBaseFormCreate();
    // Every form made reads the file again, so it sees the settings saved last.
    m_ClientConfig = TClientConfig::GetInstance();
    m_ClientConfig->LoadConfig();
    m_ParamConfig = g_ClientParamConfigSource ? g_ClientParamConfigSource() : nullptr;
    // The logger is shared, so each form made sets it for the whole program; a LogActive other
    // than 1 switches it off.
    TLog::GetInstance()->SetActive(m_ClientConfig->LogActive == 1);
    m_SocketClient = nullptr;
    // The cast gives null for no owner or a plain widget, and the members below then stay null.
    if (auto* owner = qobject_cast<TClientBaseForm*>(m_Owner)) {
        m_SocketClient = owner->m_SocketClient;
        m_MemPool = owner->m_MemPool;
        m_SysUser = owner->m_SysUser;
        m_ClientSession = owner->m_ClientSession;
    }
    // Must follow the copying above: the rights come from m_SysUser, and without it nothing is
    // changed.
    ApplyUserRights();
}

void TClientBaseForm::ApplyUserRights() {
    if (!m_SysUser || !m_SysUser->LoggedIn() || !m_ClientConfig) return;
    TClientDataSet* rights = m_SysUser->Rights();
    TClientDataSet* actions = m_ClientConfig->ActionsTable();
    if (!rights || !rights->Active() || !actions || !actions->Active()) return;
    // Both look-ups match exactly: action name to sys_id, sys_id to a right.
    std::map<QString, QString> actionIds;
    TField* name = actions->FindField(QStringLiteral("name"));
    TField* sysId = actions->FindField(QStringLiteral("sys_id"));
    if (!name || !sysId) return;
    // emplace keeps the first sys_id when a name occurs twice. The loop moves the table's cursor
    // to its end, as the one over the rights does.
    for (actions->First(); !actions->Eof(); actions->Next())
        actionIds.emplace(name->AsString(), sysId->AsString());
    std::set<QString> granted;
    // Without this field the set stays empty, so every action in a list with Tag 0 is disabled and
    // hidden.
    if (TField* actionSysId = rights->FindField(QStringLiteral("action_sysid")))
        for (rights->First(); !rights->Eof(); rights->Next()) granted.insert(actionSysId->AsString());
    for (TActionList* list : findChildren<TActionList*>()) {
        if (list->Tag() != 0) continue;
        for (QAction* action : list->Actions()) {
            const auto id = actionIds.find(action->objectName());
            // An action whose name maps to sys_id "12" is allowed only when the rights hold "12";
            // a name missing from the table is refused.
            const bool allowed = id != actionIds.end() && granted.count(id->second) > 0;
            action->setEnabled(allowed);
            action->setVisible(allowed);
        }
    }
}

std::vector<TClientBaseForm*> TClientBaseForm::LiveForms() {
    // Returns a copy, so forms made or closed during a caller's loop do not upset its iteration.
    // The copy keeps no form alive.
    return ClientLiveForms();
}

TClientBaseForm* TClientBaseForm::FirstOpenForm(const QString& className) {
    for (TClientBaseForm* form : ClientLiveForms())
        if (form->FormClassName() == className) return form;
    return nullptr;
}

TClientSession* TClientBaseForm::Session() const {
    // While a form is still being built its own pointer is null, so the owner is asked, up the
    // chain if need be.
    if (m_ClientSession) return m_ClientSession;
    auto* owner = qobject_cast<TClientBaseForm*>(m_Owner);
    return owner && owner != this ? owner->Session() : nullptr;
}

void TClientBaseForm::AwaitServer(TPendingRequests::THeader header, int timeoutMs, int checkEveryMs,
                                  TPendingRequests::TAnswered answered, TPendingRequests::TEnd end) {
    TClientSession* session = Session();
    TDataProcessorUser* dispatcher = session ? session->Dispatcher() : nullptr;
    TPendingRequests* pending = dispatcher ? dispatcher->PendingRequests() : nullptr;
    if (!pending) {
        // Made at the first wait without a dispatcher table and reused by later ones.
        if (!m_OwnPending) m_OwnPending = std::make_unique<TPendingRequests>();
        pending = m_OwnPending.get();
    }
    pending->Add(std::move(header), timeoutMs, std::move(answered), std::move(end), this, checkEveryMs);
}
