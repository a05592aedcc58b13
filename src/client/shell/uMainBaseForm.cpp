/*
 * Builds the main window's shared objects in dependency order and takes them down in reverse. The
 * user comes first, then the session, which owns the packet pool, dispatcher and socket kept here
 * as plain pointers, then the warning source and processor on top of the dispatcher. At start-up
 * one request goes out per configuration table, and the ids of the tables that arrive collect in
 * m_TablesReceived, which ends the wait.
 */
#include "uMainBaseForm.h"

#include "uClientConfig.h"
#include "uClientProtocol.h"
#include "uCommon.h"
#include "uDispatcherWarnSource.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMessageBoxService.h"
#include "uSysUser.h"
#include "uWarnProcessor.h"

namespace {

// Tables 20 dic_hospital, 6 sys_action, 7 sys_device, 21 dic_warn, 106
// param_dic_warn, 22 dic_device_group, 4 sys_role_device, 26 sys_config.
constexpr int kStartupTables[] = {20, 6, 7, 21, 106, 22, 4, 26};
constexpr int kDeviceGroupTable = 22;

// Handed to the session in MainBaseFormCreate, so SetLinkTiming has to run before that call.
TClientSession::TTiming g_MainTiming;

}  // namespace

TMainBaseForm::TMainBaseForm(QWidget* owner, Qt::WindowFlags flags) : TClientBaseForm(owner, flags) {}

TMainBaseForm::~TMainBaseForm() {
    ShutdownLink();
    // Cleared before the session is destroyed, so that nothing torn down later by the base class
    // finds a dangling pointer.
    m_ClientSession = nullptr;
    m_OwnedSession.reset();
}

void TMainBaseForm::SetLinkTiming(const TSocketClient::TOptions& link,
                                  const TDataProcessorUser::THeartbeat& heartbeat) {
    g_MainTiming = {link, heartbeat};
}

void TMainBaseForm::MainBaseFormCreate() {
    // A second call would replace the session that the pointers handed out already refer to.
    if (IsFormCreated()) return;
    ClientBaseFormCreate();
    m_SysUser = new TSysUser(this);
    m_SysUser->SetPrompts(&m_Prompts);
    m_OwnedSession = std::make_unique<TClientSession>(this, m_ClientConfig, m_SysUser, m_Log, g_MainTiming);
    m_ClientSession = m_OwnedSession.get();
    m_MemPool = m_OwnedSession->MemPool();
    TDataProcessorUser* dispatcher = m_OwnedSession->Dispatcher();
    dispatcher->SetReplyRouter(&m_ReplyRouter);
    dispatcher->AddTableReceiver([this](const MemNode* message) {
        // Byte 3 carries the table id, as in the request; a message under 4 bytes has none and is
        // ignored.
        if (message->use_size >= 4) m_TablesReceived.insert(message->buffer[3]);
    });
    m_WarnSource = std::make_unique<TDispatcherWarnSource>(dispatcher);
    m_WarnProcessor = std::make_unique<TWarnProcessor>(m_WarnSource.get());
    dispatcher->SetWarnProcessor(m_WarnProcessor.get());
    m_SocketClient = m_OwnedSession->SocketClient();
}

void TMainBaseForm::ShutdownLink() {
    // The processor reads the dispatcher's beds: it ends first.
    if (TDataProcessorUser* dispatcher = Dispatcher()) dispatcher->SetWarnProcessor(nullptr);
    m_WarnProcessor.reset();
    m_WarnSource.reset();
    // From here on RequestConfigTable returns false instead of reaching a link that is shutting
    // down.
    m_SocketClient = nullptr;
    if (m_OwnedSession) m_OwnedSession->Shutdown();
}

void TMainBaseForm::ShowNotice(const QString& caption, const QString& text, bool topmost) {
    // Without an owner the box is application-modal and on top; the owned one for topmost too.
    ShowMessageBox(topmost ? nullptr : this, caption, text, QMessageBox::Information);
}

QObject* TMainBaseForm::OwnerComponent(const QString& name) {
    return findChild<QObject*>(name);
}

bool TMainBaseForm::RequestConfigTable(int tableId) {
    if (!m_SocketClient || !m_MemPool) return false;
    TMemNodeHandle guard = TakeMemNode(m_MemPool, 4);
    MemNode* node = guard.Get();
    if (!node) return false;
    node->buffer[0] = ProtocolByte(TClientClass::Request);
    node->buffer[1] = ProtocolByte(TClientCommand::Session);
    node->buffer[2] = ProtocolByte(TSessionSub::GetData);
    node->buffer[3] = static_cast<unsigned char>(tableId);
    return m_SocketClient->Send(node);
}

void TMainBaseForm::RequestStartupTables(std::function<void()> then) {
    // A request not sent is logged by the link.
    for (int tableId : kStartupTables) (void)RequestConfigTable(tableId);
    // The limit is 101 * 20 = 2020 ms. Only the device group table ends the wait early, so other
    // tables may still be on their way when then() runs.
    AwaitServer(
        {}, kStartupTableRounds * kStartupTableCheckMs, kStartupTableCheckMs,
        [this] { return HasTable(kDeviceGroupTable); },
        [this, then = std::move(then)](bool answered) {
            if (!answered) {
                QString missing;
                for (int tableId : kStartupTables)
                    if (!HasTable(tableId))
                        missing += (missing.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(tableId);
                KV_LOG_WARN("TMainBaseForm::RequestStartupTables",
                            "tables not received in time: %s; start-up goes on", missing.toUtf8().constData());
            }
            // Runs after a timeout too, so a silent server delays start-up but does not stop it.
            then();
        });
}
