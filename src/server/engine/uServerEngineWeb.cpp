// The engine's part of the web exchange: the web status with its connect
// timer, the exchange's pollers on the client processor, its command 20 and
// free-bed handlers, and its view of the client listener.
#include <QTimer>

#include "uBedCommands.h"
#include "uBedDocument.h"
#include "uCodePage.h"
#include "uDataProcessorClient.h"
#include "uLog.h"
#include "uMonitorLinkCommands.h"
#include "uServerConfig.h"
#include "uServerDataModule.h"
#include "uServerEngine.h"
#include "uSocketServerMachine.h"
#include "uWebClientLink.h"
#include "uWebExchange.h"
#include "uWebStatus.h"

std::string TServerEngine::GetVersionText() {
    return KV_SERVER_VERSION;
}

void TServerEngine::BuildWebExchange() {
    if (!CodePage::SetAnsiCodePage(m_Config->AnsiCodePage))
        KV_LOG_WARN("TServerEngine::BuildWebExchange", "AnsiCodePage '%s' unknown, %s kept",
                    m_Config->AnsiCodePage.Get().c_str(), CodePage::AnsiCodePage().c_str());
    m_WebStatus = std::make_unique<TWebStatus>();
    m_DataModule->SetWebStatus(m_WebStatus.get());
    // Any thread may change the states; the view hears of it on the main thread.
    m_WebStatus->SetOnChanged([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_View && m_WebStatus) m_View->OnWebStatusChanged(*m_WebStatus);
            },
            Qt::QueuedConnection);
    });
    m_ConnectTimer = new QTimer(this);
    m_ConnectTimer->setInterval(TWebStatus::kConnectTimerMs);
    connect(m_ConnectTimer, &QTimer::timeout, this, [this] { m_WebStatus->Tick(); });
    m_ConnectTimer->start();

    TWebExchangeOptions o;
    o.Pool = m_MemPool.get();
    o.DataModule = m_DataModule.get();
    o.Status = m_WebStatus.get();
    o.ProgramFolder = m_Folder;
    o.VersionText = [] { return GetVersionText(); };
    o.ClientCount = [this] { return ClientCount(); };
    o.Beds = [this](int bed) { return GetBedDocument(bed); };
    o.Settings = [this] {
        TServerConfig& c = *m_Config;
        TWebExchangeSettings s;
        s.Web = WebSettings();
        s.QNVHISAutoRequestData = c.QNVHISAutoRequestData.load();
        s.QNVHISReportPost = c.QNVHISReportPost.load();
        s.HISListAutoRequestData = c.HISListAutoRequestData.load();
        return s;
    };
    m_Web = std::make_unique<TWebExchange>(o);
    m_Web->Register(m_ClientProcessor->Commands());
    m_BedCommands->SetFreeBedList(
        [this](CellClient* client, MemNode* m) { m_Web->DoFreeBedList(client, m); });
    // The data poller exists only when the setting was on at the start.
    m_ClientProcessor->StartWebPollers(
        m_Config->QNVHISAutoRequestData.load(), [this] { m_Web->OnWebDataTimer(); },
        [this] { m_Web->OnWebHeartTimer(); });
}

void TServerEngine::AttachWebExchange() {
    m_WebLink = std::make_unique<TWebClientLink>(m_ClientServer.get(), m_Sessions.get());
    m_Web->SetClientLink(m_WebLink.get());
}

void TServerEngine::StopWebExchange() {
    if (m_ClientProcessor) m_ClientProcessor->StopWebPollers();
    if (m_ConnectTimer) m_ConnectTimer->stop();
    if (m_Web) m_Web->SetClientLink(nullptr);
}

TWebSettings TServerEngine::WebSettings() const {
    TServerConfig& c = *m_Config;
    TWebSettings w;
    w.WebIP = c.WebIP;
    w.WebPort = c.WebPort;
    w.ServerNo = c.ServerNo;
    w.ReadTimeout = c.ReadTimeout.load();
    w.WebGetInfoHost = c.WebGetInfoHost;
    w.WebGetDocHost = c.WebGetDocHost;
    w.WebPostHeartHost = c.WebPostHeartHost;
    w.WebPostCoreVersion = c.WebPostCoreVersion;
    w.WebPostHost = c.WebPostHost;
    w.WebUploadStartFlag = c.WebUploadStartFlag;
    return w;
}

// The monitors' HIS queries: queued by the link's packet thread, posted by
// their own worker, answered on the request's controller connection.
void TServerEngine::BuildHisQueries() {
    THisQueryLinks l;
    l.Pool = m_MemPool.get();
    l.Settings = [this] { return WebSettings(); };
    l.WebState = [this] { return m_WebStatus ? m_WebStatus->GetWebState() : 0; };
    l.BedOf = [this](int bed, std::uint8_t& machineNo, std::uint8_t& deviceType) {
        TBedDocument* doc = GetBedDocument(bed);
        if (!doc) return false;
        machineNo = doc->MachineNo();
        deviceType = doc->DeviceType();
        return true;
    };
    l.SendToController = [this](MemNode* packet, int connectionId) {
        std::lock_guard<std::mutex> lock(m_MachineLock);
        if (TSocketServerMachine* machines = m_MachineServer.get())
            machines->SendPacketToController(packet, static_cast<unsigned>(connectionId));
    };
    m_His = std::make_unique<THisQueries>(std::move(l));
    m_LinkCommands->SetHISQueue([his = m_His.get()](const MemNode* message, int connectionId) {
        his->PorcessReqHISInfo(message, connectionId);
    });
}
