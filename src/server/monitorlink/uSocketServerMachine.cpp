/*
 * Keeps the map of accepted controllers and moves packets both ways between them and the data
 * processor. A join that passes the allow list gets an id; OnNetMsg looks that id up, cuts the
 * connection's ring into packets and hands each on, first to the forwarder and then to the
 * processor. SendPacketToController takes the same id to find the way back. Start makes one
 * receive buffer per cell before the cells run, and Close empties the map before the base class
 * stops.
 */
#include "uSocketServerMachine.h"

#include <sys/socket.h>

#include <algorithm>
#include <exception>

#include "CellClient.h"
#include "uCommon.h"
#include "uDataProcessorMachine.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"
#include "uMonitorWire.h"
#include "uServerConfig.h"

namespace {

// Here the blank comes before each pair, so 0x0A 0xFF becomes " 0a ff" and follows a log prefix
// directly.
std::string MachineTraceText(const std::uint8_t* d, int n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        text += ' ';
        text += kDigits[d[i] >> 4];
        text += kDigits[d[i] & 0x0F];
    }
    return text;
}

}  // namespace

// A null owner leaves the processor and the pool null, and the allow list then keeps its default,
// as it does when the owner has no configuration.
TSocketServerMachine::TSocketServerMachine(IMonitorLinkOwner* owner)
    : m_Owner(owner),
      m_Processor(owner ? owner->GetDataProcessorMachine() : nullptr),
      m_MemPool(owner ? owner->GetMemPool() : nullptr) {
    if (owner)
        if (TServerConfig* config = owner->GetServerConfig())
            m_Allow = TMachineAllowList::FromIni(config->IniPath());
}

// Stopping here, not in the base destructor, keeps the overrides and the members they use alive
// while cell threads may still call them.
TSocketServerMachine::~TSocketServerMachine() {
    Close();  // the cell threads call our handlers until here
    m_RecvPackets.clear();
}

void TSocketServerMachine::Start(int n) {
    {
        KV_AUTOLOCK(&m_Lock);
        m_Closing = false;
    }
    // The buffers must exist before the base class starts, because OnNetMsg indexes this vector
    // without a lock.
    for (int i = 0; i < n; ++i) m_RecvPackets.push_back(TakeMemNode(m_MemPool, kReceivePacketSize));
    TcpServer::Start(n);
}

void TSocketServerMachine::Close() {
    {
        // The cells delete their connections without a leave: a send must not find them.
        KV_AUTOLOCK(&m_Lock);
        // Set in the same locked step as the clear: a join waiting for the lock then sees the flag
        // and adds nothing to the emptied map.
        m_Closing = true;
        m_Controllers.clear();
    }
    // The lock is released by now, so a handler still running on a cell thread can take it and
    // finish.
    TcpServer::Close();
}

// Only later joins are judged by the new list; controllers already in the map stay.
void TSocketServerMachine::SetMachineAllow(const TMachineAllowList& allow) {
    KV_AUTOLOCK(&m_Lock);
    m_Allow = allow;
}

int TSocketServerMachine::GetControllerCount() {
    KV_AUTOLOCK(&m_Lock);
    return static_cast<int>(m_Controllers.size());
}

void TSocketServerMachine::OnNetJoin(CellClient* client) {
    const std::string ip = client->GetIP();
    bool allowed;
    {
        KV_AUTOLOCK(&m_Lock);
        allowed = m_Allow.Allows(ip);
    }
    if (!allowed) {
        // The cell sees the end of the stream at its next pass and drops the connection.
        m_Refused.fetch_add(1);
        KV_LOG_WARN_LIMITED(ip, "refused connection", "TSocketServerMachine::OnNetJoin",
                            "拒绝连接:ip:%s (not in machine_allow)", ip.c_str());
        ::shutdown(static_cast<int>(client->GetSocket()), SHUT_RDWR);
        // No map entry is made, and that is what marks the connection as refused: OnNetMsg finds
        // no id and discards its bytes, and OnNetLeave finds nothing to remove.
        return;
    }
    KV_AUTOLOCK(&m_Lock);
    // Checked under this second lock because Close may have run since the allow list was read.
    if (m_Closing) return;
    // 0 stands for no connection; the ids run out only after 4 billion joins.
    if (++m_LastConnectionId == 0) ++m_LastConnectionId;
    // The key is the socket number, so an entry left under a reused number is replaced together
    // with its id.
    m_Controllers[client->GetSocket()] = TController{client, ip, m_LastConnectionId};
    KV_LOG_INFO("TSocketServerMachine::OnNetJoin", "网络控制器连接:ip:%s", ip.c_str());
    if (m_Processor) m_Processor->AnnounceAddress();
    if (m_Owner)
        // Only the shown count: the next join or leave posts it again.
        (void)m_Owner->PostToWindow(WM_CONNECTION_COUNT, 1, static_cast<std::intptr_t>(m_Controllers.size()));
}

void TSocketServerMachine::OnNetLeave(CellClient* client) {
    KV_AUTOLOCK(&m_Lock);
    auto it = m_Controllers.find(client->GetSocket());
    // The pointer is compared as well as the socket number, so a leave cannot remove another
    // connection that now holds the same number.
    if (it == m_Controllers.end() || it->second.client != client) return;  // a refused connection
    m_Controllers.erase(it);
    KV_LOG_INFO("TSocketServerMachine::OnNetLeave", "网络控制器掉线:ip:%s", client->GetIP());
    if (m_Owner)
        // Only the shown count: the next join or leave posts it again.
        (void)m_Owner->PostToWindow(WM_CONNECTION_COUNT, 1, static_cast<std::intptr_t>(m_Controllers.size()));
}

