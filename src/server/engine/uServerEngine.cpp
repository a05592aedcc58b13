#include "uServerEngine.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <thread>

#include "uBedCommands.h"
#include "uBedDocument.h"
#include "uBedDocumentCreate.h"
#include "uBedStatusThread.h"
#include "uClientDataSet.h"
#include "uClientSessions.h"
#include "uCommon.h"
#include "uDataBasePool.h"
#include "uDataProcessorClient.h"
#include "uDocumentAlterInfo.h"
#include "uDocumentAnalyse.h"
#include "uDocumentInfoExchange.h"
#include "uDocumentRequests.h"
#include "uDocumentSaveFile.h"
#include "uDocumentTransfer.h"
#include "uEngineTransferLinks.h"
#include "uFtpService.h"
#include "uIniFile.h"
#include "uLanguageTable.h"
#include "uLastRealData.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMonitorDataModule.h"
#include "uMonitorLinkCommands.h"
#include "uMonitorThread.h"
#include "uServerConfig.h"
#include "uServerDataModule.h"
#include "uSocketServerClient.h"
#include "uSocketServerMachine.h"
#include "uUnitCommands.h"
#include "uWebClientLink.h"
#include "uWebExchange.h"
#include "uWebStatus.h"

namespace {

const char* const kEngineTag = "TfrmServerMainBaseForm::FormCreate";

std::string EngineFolder(const std::string& folder) {
    std::string f = folder.empty() ? ProgramFolder() : folder;
    if (!f.empty() && f.back() == '/') f.pop_back();
    return f;
}

}  // namespace

TServerEngine::TServerEngine(const TServerEngineOptions& options)
    : m_Options(options), m_Folder(EngineFolder(options.ProgramFolder)) {
    m_Config = std::make_unique<TServerConfig>(m_Folder + "/ServerConfig.ini");
    m_Handle = GetWindowHandle(this);
    StartWatchdog();
    m_BedStatus = std::make_unique<TBedStatusThread>(
        [this](std::uint8_t bed, std::uint8_t state) { UpdateBedDocumentStatus(bed, state); });
}

TServerEngine::~TServerEngine() {
    Shutdown();
    if (GetThreadWatchdog() == m_Watchdog.get()) SetThreadWatchdog(nullptr);
    // Nothing runs any more that could read the table.
    for (auto& slot : m_BedDocuments) delete slot.exchange(nullptr);
    if (GetGlobalMemPool() == m_MemPool.get()) SetGlobalMemPool(nullptr);
}

void TServerEngine::ApplyLogSettings() {
    TLog* log = TLog::GetInstance();
    log->SetActive(m_Config->LogActive.load() == 1);
    log->SetLevel(m_Config->GetLogLevel());
}

