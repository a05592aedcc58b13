#pragma once
// The server's processor of the client link: every message the socket server
// cuts comes here first and goes by its class and command byte to a handler
// of the processor or to the data module. Until a connection has logged in it
// may send only its login and the heartbeat.
//
// Threads: messages arrive on the client socket server's cell thread; the
// requests run on the request pool's workers (on the cell thread without
// workers); the two web pollers run on threads of their own. m_OwnLock lets
// the processor's own handlers run one at a time, as on one thread.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

#include "uClientCommandTable.h"
#include "uClientDataReceiver.h"
#include "uClientRequestPool.h"
#include "uClientSessions.h"
#include "uSocketServerClient.h"

class TBedDocument;
class TLog;
class TMemPool;
class TMyThread;

struct TDataProcessorClientOptions {
    TMemPool* Pool = nullptr;
    TLog* Log = nullptr;
    TBedDocument** BedDocuments = nullptr;  // the window's table of 202 beds; the processor owns none
    IClientDataReceiver* DataModule = nullptr;
    TClientSessions* Sessions = nullptr;
    // The analgesia energy settings of the server configuration.
    int EnergyTime = 0, EnergyRaise = 0, EnergyLimit = 0;
    // Workers that carry out the connections' requests; 0: every request runs
    // on the thread that hands it over (the cell thread).
    int RequestWorkers = 4;
    int RequestQueueLimit = 256;  // per connection; a connection that overruns it is closed
};

class TDataProcessorClient : public IClientMessageHandler {
public:
    explicit TDataProcessorClient(const TDataProcessorClientOptions& options);
    // Stops and joins the web pollers first: they never run on a freed processor.
    ~TDataProcessorClient() override;
    TDataProcessorClient(const TDataProcessorClient&) = delete;
    TDataProcessorClient& operator=(const TDataProcessorClient&) = delete;

    void SetSocketServerClient(TSocketServerClient* server) { m_Server = server; }
    TSocketServerClient* GetSocketServerClient() const { return m_Server; }

    // Entry for every client message; never throws. client is null for the
    // server's own made-up messages, which need no login and run at once. On
    // the cell thread a heartbeat is echoed at once and every other request
    // joins its connection's queue for the workers.
    void DoClientDataProcess(CellClient* client, MemNode* message) override;
    void OnClientJoin(CellClient* client) override;
    void OnClientLeave(CellClient* client) override;
    bool OnClientRelease(CellClient* client) override;
    // Cancels the waiting requests and waits for the running ones (before the
    // socket server closes its connections and the data module its database).
    void OnServerStopping() override;
    // One request, carried out on the calling thread; never throws.
    void ProcessRequest(CellClient* client, MemNode* message);

    // Routing of a class-2 message on its command byte; false below 2 bytes.
    bool ProcessClientToServer(CellClient* client, MemNode* message);
    // Sends the message back unchanged to the same connection.
    void EchoHeartbeat(CellClient* client, MemNode* message);

    // The processor's own handlers by command and sub-command (beds on line,
    // bed and unit commands, analgesia, HIS exchange); the groups that serve
    // them register here from their own files during assembly.
    TClientCommandTable& Commands() { return m_Commands; }

    // The two web pollers (period 10 s and 5 s, step 1 s, not named, so not
    // watched). The data poller is made only when withData is set.
    void StartWebPollers(bool withData, std::function<void()> onWebData, std::function<void()> onWebHeart);
    // Stops and joins both; safe to call twice.
    void StopWebPollers();

    TClientSessions* Sessions() const { return m_Sessions; }
    IClientDataReceiver* DataModule() const { return m_DataModule; }
    TBedDocument** BedDocuments() const { return m_BedDocuments; }
    TMemPool* Pool() const { return m_Pool; }
    std::time_t CreationTime() const { return m_CreateTime; }
    int EnergyTime() const { return m_EnergyTime; }
    int EnergyRaise() const { return m_EnergyRaise; }
    int EnergyLimit() const { return m_EnergyLimit; }

    // Requests dropped because their connection had not logged in.
    long long DroppedBeforeLogin() const { return m_DroppedBeforeLogin.load(); }

private:
    void RouteOwn(CellClient* client, MemNode* message, std::uint8_t command, int sub);
    void RouteToDataModule(CellClient* client, MemNode* message);

    std::time_t m_CreateTime;
    TMemPool* m_Pool;
    TLog* m_Log;
    TBedDocument** m_BedDocuments;
    IClientDataReceiver* m_DataModule;
    TClientSessions* m_Sessions;
    TSocketServerClient* m_Server = nullptr;
    int m_EnergyTime, m_EnergyRaise, m_EnergyLimit;
    TClientCommandTable m_Commands;
    std::unique_ptr<TMyThread> m_WebDataPoller;
    std::unique_ptr<TMyThread> m_WebHeartPoller;
    std::atomic<long long> m_DroppedBeforeLogin{0};
    // The processor's own handlers run one at a time, as on one thread; re-entered
    // when a handler hands a made-up message to the processor.
    std::recursive_mutex m_OwnLock;
    std::unique_ptr<TClientRequestPool> m_Requests;
};