void TSocketServerMachine::OnNetMsg(CellClient* client, int cellIndex) {
    CycleBuffer<std::uint8_t>* ring = client->GetRecvBuffer();
    if (!ring) return;
    unsigned connection = 0;
    {
        KV_AUTOLOCK(&m_Lock);
        auto it = m_Controllers.find(client->GetSocket());
        // The id is copied out so that the lock is free during parsing and processing; it stays 0
        // when the socket or the client does not match.
        if (it != m_Controllers.end() && it->second.client == client) connection = it->second.id;
    }
    const bool served = connection != 0;
    // Each cell has its own buffer, so cells can parse at the same time. An index outside the
    // vector gives null, and the input is discarded below.
    MemNode* packet = cellIndex >= 0 && cellIndex < static_cast<int>(m_RecvPackets.size())
                          ? m_RecvPackets[static_cast<size_t>(cellIndex)].Get()
                          : nullptr;
    if (!served || !packet) {
        ring->Discard(ring->GetDataSize());  // a refused connection's bytes are never read
        return;
    }
    try {
        // The loop needs enough bytes to judge a packet head, and one call may deliver several
        // packets.
        while (!ring->IsEmpty() && ring->GetDataSize() >= MonitorHeadProbe(TMonitorHeadRule::Server)) {
            const std::uint8_t* first;
            const std::uint8_t* second;
            int firstCount;
            int secondCount;
            const int size = ring->GetReadRegions(first, firstCount, second, secondCount);
            // The ring may wrap, so the unread bytes are searched as two regions. After a discard
            // the loop starts again, which puts the head at offset 0 for the length step.
            const int skip = FindMonitorPacketHead(TMonitorHeadRule::Server, first, firstCount, second, size);
            if (skip > 0) {
                ring->Discard(skip);  // bytes that begin no packet
                continue;
            }
            // The first byte counts the bytes that follow it: 31 means a packet of 32 bytes.
            const int length = ring->PeekAt(0) + 1;
            // Nothing has been taken from the ring yet, so the next call finds the partial packet
            // whole from its first byte.
            if (size < length) break;  // the rest comes with later reads
            ring->Read(packet->buffer, length);
            packet->use_size = length;
            // The pointer is loaded once, so the null test and the call see the same value even if
            // another thread switches forwarding off. Forwarding comes before processing, so the
            // copy holds the bytes as received.
            if (IPacketForward* forward = m_TransData.load()) forward->SendData(packet->buffer, length);
            TLog* log = TLog::GetInstance();
            // Tested first so that the hex text is not built for every packet at other log levels.
            if (log->GetLevel() == LOG_TRACE)
                log->LevelLogF(LOG_TRACE, "TSocketServerMachine::OnNetMsg", "%s",
                               MachineTraceText(packet->buffer, length).c_str());
            TLogPeerScope peer(client->GetIP());  // bad-packet lines are limited per controller
            if (m_Processor) m_Processor->DoMachineDataProcess(packet, static_cast<int>(connection));
        }
    } catch (const std::exception& e) {
        // An exception while a packet is handled ends this pass, but that packet has already left
        // the ring, so the next call goes on behind it.
        KV_LOG_ERROR("TSocketServerMachine::OnNetMsg", "%s", e.what());
    }
}

// Changes the caller's buffer: byte 1 is overwritten before the send, so one packet must not be
// shared between threads sending to different controllers.
void TSocketServerMachine::SendPacketToController(MemNode* packet, unsigned connection) {
    if (!packet || !packet->buffer || packet->use_size <= 0 || connection == 0) return;
    std::string ip;
    int queued;
    {
        // Held while the bytes are queued: the connection cannot leave (and
        // its socket number go to another) in between.
        KV_AUTOLOCK(&m_Lock);
        // A linear search, because the map is ordered by socket and callers know only the id.
        auto it = std::find_if(m_Controllers.begin(), m_Controllers.end(),
                               [connection](const auto& entry) { return entry.second.id == connection; });
        if (it == m_Controllers.end()) return;
        ip = it->second.ip;
        std::uint8_t last = 0;
        try {
            last = GetIPLastNumber(ip);
        } catch (const std::exception&) {
            // An address that cannot be parsed sends 0 in byte 1 instead of losing the packet.
            last = 0;
        }
        if (packet->use_size > 1) packet->buffer[1] = last;
        queued = it->second.client->SendData(packet->buffer, packet->use_size);
    }
    // Logged after the lock is released, which is why the address was copied out of the map entry.
    if (queued == -1)
        KV_LOG_WARN_LIMITED(ip, "send ring full", "TSocketServerMachine::SendPacketToController",
                            "send ring of %s full: %d bytes not queued", ip.c_str(), packet->use_size);
}

void TSocketServerMachine::BroadcastPacket(const MemNode* packet) {
    if (packet && packet->buffer) SendToAll(packet->buffer, packet->use_size);
}

void TSocketServerMachine::BroadcastData(const void* data, int length) {
    if (data) SendToAll(data, length);
}