void TServerEngine::FormCreate() {
    // The form bases: log settings, language table, the process's packet pool.
    ApplyLogSettings();
    TLanguageTable::GetInstance();
    m_MemPool = std::make_unique<TMemPool>();
    m_MemPool->SetLog(TLog::GetInstance());
    SetGlobalMemPool(m_MemPool.get());
    KV_LOG_INFO(kEngineTag, "starting in %s: client_port=%d machine_port=%d", m_Folder.c_str(),
                m_Config->client_port.load(), m_Config->machine_port.load());

    // 1-3: the data module with its database pool, the monitor link's processor, the client processor.
    auto pool = std::make_unique<TDataBasePool>(TDataBasePool::SettingsFromFolder(m_Folder));
    m_Sessions = std::make_unique<TClientSessions>();
    m_DataModule = std::make_unique<TServerDataModule>(m_MemPool.get(), std::move(pool), m_Sessions.get());
    m_DataModule->SetReadOnlyPool(std::make_unique<TDataBasePool>(
        TDataBasePool::SettingsFromFolder(m_Folder, /*readOnlyAccount=*/true)));
    m_Machine = std::make_unique<TDataProcessorMachine>(this, m_Options.LinkTimings);
    BuildLinkCommands();
    BuildHisQueries();
    TDataProcessorClientOptions co;
    co.Pool = m_MemPool.get();
    co.Log = TLog::GetInstance();
    co.DataModule = m_DataModule.get();
    co.Sessions = m_Sessions.get();
    co.EnergyTime = m_Config->EnergyTime.load();
    co.EnergyRaise = m_Config->EnergyRaise.load();
    co.EnergyLimit = m_Config->EnergyLimit.load();
    m_ClientProcessor = std::make_unique<TDataProcessorClient>(co);
    RegisterDocumentAlterInfo(m_ClientProcessor->Commands());
    BuildBedServices();
    // The transfer reaches the database and the record switch through the bed commands.
    m_TransferLinks = std::make_unique<TEngineTransferLinks>(*m_DataModule, *m_BedCommands);
    m_LinkCommands->Transfer().SetLinks(m_TransferLinks.get());
    BuildWebExchange();

    // 4: the database answers, or the server does not run.
    ProveDatabase();
    // 5: dictionaries and system settings; the server runs with what could be read.
    LoadDictionaries();
    m_DataModule->SetSysConfigSaved([this] {
        TDbStatus st = m_DataModule->CreateCdsBySql("select * from sys_config", {}, m_Config->sys_config);
        if (st) m_Config->SysConfigAfterOpen(&m_Config->sys_config);
    });

    // 6-8: the saver (its creation reloads the records still being made), the
    // link's workers, the analyser.
    m_SaveFile =
        std::make_unique<TDocumentSaveFile>(*this, *m_DataModule, *m_Config, TDocumentSaveFile::kSavePeriodMs,
                                            TDocumentSaveFile::kSaveStepMs, m_Folder);
    m_Machine->StartThreads();
    m_Analyse = std::make_unique<TDocumentAnalyse>(*this);

    // 9-11: every handler learns the client side before a connection can
    // arrive; the ports open as the very last step.
    m_ClientServer = std::make_unique<TSocketServerClient>(
        m_MemPool.get(), m_ClientProcessor.get(),
        // Only the shown connection count: the next join or leave posts it again.
        [this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) { (void)PostToWindow(msg, w, l); });
    m_ClientServer->SetBroadcastFilter(
        [sessions = m_Sessions.get()](CellClient* c) { return sessions->IsLoggedIn(c); });
    m_ClientProcessor->SetSocketServerClient(m_ClientServer.get());
    m_DataModule->SetSocketServerClient(m_ClientServer.get());
    m_Requests->SetSocketServerClient(m_ClientServer.get());
    m_Units->SetSocketServerClient(m_ClientServer.get());
    m_DocumentInfo->SetSocketServerClient(m_ClientServer.get());
    m_BedCommands->SetSocketServerClient(m_ClientServer.get());
    m_MachineServer = std::make_unique<TSocketServerMachine>(this);
    AttachWebExchange();
    OpenClientListener();
    OpenMachineListener();
    // 12: the update FTP service on client_port + 1.
    OpenUpdateFtp();

    m_Assembled = true;
    KV_LOG_INFO(kEngineTag, "server running: clients on port %d, monitors on port %d",
                m_ClientServer->GetPort(), m_MachineServer->GetPort());
}

// The link's commands, resends and re-requests, before its workers and
// listener start; what they send goes nowhere once the listener is gone.
void TServerEngine::BuildLinkCommands() {
    TControllerLinks links;
    links.SendToController = [this](MemNode* packet, int connectionId) {
        std::lock_guard<std::mutex> lock(m_MachineLock);
        if (TSocketServerMachine* machines = m_MachineServer.get())
            machines->SendPacketToController(packet, static_cast<unsigned>(connectionId));
    };
    links.BroadcastToControllers = [this](const void* data, int length) {
        std::lock_guard<std::mutex> lock(m_MachineLock);
        if (TSocketServerMachine* machines = m_MachineServer.get()) machines->BroadcastData(data, length);
    };
    m_LinkCommands = std::make_unique<TMonitorLinkCommands>(this, std::move(links), m_Options.LinkTimings);
    m_Machine->SetCommands(m_LinkCommands.get());
}

