#pragma once
// The server as one object: it owns the configuration, the packet pool, the
// table of bed documents and every processor, listener and worker of the
// server, builds them in a fixed order, relays the bed status changes of the
// monitor link to the bed commands and writes the unsaved samples at the
// stop. It runs under QCoreApplication without any window; the main window
// and the tray icon are a view that attaches through IServerEngineView.
//
// Threads: the engine is a QObject of the main thread and the target of the
// window messages (WM_BED_RECORD, WM_BED_ANALGESIA, ...); the bed status
// thread relays the stops the monitor link posts to it.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "uBedDocumentOwner.h"
#include "uBedServiceLinks.h"
#include "uCritSec.h"
#include "uDataForwarding.h"
#include "uDataProcessorMachine.h"
#include "uDateTime.h"
#include "uDocumentServer.h"
#include "uForwardingSwitch.h"
#include "uHisQueries.h"
#include "uMonitorLinkOwner.h"
#include "uRestartSettings.h"
#include "uWindowMessage.h"

class TBedCommands;
class TBedDocumentCreate;
class TBedStatusThread;
class TDocumentRequests;
class TDocumentInfoExchange;
class TMonitorDataModule;
class TUnitCommands;
class TClientSessions;
class TDataProcessorClient;
class TDocumentAnalyse;
class TDocumentSaveFile;
class TMemPool;
class TDataBasePool;
class TServerConfig;
class TServerDataModule;
class TSocketServerClient;
class TSocketServerMachine;
class TMonitorLinkCommands;
class TEngineTransferLinks;
class TWebClientLink;
class TWebExchange;
class TWebStatus;
class ICommandRunner;
class IWatchdogHost;
class TFtpService;
class TMonitorThread;
class QTimer;

// The assembly stopped; what() is the text to show.
class EServerStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a window, tray icon or status page sees of the engine: every window
// message after the engine has handled it. Called on the main thread.
class IServerEngineView {
public:
    virtual ~IServerEngineView() = default;
    virtual void OnEngineMessage(const TMessage& message) = 0;
    // The web service's states or the count of cloud records changed.
    virtual void OnWebStatusChanged(const TWebStatus& status) {}
};

struct TServerEngineOptions {
    // Holds ServerConfig.ini, Log/ and Data/; empty: the running program's folder.
    std::string ProgramFolder;
    // Set from outside (a stop signal) to cut the database proof short.
    const std::atomic<bool>* StopRequested = nullptr;
    TMonitorLinkTimings LinkTimings;
};

