#pragma once

#include <functional>
#include <memory>
#include <set>

#include "uClientBaseForm.h"
#include "uClientDocumentOwner.h"
#include "uClientFormPrompts.h"
#include "uClientFormReplies.h"
#include "uClientSession.h"

class TDispatcherWarnSource;
class TMemPool;
class TWarnProcessor;

// The base of the client's main window: makes the program's shared objects
// once (user, then the session with its packet allocator, dispatcher and
// server link, then the alarm processor), which every form made under it
// takes over.
class TMainBaseForm : public TClientBaseForm, public IDataProcessorOwner {
    Q_OBJECT
public:
    static constexpr int kStartupTableRounds = 101;  // of 20 ms
    static constexpr int kStartupTableCheckMs = 20;

    explicit TMainBaseForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
    ~TMainBaseForm() override;

    // The client form set-up, then the user, the process's packet allocator
    // (also the stream helpers' pool), the dispatcher and the server link,
    // which starts connecting at once.
    void MainBaseFormCreate();

    // [2,1,2,table id].
    [[nodiscard]] bool RequestConfigTable(int tableId);
    // The configuration tables after login, then a wait of about 2 s for the
    // device groups; the tables still missing then are logged.
    // Asks for the start-up tables; then() once the device groups came, or
    // after about 2 s without them (logged).
    void RequestStartupTables(std::function<void()> then);
    bool HasTable(int tableId) const { return m_TablesReceived.count(tableId) > 0; }

    // Session(): the engine; null before MainBaseFormCreate.
    TDataProcessorUser* Dispatcher() const { return m_OwnedSession ? m_OwnedSession->Dispatcher() : nullptr; }

    // Link and heartbeat timing of the main windows made from now on (tests).
    static void SetLinkTiming(const TSocketClient::TOptions& link,
                              const TDataProcessorUser::THeartbeat& heartbeat);

    // IDataProcessorOwner
    TSysUser* OwnerUser() override { return m_SysUser; }
    TSocketClient* OwnerSocketClient() override { return m_SocketClient; }
    TClientConfig* OwnerConfig() override { return m_ClientConfig; }
    TMemPool* OwnerMemPool() override { return m_MemPool; }
    QObject* OwnerComponent(const QString& name) override;
    IBedDocumentOwner* OwnerDocumentOwner() override { return m_DocumentOwner.get(); }
    void ShowNotice(const QString& caption, const QString& text, bool topmost) override;

protected:
    // Ends the alarm processor, the dispatcher and the link before the
    // window's children go.
    void ShutdownLink();

private:
    std::unique_ptr<TClientDocumentOwner> m_DocumentOwner = std::make_unique<TClientDocumentOwner>(this);
    TClientFormReplyRouter m_ReplyRouter;
    TClientFormPrompts m_Prompts;
    std::unique_ptr<TClientSession> m_OwnedSession;
    std::unique_ptr<TDispatcherWarnSource> m_WarnSource;
    std::unique_ptr<TWarnProcessor> m_WarnProcessor;
    std::set<int> m_TablesReceived;
};
