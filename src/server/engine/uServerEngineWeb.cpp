// The engine's part of the web exchange: the web status with its connect
// timer, the exchange's pollers on the client processor, its command 20 and
// free-bed handlers, and its view of the client listener.
#include <QTimer>

#include "uBedCommands.h"
#include "uCodePage.h"
#include "uDataProcessorClient.h"
#include "uLog.h"
#include "uServerConfig.h"
#include "uServerDataModule.h"
#include "uServerEngine.h"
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
        s.Web.WebIP = c.WebIP;
        s.Web.WebPort = c.WebPort;
        s.Web.ServerNo = c.ServerNo;
        s.Web.ReadTimeout = c.ReadTimeout.load();
        s.Web.WebGetInfoHost = c.WebGetInfoHost;
        s.Web.WebGetDocHost = c.WebGetDocHost;
        s.Web.WebPostHeartHost = c.WebPostHeartHost;
        s.Web.WebPostCoreVersion = c.WebPostCoreVersion;
        s.Web.WebPostHost = c.WebPostHost;
        s.Web.WebUploadStartFlag = c.WebUploadStartFlag;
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