class TServerEngine : public QObject,
                      public IMonitorLinkOwner,
                      public IBedDocumentOwner,
                      public IDocumentServer,
                      public IClientBroadcast,
                      public IMonitorClientProcessor,
                      public IFinalAnalysis {
    Q_OBJECT
public:
    static constexpr int kFirstBed = 1;
    static constexpr int kLastBed = 201;
    // The database proof, unless [Database] DbStartTries / DbStartPause say otherwise.
    static constexpr int kDbProofTries = 10;
    static constexpr int kDbProofPauseMs = 5000;
    static constexpr const char* kAppServer = "app_server";
    static constexpr const char* kAppClient = "app_client";
    static constexpr const char* kNoPatient = "1000";

    // Reads ServerConfig.ini and starts the bed status thread; builds nothing else.
    explicit TServerEngine(const TServerEngineOptions& options = {});
    // Stops what still runs (Shutdown) and frees the bed documents last.
    ~TServerEngine() override;
    TServerEngine(const TServerEngine&) = delete;
    TServerEngine& operator=(const TServerEngine&) = delete;

    // The assembly, in the server's fixed order. Throws EServerStartError with
    // the language text "dbError" when the database does not answer, or with
    // the reason when a listener cannot be opened.
    void FormCreate();
    // The orderly stop: no more monitor data, the workers end, the samples
    // not yet saved are written, then the client side closes. Safe to call twice.
    void Shutdown();

    // Recording started (state 1) or ended (0) on the bed's unit: the same
    // bed command as a client's, with a non-zero flag unless the link
    // stopped the record at its automatic stop time.
    void UpdateBedDocumentStatus(std::uint8_t bed, std::uint8_t state);
    void MessageBedRecord(const TMessage& message);
    void MessageAnalgesiaUpdate(const TMessage& message);
    void MessageAnalgesiaStatus(const TMessage& message);
    // A placeholder document row (patient "1000") for a bed whose document has no patient row.
    void AutoCreateDocumentByDataTime(std::uint8_t bed, TDateTime time);
    void AutoCreateDocument(std::uint8_t bed);
    void SetBedDocumentID(std::uint8_t bed, const QString& docId, const QString& pId);
    // Writes the points not yet stored of every recording bed.
    void SaveUnsavedSamples();

    void SetView(IServerEngineView* view) { m_View = view; }
    bool Assembled() const { return m_Assembled.load(); }
    const std::string& ProgramFolder() const { return m_Folder; }
    TServerConfig& Config() { return *m_Config; }
    int ControllerCount() const { return m_ControllerCount.load(); }
    int ClientCount() const { return m_ClientCount.load(); }
    int BedsOnLine() const { return m_BedsOnLine.load(); }
    // The program's version as the web service gets it.
    static std::string GetVersionText();
    TWebStatus* WebStatus() const { return m_WebStatus.get(); }

    // The thread watchdog and the update FTP service.
    TMonitorThread* Watchdog() { return m_Watchdog.get(); }
    // The restart schedule of startup_config as last read.
    TRestartSettings RestartSettings() const;
    void LoadRestartSettings();
    void SaveStartupTime(const QDateTime& time);
    int UpdateFtpPort() const;  // 0: not open

    // For the window, main thread.
    IDataForwarding& Forwarding();
    std::vector<std::string> ClientAddresses();
    // The ten rows of the restart page; true only when every row was written.
    [[nodiscard]] bool SaveRestartSettings(const TRestartSettings& settings);
    // The read-only account for statement texts typed at the server; made on first use.
    TDataBasePool* ReadOnlyPool();

    // IMonitorLinkOwner
    TMemPool* GetMemPool() override;
    TServerConfig* GetServerConfig() override { return m_Config.get(); }
    TBedDocumentTable* GetBedDocuments() override { return &m_BedDocuments; }
    IBedDocumentOwner* GetBedDocumentOwner() override { return this; }
    [[nodiscard]] bool PostToWindow(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    [[nodiscard]] bool PostToMessageThread(std::uint32_t msg, std::uintptr_t wParam,
                                           std::intptr_t lParam) override;
    IClientBroadcast* GetClientSocketServer() override;
    TSocketServerMachine* GetSocketServerMachine() override { return m_MachineServer.get(); }
    TDataProcessorMachine* GetDataProcessorMachine() override { return m_Machine.get(); }
    IMonitorClientProcessor* GetClientProcessor() override;
    IMonitorDataModule* GetDataModule() override;

    // IBedDocumentOwner
    [[nodiscard]] bool PostOwnerMessage(std::uint32_t msg, std::uintptr_t wParam,
                                        std::intptr_t lParam) override;
    std::string GetText(const std::string& formKey, const std::string& controlKey,
                        const std::string& defaultText) override;
    std::string FormName() const override { return "TfrmServerMain"; }
    bool IsServer() const override { return true; }

    // IDocumentServer
    TBedDocument* GetBedDocument(int bed) override;
    TBedDocument* CreateBedDocument(int bed) override;
    void BedDocumentRecovered(int bed) override;
    void SendCdsToAllClient(int bed, TClientDataSet& dataSet) override;

    // IClientBroadcast (the client listener, once it is open)
    void SendPacketToAllClient(const MemNode* message) override;

    // IMonitorClientProcessor: the unit commands of the client processor
    bool ProcessCTSConfigData(const MemNode* message, int position) override;
    void DoMachineTimeRequest(const MemNode* message) override;
    void QueryAnalgesiaStatus(int bed) override;
    void QueryCTSStatus(int bed) override;
    void SendAnalgesiaCommand(int bed, std::uint8_t unitCommand, MemNode* buffer) override;

    // IFinalAnalysis: the bed commands' analysis of a record that stops
    void DoBedDocAnalyse(int finalRun, int bed) override;

protected:
    bool event(QEvent* event) override;

private:
    void HandleMessage(TMessage& message);
    void ApplyLogSettings();
    void ProveDatabase();
    void LoadDictionaries();
    void BuildBedServices();
    void OpenClientListener();
    void OpenMachineListener();
    void BuildHisQueries();
    TWebSettings WebSettings() const;
    void BuildLinkCommands();
    void StartWatchdog();
    void StopWatchdog();
    void OpenUpdateFtp();
    void CloseUpdateFtp();
    bool Stopping() const;
    // The web exchange: built with the client processor, attached to the
    // client listener, stopped before the processor goes.
    void BuildWebExchange();
    void AttachWebExchange();
    void StopWebExchange();
    bool LinkDrained();
    // The server's own bed command [2, 3, 5, bed, command, flag].
    // state 1 starts the record, anything else stops it.
    void RelayDocumentCommand(std::uint8_t bed, std::uint8_t state, std::uint8_t flag);

    TServerEngineOptions m_Options;
    std::string m_Folder;
    std::unique_ptr<TServerConfig> m_Config;
    std::unique_ptr<TMemPool> m_MemPool;
    TBedDocumentTable m_BedDocuments{};
    std::unique_ptr<TBedStatusThread> m_BedStatus;
    TWindowHandle m_Handle = 0;

    std::unique_ptr<TClientSessions> m_Sessions;
    std::unique_ptr<TServerDataModule> m_DataModule;
    std::unique_ptr<TDataProcessorMachine> m_Machine;
    // Freed after the processor: its heartbeat worker and packet thread call it.
    std::unique_ptr<TMonitorLinkCommands> m_LinkCommands;
    std::unique_ptr<TEngineTransferLinks> m_TransferLinks;
    std::unique_ptr<TDataProcessorClient> m_ClientProcessor;
    std::unique_ptr<TDocumentRequests> m_Requests;
    std::unique_ptr<TUnitCommands> m_Units;
    std::unique_ptr<TDocumentInfoExchange> m_DocumentInfo;
    std::unique_ptr<TMonitorDataModule> m_MonitorDataModule;
    std::unique_ptr<TBedDocumentCreate> m_Create;
    std::unique_ptr<TBedCommands> m_BedCommands;
    std::unique_ptr<TDocumentSaveFile> m_SaveFile;
    std::unique_ptr<TDocumentAnalyse> m_Analyse;
    std::unique_ptr<TSocketServerClient> m_ClientServer;
    std::unique_ptr<TSocketServerMachine> m_MachineServer;
    // Held by the client side's calls into the monitor link while the link is taken down.
    std::mutex m_MachineLock;  // never re-entered
    bool m_LinkLive = true;    // under m_MachineLock
    std::atomic<bool> m_ClientServerOpen{false};

    std::unique_ptr<TWebStatus> m_WebStatus;
    std::unique_ptr<TWebExchange> m_Web;
    std::unique_ptr<TWebClientLink> m_WebLink;
    QTimer* m_ConnectTimer = nullptr;
    std::unique_ptr<ICommandRunner> m_CommandRunner;
    std::unique_ptr<IWatchdogHost> m_WatchdogHost;
    std::unique_ptr<TMonitorThread> m_Watchdog;
    QTimer* m_HeartbeatTimer = nullptr;
    mutable std::mutex m_RestartLock;
    TRestartSettings m_Restart;
    std::unique_ptr<TFtpService> m_Ftp;
    std::unique_ptr<TForwardingSwitch> m_Forwarding;
    std::unique_ptr<THisQueries> m_His;
    std::unique_ptr<TDataBasePool> m_ReadOnlyPool;

    IServerEngineView* m_View = nullptr;
    std::atomic<bool> m_Assembled{false};
    std::atomic<bool> m_ShutDown{false};
    std::atomic<int> m_ControllerCount{0};
    std::atomic<int> m_ClientCount{0};
    std::atomic<int> m_BedsOnLine{0};
};
