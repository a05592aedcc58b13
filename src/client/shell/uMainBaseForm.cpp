#include "uMainBaseForm.h"

#include "uClientConfig.h"
#include "uClientProtocol.h"
#include "uCommon.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uSysUser.h"

namespace {

// Tables 20 dic_hospital, 6 sys_action, 7 sys_device, 21 dic_warn, 106
// param_dic_warn, 22 dic_device_group, 4 sys_role_device, 26 sys_config.
constexpr int kStartupTables[] = {20, 6, 7, 21, 106, 22, 4, 26};
constexpr int kDeviceGroupTable = 22;

TSocketClient::TOptions g_MainLinkOptions;
TDataProcessorUser::THeartbeat g_MainHeartbeat;

}  // namespace

TMainBaseForm::TMainBaseForm(QWidget* owner, Qt::WindowFlags flags) : TClientBaseForm(owner, flags) {}

TMainBaseForm::~TMainBaseForm() {
    ShutdownLink();
    if (m_OwnedPool && GetGlobalMemPool() == m_OwnedPool.get()) SetGlobalMemPool(nullptr);
}

void TMainBaseForm::SetLinkTiming(const TSocketClient::TOptions& link,
                                  const TDataProcessorUser::THeartbeat& heartbeat) {
    g_MainLinkOptions = link;
    g_MainHeartbeat = heartbeat;
}

void TMainBaseForm::MainBaseFormCreate() {
    if (IsFormCreated()) return;
    ClientBaseFormCreate();
    m_SysUser = new TSysUser(this);
    m_OwnedPool = std::make_unique<TMemPool>();
    m_OwnedPool->SetLog(m_Log);
    m_MemPool = m_OwnedPool.get();
    SetGlobalMemPool(m_MemPool);
    m_Dispatcher = std::make_unique<TDataProcessorUser>(this, g_MainHeartbeat);
    m_Dispatcher->AddTableReceiver([this](const MemNode* message) {
        if (message->use_size >= 4) m_TablesReceived.insert(message->buffer[3]);
    });
    // The dispatcher exists before the link that feeds it.
    m_OwnedSocket =
        std::make_unique<TSocketClient>(m_MemPool, m_Dispatcher.get(), m_ClientConfig, g_MainLinkOptions);
    m_SocketClient = m_OwnedSocket.get();
    TSysUser* user = m_SysUser;
    m_SocketClient->SetConnectGreeting([user] { return user->ReloginRequest(); });
    m_SysUser->SetSocketClient(m_SocketClient);
    m_SysUser->SetMemPool(m_MemPool);
}

void TMainBaseForm::ShutdownLink() {
    // The heartbeat thread sends through the link: it ends first.
    m_Dispatcher.reset();
    m_SocketClient = nullptr;
    m_OwnedSocket.reset();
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

void TMainBaseForm::RequestStartupTables() {
    for (int tableId : kStartupTables) RequestConfigTable(tableId);
    // The replies come through the frame timer inside the wait.
    if (WaitPumping([this] { return HasTable(kDeviceGroupTable); }, kStartupTableRounds, 20)) return;
    QString missing;
    for (int tableId : kStartupTables)
        if (!HasTable(tableId))
            missing += (missing.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(tableId);
    KV_LOG_WARN("TMainBaseForm::RequestStartupTables", "tables not received in time: %s; start-up goes on",
                missing.toUtf8().constData());
}
