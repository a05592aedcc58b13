/*
 * Takes each client message from the socket side, checks that its sender may ask, and routes it by
 * command and sub-command. DoClientDataProcess echoes heartbeats at once and posts the rest to the
 * request pool, whose workers call ProcessRequest; without a pool that call is made directly.
 * ProcessRequest checks the session, then ProcessClientToServer sends the request to a handler of
 * its own table or to the data module. Own handlers share one lock, the data module is called
 * without it.
 */
#include "uDataProcessorClient.h"

#include <exception>
#include <string>

#include "CellClient.h"
#include "uCircleThread.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"

namespace {

// Each length is tested before the byte it covers is read. A heartbeat needs two bytes, a login
// three because its sub-command is the third; a two-byte session request is therefore refused.
bool ProcessorAllowsBeforeLogin(const MemNode* m) {
    if (m->use_size < 2 || m->buffer[0] != ProtocolByte(TClientClass::Request)) return false;
    if (m->buffer[1] == ProtocolByte(TClientCommand::Heartbeat)) return true;
    return m->use_size >= 3 && m->buffer[1] == ProtocolByte(TClientCommand::Session) &&
           m->buffer[2] == ProtocolByte(TSessionSub::Login);
}

}  // namespace

TDataProcessorClient::TDataProcessorClient(const TDataProcessorClientOptions& o)
    : m_CreateTime(std::time(nullptr)),
      m_Pool(o.Pool),
      m_Log(o.Log ? o.Log : TLog::GetInstance()),
      m_BedDocuments(o.BedDocuments),
      m_DataModule(o.DataModule),
      m_Sessions(o.Sessions),
      m_EnergyTime(o.EnergyTime),
      m_EnergyRaise(o.EnergyRaise),
      m_EnergyLimit(o.EnergyLimit) {
    // With no workers configured there is no pool and requests run on the calling thread. The pool
    // comes last because its threads call back into this object.
    if (o.RequestWorkers > 0) {
        TClientRequestPoolOptions po;
        po.Workers = o.RequestWorkers;
        po.QueueLimit = o.RequestQueueLimit;
        m_Requests = std::make_unique<TClientRequestPool>(
            m_Pool, [this](CellClient* c, MemNode* m) { ProcessRequest(c, m); }, po);
    }
}

// Pollers and workers are ended here, while the members that their callbacks may use still exist.
TDataProcessorClient::~TDataProcessorClient() {
    StopWebPollers();
    if (m_Requests) m_Requests->Stop();
}

// The destructor stops the pool again, which then does nothing. Requests that arrive in between
// are dropped without a log line.
void TDataProcessorClient::OnServerStopping() {
    if (m_Requests) m_Requests->Stop();
}

// False, also when there is no pool, leaves the client object with the caller.
bool TDataProcessorClient::OnClientRelease(CellClient* client) {
    return m_Requests && m_Requests->Release(client);
}

void TDataProcessorClient::StartWebPollers(bool withData, std::function<void()> onWebData,
                                           std::function<void()> onWebHeart) {
    // Both are stopped first, since a restart without data would otherwise leave the old data
    // poller running.
    StopWebPollers();
    if (withData) {
        m_WebDataPoller = std::make_unique<TMyThread>(0, 10000, 1000);
        m_WebDataPoller->SetOnExecute(std::move(onWebData));
    }
    m_WebHeartPoller = std::make_unique<TMyThread>(0, 5000, 1000);
    m_WebHeartPoller->SetOnExecute(std::move(onWebHeart));
}

void TDataProcessorClient::StopWebPollers() {
    // The thread's destructor wakes it and waits for a run in progress.
    m_WebDataPoller.reset();
    m_WebHeartPoller.reset();
}

void TDataProcessorClient::OnClientJoin(CellClient* client) {
    if (m_Sessions) m_Sessions->Join(client);
}

