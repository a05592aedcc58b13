#include "uDataProcessorClient.h"

#include <exception>
#include <string>

#include "CellClient.h"
#include "uCircleThread.h"
#include "uLog.h"
#include "uMemPool.h"

namespace {

constexpr std::uint8_t kClassData = 1;
constexpr std::uint8_t kClassRequest = 2;
constexpr std::uint8_t kCmdHeartbeat = 19;

bool ProcessorAllowsBeforeLogin(const MemNode* m) {
    if (m->use_size < 2 || m->buffer[0] != kClassRequest) return false;
    if (m->buffer[1] == kCmdHeartbeat) return true;
    return m->use_size >= 3 && m->buffer[1] == 1 && m->buffer[2] == 1;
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
      m_EnergyLimit(o.EnergyLimit) {}

TDataProcessorClient::~TDataProcessorClient() {
    StopWebPollers();
}

void TDataProcessorClient::StartWebPollers(bool withData, std::function<void()> onWebData,
                                           std::function<void()> onWebHeart) {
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
    try {
        if (!message || message->use_size < 1) return;
        if (client && m_Sessions && !m_Sessions->IsLoggedIn(client) && !ProcessorAllowsBeforeLogin(message)) {
            ++m_DroppedBeforeLogin;
            KV_LOG_WARN("TDataProcessorClient::DoClientDataProcess",
                        "request before login dropped: ip:%s class=%d command=%d", client->GetIP(),
                        message->buffer[0], message->use_size > 1 ? message->buffer[1] : -1);
            return;
        }
        const std::uint8_t cls = message->buffer[0];
        if (cls == kClassData) return;  // clients send no class 1
        if (cls == kClassRequest) {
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
        (*h)(client, message);
        return;
    }
    KV_LOG_DEBUG("TDataProcessorClient::ProcessClientToServer", "command %d/%d not served yet", command, sub);
}

void TDataProcessorClient::RouteToDataModule(CellClient* client, MemNode* message) {
    if (m_DataModule) m_DataModule->ReceiveClientData(client, message);
}

bool TDataProcessorClient::ProcessClientToServer(CellClient* client, MemNode* m) {
    const int n = m->use_size;
    if (n < 2) return false;
    const std::uint8_t command = m->buffer[1];
    const int sub = n >= 3 ? m->buffer[2] : TClientCommandTable::kAnySub;
    switch (command) {
        case 1:
            if (n < 3 || sub == 5) break;
            if (sub == 3)
                RouteOwn(client, m, command, sub);
            else
                RouteToDataModule(client, m);
            break;
        case 3:
            if (n < 3) break;
            if (sub >= 1 && sub <= 3)
                RouteToDataModule(client, m);
            else if (sub == 4 || sub == 5 || sub == 9)
                RouteOwn(client, m, command, sub);
            break;
        case 6:
            if (n >= 4) RouteToDataModule(client, m);
            break;
        case 2:
        case 4:
        case 5:
        case 7:
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 22:
        case 115:
            RouteToDataModule(client, m);
            break;
        case 11:
            break;  // multi-parameter requests are not served
        case 18:
            if (n >= 3 && (sub == 1 || sub == 2)) RouteOwn(client, m, command, sub);
            break;
        case kCmdHeartbeat:
            EchoHeartbeat(client, m);
            break;
        case 20:
            RouteOwn(client, m, command, sub);
            break;
        default:
            KV_LOG_DEBUG("TDataProcessorClient::ProcessClientToServer", "command %d not in the catalogue",
                         command);
            break;
    }
    return true;
}

void TDataProcessorClient::EchoHeartbeat(CellClient* client, MemNode* message) {
    if (m_Server && client) m_Server->SendPacketToClient(client, message);
}