// The client processor's handler groups: document requests, unit commands,
// document creation and bed commands, over the engine's bed table.
void TServerEngine::BuildBedServices() {
    TBedLookup beds = [this](int bed) { return GetBedDocument(bed); };
    m_Requests = std::make_unique<TDocumentRequests>(m_DataModule.get(), beds);
    m_Requests->Register();
    TUnitCommandsOptions u;
    u.Pool = m_MemPool.get();
    u.Beds = beds;
    u.Sessions = m_Sessions.get();
    u.SendToController = [this](MemNode* packet, int connectionId) {
        std::lock_guard<std::mutex> lock(m_MachineLock);
        if (TSocketServerMachine* machines = m_MachineServer.get())
            machines->SendPacketToController(packet, static_cast<unsigned>(connectionId));
    };
    u.EnergyTime = m_Config->EnergyTime.load();
    u.EnergyRaise = m_Config->EnergyRaise.load();
    u.EnergyLimit = m_Config->EnergyLimit.load();
    u.SaveEnergyConfig = [this](int time, int raise, int limit) {
        m_Config->EnergyTime = time;
        m_Config->EnergyRaise = raise;
        m_Config->EnergyLimit = limit;
        try {
            m_Config->SaveConfig();
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TServerConfig::SaveConfig", "%s", e.what());
        }
    };
    m_Units = std::make_unique<TUnitCommands>(u);
    m_Units->Register(m_ClientProcessor->Commands());
    TDocumentInfoOptions info;
    info.Pool = m_MemPool.get();
    info.Beds = beds;
    info.DataModule = m_DataModule.get();
    info.Requests = m_Requests.get();
    info.SendToController = u.SendToController;
    m_DocumentInfo = std::make_unique<TDocumentInfoExchange>(info);
    m_DocumentInfo->Register();
    m_MonitorDataModule = std::make_unique<TMonitorDataModule>(*m_DataModule, *m_DocumentInfo);
    m_Create = std::make_unique<TBedDocumentCreate>(m_DataModule.get(), m_Requests.get(), beds);
    TBedCommandsOptions b;
    b.Pool = m_MemPool.get();
    b.Beds = beds;
    b.DataModule = m_DataModule.get();
    b.Requests = m_Requests.get();
    b.Create = m_Create.get();
    b.Units = m_Units.get();
    b.ClearLastRealData = [this](int bed) {
        std::lock_guard<std::mutex> lock(m_MachineLock);
        if (m_LinkLive && m_Machine) m_Machine->ClearLastRealData(bed);
    };
    b.Analysis = this;
    m_BedCommands = std::make_unique<TBedCommands>(b);
    m_BedCommands->Register(m_ClientProcessor->Commands());
}

bool TServerEngine::Stopping() const {
    return m_Options.StopRequested && m_Options.StopRequested->load();
}