void TDataProcessorClient::OnClientLeave(CellClient* client) {
    if (m_Sessions) m_Sessions->Leave(client);
}

void TDataProcessorClient::DoClientDataProcess(CellClient* client, MemNode* message) {
    static const char* const kTag = "TDataProcessorClient::DoClientDataProcess";
    if (!message || message->use_size < 1) return;
    // Without a client there is no connection to queue under, so the message is handled on the
    // calling thread.
    if (!client || !m_Requests) {
        ProcessRequest(client, message);
        return;
    }
    try {
        // The heartbeat never waits behind a request: the client times out on it.
        if (message->use_size >= 2 && message->buffer[0] == ProtocolByte(TClientClass::Request) &&
            message->buffer[1] == ProtocolByte(TClientCommand::Heartbeat)) {
            // Skips the session check in ProcessRequest, which lets heartbeats through before
            // login as well.
            EchoHeartbeat(client, message);
            return;
        }
        switch (m_Requests->Post(client, message->buffer, message->use_size)) {
            case TClientRequestPool::TPost::Queued:
            case TClientRequestPool::TPost::Stopped:
                break;
            // The running request has already left the queue: with a limit of 256, one may run and
            // 256 wait, and the next one closes the connection.
            case TClientRequestPool::TPost::Full:
                KV_LOG_WARN_LIMITED(client->GetIP(), "request queue full", kTag,
                                    "%s keeps %d requests waiting: connection closed", client->GetIP(),
                                    m_Requests->QueueLimit());
                if (m_Server) m_Server->CloseConnection(client);
                break;
            // Only this request is lost; the connection stays open.
            case TClientRequestPool::TPost::NoMemory:
                KV_LOG_WARN_LIMITED(client->GetIP(), "request not queued", kTag,
                                    "no memory for a request of %d bytes from %s", message->use_size,
                                    client->GetIP());
                break;
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
    }
}

// Exceptions end here, so a failing handler costs one request and not the thread. A null client
// skips both session checks.
void TDataProcessorClient::ProcessRequest(CellClient* client, MemNode* message) {
    // Lines about what a client sent are limited per client.
    TLogPeerScope peer(client ? client->GetIP() : "");
    try {
        if (!message || message->use_size < 1) return;
        // A connection that has left has no session: what it still had waiting is
        // not carried out, and is no request before login either.
        if (client && m_Sessions && !m_Sessions->IsJoined(client)) return;
        // Judged when the request runs, not when it is queued: a query sent right behind a login
        // is checked only after the login's handler has returned.
        if (client && m_Sessions && !m_Sessions->IsLoggedIn(client) && !ProcessorAllowsBeforeLogin(message)) {
            ++m_DroppedBeforeLogin;
            KV_LOG_WARN_LIMITED(client->GetIP(), "request before login",
                                "TDataProcessorClient::DoClientDataProcess",
                                "request before login dropped: ip:%s class=%d command=%d", client->GetIP(),
                                message->buffer[0], message->use_size > 1 ? message->buffer[1] : -1);
            return;
        }
        const std::uint8_t cls = message->buffer[0];
        if (cls == ProtocolByte(TClientClass::Relayed)) return;  // clients send no class 1
        // Other classes fall through and are dropped without a log line.
        if (cls == ProtocolByte(TClientClass::Request)) {
            ProcessClientToServer(client, message);
            return;
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TDataProcessorClient::DoClientDataProcess", "%s", e.what());
    } catch (...) {
        KV_LOG_ERROR("TDataProcessorClient::DoClientDataProcess", "unknown error");
    }
}

void TDataProcessorClient::RouteOwn(CellClient* client, MemNode* message, std::uint8_t command, int sub) {
    if (const TClientHandler* h = m_Commands.Find(command, sub)) {
        // Requests of different connections run on several workers at once; this lock lets one own
        // handler run at a time, so a slow one holds up the others. It is recursive, so a handler
        // may route another own command on the same thread.
        std::lock_guard<std::recursive_mutex> lock(m_OwnLock);
        (*h)(client, message);
        return;
    }
    KV_LOG_DEBUG("TDataProcessorClient::ProcessClientToServer", "command %d/%d not served yet", command, sub);
}

// No lock is held here, so the data module can be entered by several workers at once. Without a
// data module the request is dropped.
void TDataProcessorClient::RouteToDataModule(CellClient* client, MemNode* message) {
    if (m_DataModule) m_DataModule->ReceiveClientData(client, message);
}

// False means only that the message was too short to hold a command; unknown or ignored commands
// still give true.
bool TDataProcessorClient::ProcessClientToServer(CellClient* client, MemNode* m) {
    using C = TClientCommand;
    const int n = m->use_size;
    if (n < 2) return false;
    const std::uint8_t command = m->buffer[1];
    // A two-byte message has no sub-command and gets -1, for which Find goes straight to the
    // command's general handler.
    const int sub = n >= 3 ? m->buffer[2] : TClientCommandTable::kAnySub;
    switch (static_cast<C>(command)) {
        case C::Session:
            // Only the online beds are answered here; the other sub-commands, login among them, go
            // to the data module.
            if (n < 3 || sub == ProtocolByte(TSessionSub::Ignored)) break;
            if (sub == ProtocolByte(TSessionSub::OnlineBeds))
                RouteOwn(client, m, command, sub);
            else
                RouteToDataModule(client, m);
            break;
        case C::Document:
            if (n < 3) break;
            // The range relies on the enum order: a value placed between Get and NewId goes to the
            // data module too. Sub-commands in neither branch are dropped.
            if (sub >= ProtocolByte(TDocumentSub::Get) && sub <= ProtocolByte(TDocumentSub::NewId))
                RouteToDataModule(client, m);
            else if (sub == ProtocolByte(TDocumentSub::Refresh) ||
                     sub == ProtocolByte(TDocumentSub::BedCommand) ||
                     sub == ProtocolByte(TDocumentSub::AlterInfo))
                RouteOwn(client, m, command, sub);
            break;
        case C::Dictionary:
            // At least one byte must follow the sub-command.
            if (n >= 4) RouteToDataModule(client, m);
            break;
        case C::PatientInfo:
        case C::Record:
        case C::UserManager:
        case C::ReportDesign:
        case C::ReportRun:
        case C::MonitorData:
        case C::MultiParam:
        case C::FetalAlarmConfig:
        case C::FetalEventConfig:
        case C::FetalMonitorConfig:
        case C::MaintainAction:
        case C::MaintainDevice:
        case C::MaintainGroup:
        case C::ThreeAnalyse:
        case C::DocumentInfo:
            // Only the command byte is certain here: a message may be just two bytes long, so the
            // receiver must check the length before reading further.
            RouteToDataModule(client, m);
            break;
        case C::MultiParamData:
            break;  // multi-parameter requests are not served
        case C::Analgesia:
            if (n >= 3 && (sub == ProtocolByte(TAnalgesiaSub::Command) ||
                           sub == ProtocolByte(TAnalgesiaSub::EnergyConfig)))
                RouteOwn(client, m, command, sub);
            break;
        case C::Heartbeat:
            // With a pool, DoClientDataProcess has already answered a client's heartbeat; this
            // serves the direct path.
            EchoHeartbeat(client, m);
            break;
        case C::WebService:
            // No length check: a two-byte request reaches the general handler, if one is
            // registered.
            RouteOwn(client, m, command, sub);
            break;
        default:
            KV_LOG_DEBUG("TDataProcessorClient::ProcessClientToServer", "command %d not in the catalogue",
                         command);
            break;
    }
    return true;
}

// Sends the received message back as it is. Without a server or client nothing is sent.
void TDataProcessorClient::EchoHeartbeat(CellClient* client, MemNode* message) {
    if (m_Server && client) m_Server->SendPacketToClient(client, message);
}