void TServerEngine::ProveDatabase() {
    TIniFile ini(m_Config->IniPath());
    const int tries = std::max(1, ini.ReadInteger("Database", "DbStartTries", kDbProofTries));
    const int pauseMs = std::max(0, ini.ReadInteger("Database", "DbStartPause", kDbProofPauseMs));
    for (int attempt = 1; attempt <= tries; ++attempt) {
        TClientDataSet scratch;
        const TDbStatus st = m_DataModule->CreateCdsBySql("select * from sys_user", {}, scratch);
        if (st) {
            if (attempt > 1) KV_LOG_INFO(kEngineTag, "database answered at try %d", attempt);
            return;
        }
        KV_LOG_WARN(kEngineTag, "database try %d of %d failed: error %u (%s)", attempt, tries, st.Code(),
                    st.Error().SqlState.c_str());
        if (attempt == tries) break;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs);
        while (std::chrono::steady_clock::now() < until) {
            if (Stopping()) throw EServerStartError("stopped while waiting for the database");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    throw EServerStartError(
        GetText("TfrmServerMainBaseForm", "dbError", "数据库加载错误,请检查数据库是否正确安装！"));
}

void TServerEngine::LoadDictionaries() {
    try {
        const TDbStatus st = m_Config->LoadDataSets(m_DataModule->DataBasePool());
        if (!st) KV_LOG_WARN(kEngineTag, "dictionaries and settings only partly loaded: error %u", st.Code());
    } catch (const std::exception& e) {
        KV_LOG_WARN(kEngineTag, "dictionaries and settings: %s", e.what());
    }
    // The packet thread opens alarm datasets from these columns without a query.
    if (const TDbStatus columns = m_MonitorDataModule->LoadAlarmColumns(); !columns)
        KV_LOG_WARN(kEngineTag, "alarm table columns not read: error %u", columns.Code());
}

void TServerEngine::OpenClientListener() {
    const int port = static_cast<std::uint16_t>(m_Config->client_port.load());
    // A server nobody can reach is no server: a port that cannot be had ends the start.
    if (!m_ClientServer->InitSocket() || !m_ClientServer->Bind(nullptr, port) || !m_ClientServer->Listen(64))
        throw EServerStartError("client_port " + std::to_string(port) + " cannot be opened");
    m_ClientServer->StartServer(1);
    m_ClientServerOpen = true;
}

void TServerEngine::OpenMachineListener() {
    const int port = static_cast<std::uint16_t>(m_Config->machine_port.load());
    if (!m_MachineServer->InitSocket() || !m_MachineServer->Bind(nullptr, port) ||
        !m_MachineServer->Listen(64))
        throw EServerStartError("machine_port " + std::to_string(port) + " cannot be opened");
    m_MachineServer->Start(1);
}

// True once no bed's last-real-data ring holds a record not yet relayed.
bool TServerEngine::LinkDrained() {
    for (int bed = kFirstBed; bed <= kLastBed; ++bed)
        if (TLastRealData* ring = m_Machine->GetLastRealData(bed); ring && ring->HasUnread()) return false;
    return true;
}

void TServerEngine::Shutdown() {
    if (m_ShutDown.exchange(true)) return;
    const bool wasRunning = m_Assembled.exchange(false);
    if (wasRunning) KV_LOG_INFO("TServerEngine::Shutdown", "stopping");
    // The watchdog uses the data module: it ends before anything goes.
    StopWatchdog();
    // No more monitor data, and no more relayed starts and stops: records
    // that run now go on after the next start (the saver's recovery).
    // The forwarding copy ends before the listener it hangs in.
    if (m_Forwarding) m_Forwarding->Shutdown();
    if (m_His) m_His->Stop();  // after the query under way
    if (m_MachineServer) m_MachineServer->Close();
    if (m_BedStatus) m_BedStatus->Stop();
    if (m_Machine) {
        // The link's sender hands over what it received; its workers end right
        // after, before an idle cycle adds a held point.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(3 * m_Options.LinkTimings.sendPeriodMs + 100);
        while (wasRunning && !LinkDrained() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            // Calls of the client side that are under way finish first; later ones find no link.
            std::lock_guard<std::mutex> lock(m_MachineLock);
            m_LinkLive = false;
            m_MachineServer.reset();
        }
        if (m_LinkCommands) m_LinkCommands->StopThreads();
        m_Machine.reset();
        m_LinkCommands.reset();
        m_TransferLinks.reset();
    }
    // No more client commands either: nothing starts or stops a record now.
    m_ClientServerOpen = false;
    if (m_ClientServer) m_ClientServer->Shutdown();  // the request workers end first
    CloseUpdateFtp();
    m_Analyse.reset();
    m_SaveFile.reset();  // the saver's walk ends before the last samples go
    if (wasRunning) SaveUnsavedSamples();
    StopWebExchange();
    m_ClientProcessor.reset();
    m_BedCommands.reset();
    m_Create.reset();
    m_MonitorDataModule.reset();
    m_DocumentInfo.reset();
    m_Units.reset();
    m_Requests.reset();
    m_ClientServer.reset();
    m_DataModule.reset();
    if (wasRunning) KV_LOG_INFO("TServerEngine::Shutdown", "stopped");
    TLog::GetInstance()->Flush();
}
