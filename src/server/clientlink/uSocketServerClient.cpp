/*
 * Turns the byte streams of the client connections into whole messages for the handler, and
 * outgoing messages into framed bytes for one connection, the first or all that qualify. Inbound,
 * each cell has a cutter and a receive packet of its own, found by the cell's index, so nothing is
 * shared between cells. Outbound, every sender frames into the one send buffer and has to hold
 * m_SendLock from framing until the bytes are handed on. The client map is filled on join and
 * emptied on leave; the filtered senders choose their targets from it and then send by socket
 * number.
 */
#include "uSocketServerClient.h"

#include <cstdio>
#include <exception>
#include <string>

#include "CellClient.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"

TSocketServerClient::TSocketServerClient(TMemPool* pool, IClientMessageHandler* handler, TOwnerPost post)
    : m_Pool(pool),
      m_Handler(handler),
      m_Post(std::move(post)),
      m_SendBuffer(new unsigned char[ClientLink::kSendBufferSize]) {}

TSocketServerClient::~TSocketServerClient() {
    // The cell threads call the handlers until they are stopped.
    Shutdown();
    // Released only after Shutdown: the cutters work on the buffers of these packets for as long
    // as a cell runs.
    m_RecvPackets.clear();
}

void TSocketServerClient::Shutdown() {
    // The exchange lets the handler hear of the stop once, although the destructor calls this
    // again. It is told before Close because its running requests may still use connections.
    if (m_Handler && !m_ShutDown.exchange(true)) m_Handler->OnServerStopping();
    Close();
}

// Without a handler the answer is false: nobody here needs the object after its leave.
bool TSocketServerClient::OnNetRelease(CellClient* client) {
    return m_Handler && m_Handler->OnClientRelease(client);
}

void TSocketServerClient::StartServer(int n) {
    for (int i = 0; i < n; ++i) {
        TMemNodeHandle node = TakeMemNode(m_Pool, ClientLink::kRecvPacketSize);
        // Both lists grow together, even by a null, so that index i means cell i in each. The
        // buffer has to be read before the handle is moved away on the next line.
        m_Cutters.push_back(node ? std::make_unique<TClientFrameCutter>(node->buffer, node->size) : nullptr);
        m_RecvPackets.push_back(std::move(node));
    }
    // Comes last because OnNetMsg reads both lists without a lock; they must not grow once a cell
    // runs.
    Start(n);
}

bool TSocketServerClient::SendPacket(const MemNode* message) {
    static const char* const kTag = "TSocketServerClient::SendPacket";
    m_SendPos = 0;
    try {
        const int n = message ? message->use_size : 0;
        // A length equal to kMaxMessage is refused too. A null message counts as length 0 and ends
        // at the quiet return below.
        if (!m_SendBuffer || n >= ClientLink::kMaxMessage) {
            KV_LOG_WARN(kTag, "无法发送！数据太长:use_size=%d", n);  // really too long for the link
            return false;
        }
        if (n <= 0) return false;  // an empty message gives no frame
        int reached = 0;
        const int written =
            FrameClientMessage(message->buffer, n, m_SendBuffer.get(), ClientLink::kSendBufferSize, &reached);
        // Stored before the check so that the warning can tell how far the framing got. The
        // position is good for sending only after a true result.
        m_SendPos = reached;
        if (written < 0) {
            KV_LOG_WARN(kTag, "无法发送！数据太长:m_sendPos=%d", m_SendPos);  // frames past the buffer
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
        return false;
    }
}

void TSocketServerClient::SendPacketToClient(CellClient* client, const MemNode* message) {
    static const char* const kTag = "TSocketServerClient::SendPacketToClient";
    if (!client) return;
    try {
        // Held over framing and sending together; another sender in between would overwrite the
        // buffer.
        std::lock_guard<std::mutex> lock(m_SendLock);
        if (!SendPacket(message)) return;
        // Under the cell's lock, to that very connection: one that has left is not touched.
        const int rc = SendToConnection(client, m_SendBuffer.get(), m_SendPos);
        // The message cannot be null at this point, since SendPacket has returned false for that,
        // so its size may be logged.
        if (rc == -1) {
            // A client that does not read its replies cannot be answered any more.
            KV_LOG_WARN_LIMITED(client->GetIP(), "send ring full", kTag,
                                "send ring of %s full: reply of %d bytes not queued, connection closed",
                                client->GetIP(), message->use_size);
            CloseConnection(client);
        }
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
    }
}

void TSocketServerClient::SendPacketToAllClient(const MemNode* message) {
    try {
        std::lock_guard<std::mutex> lock(m_SendLock);
        if (!SendPacket(message)) return;
        if (!m_BroadcastFilter) {
            SendToAll(m_SendBuffer.get(), m_SendPos);
            return;
        }
        // A connection the filter takes has joined (it has spoken), so the
        // map holds it; by socket, so one that left meanwhile is not touched.
        std::vector<unsigned> sockets;
        {
            // The map lock covers only the choice of targets and is given up before the first
            // send. The filter runs under it and so must not call anything that takes this lock
            // again, such as GetClientMap.
            std::lock_guard<std::mutex> mapLock(m_ClientMapLock);
            sockets.reserve(m_ClientMap.size());
            for (const auto& [client, socket] : m_ClientMap)
                if (m_BroadcastFilter(client)) sockets.push_back(socket);
        }
        // The results are not looked at, so a failure reported for one connection does not keep
        // the message from the rest.
        for (unsigned socket : sockets) SendToClient(socket, m_SendBuffer.get(), m_SendPos);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TSocketServerClient::SendPacketToAllClient", "%s", e.what());
    }
}

void TSocketServerClient::SendPacketToFirstClient(const MemNode* message) {
    if (m_BroadcastFilter) {
        // No client that the filter takes is no fault: such a message is for none then.
        (void)SendPacketToFirstClientWhere(message, m_BroadcastFilter);
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(m_SendLock);
        if (SendPacket(message)) SendToFirst(m_SendBuffer.get(), m_SendPos);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TSocketServerClient::SendPacketToFirstClient", "%s", e.what());
    }
}

bool TSocketServerClient::SendPacketToFirstClientWhere(const MemNode* message,
                                                       const std::function<bool(CellClient*)>& accept) {
    static const char* const kTag = "TSocketServerClient::SendPacketToFirstClientWhere";
    bool found = false;
    unsigned socket = 0;
    {
        // Taken and released before m_SendLock is taken: holding it across the send would reverse
        // the lock order and could deadlock with a broadcast.
        std::lock_guard<std::mutex> lock(m_ClientMapLock);
        // The map is ordered by object address, not by socket, so the whole map is walked. With
        // sockets 12, 7 and 9 in that order and all acceptable, 12 is taken, 7 replaces it, and
        // accept is not even asked about 9.
        for (const auto& [client, s] : m_ClientMap)
            if ((!found || s < socket) && accept(client)) {
                found = true;
                socket = s;
            }
    }
    if (!found) return false;
    try {
        std::lock_guard<std::mutex> lock(m_SendLock);
        if (!SendPacket(message)) return false;
        // By socket: a connection that left meanwhile is not touched.
        return SendToClient(socket, m_SendBuffer.get(), m_SendPos) >= 0;
    } catch (const std::exception& e) {
        KV_LOG_ERROR(kTag, "%s", e.what());
        return false;
    }
}

std::map<CellClient*, unsigned> TSocketServerClient::GetClientMap() {
    std::lock_guard<std::mutex> lock(m_ClientMapLock);
    return m_ClientMap;
}

std::vector<std::string> TSocketServerClient::GetClientAddresses() {
    std::lock_guard<std::mutex> lock(m_ClientMapLock);
    std::vector<std::string> addresses;
    addresses.reserve(m_ClientMap.size());
    // The objects can be read here because a leave has to take the same lock to erase its entry
    // before the connection is deleted.
    for (const auto& entry : m_ClientMap) addresses.emplace_back(entry.first->GetIP());
    return addresses;
}

void TSocketServerClient::OnNetJoin(CellClient* client) {
    TcpServer::OnNetJoin(client);
    int count;
    {
        std::lock_guard<std::mutex> lock(m_ClientMapLock);
        // Assigned rather than inserted: should an object address come up again, its entry gets
        // the new socket.
        m_ClientMap[client] = client->GetSocket();
        count = static_cast<int>(m_ClientMap.size());
    }
    // Called after the map lock is released, so the handler may use the senders and map readers;
    // the connection is already in the map by then.
    if (m_Handler) m_Handler->OnClientJoin(client);
    if (m_Post) m_Post(WM_CONNECTION_COUNT, 2, count);
    KV_LOG_INFO("TSocketServerClient::OnNetJoin", "客户端上线:ip:%s", client->GetIP());
}

void TSocketServerClient::OnNetLeave(CellClient* client) {
    TcpServer::OnNetLeave(client);
    int count;
    {
        std::lock_guard<std::mutex> lock(m_ClientMapLock);
        // Erased before the handler hears of the leave, so from here on no filter or address list
        // meets this connection.
        m_ClientMap.erase(client);
        count = static_cast<int>(m_ClientMap.size());
    }
    if (m_Handler) m_Handler->OnClientLeave(client);
    if (m_Post) m_Post(WM_CONNECTION_COUNT, 2, count);
    KV_LOG_INFO("TSocketServerClient::OnNetLeave", "客户端下线:ip:%s", client->GetIP());
}

void TSocketServerClient::TraceFrame(const TClientFrame& frame) {
    // The dump goes out in lines of at most 4096 characters.
    static const char* const kTag = "TSocketServerClient::OnNetMsg";
    std::string text;
    text.reserve(4096);
    auto put = [&](unsigned char b) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02x", b);
        text += hex;
        // Each byte takes 3 characters, so a line goes out after 1365 bytes (4095 characters) and
        // the text never outgrows its reserve.
        if (text.size() + 3 >= 4096) {
            KV_LOG_TRACE(kTag, "%s", text.c_str());
            text.clear();
        }
    };
    // The header's length is the payload plus the two closing bytes put at the end, low byte
    // first: a payload of 300 gives 302, dumped as 2e 01.
    const int l = frame.Length + 2;
    const unsigned char head[ClientLink::kHeaderSize] = {0xFD,
                                                         0xFD,
                                                         0xFD,
                                                         0xFD,
                                                         frame.Count,
                                                         frame.Index,
                                                         static_cast<unsigned char>(l & 0xFF),
                                                         static_cast<unsigned char>((l >> 8) & 0xFF)};
    for (unsigned char b : head) put(b);
    // A login carries the password digest: only its leading bytes are dumped.
    const bool login =
        frame.Length >= 3 && frame.Payload[0] == 2 && frame.Payload[1] == 1 && frame.Payload[2] == 1;
    // A login of 40 bytes shows 6 and then the dots; one of 5 bytes is shown whole, without dots.
    const int shown = login ? (frame.Length < 6 ? frame.Length : 6) : frame.Length;
    for (int i = 0; i < shown; ++i) put(frame.Payload[i]);
    if (shown < frame.Length) text += " ..";
    put(0x00);
    put(0x0D);
    // Empty when the last byte has just filled and sent a line.
    if (!text.empty()) KV_LOG_TRACE(kTag, "%s", text.c_str());
}

void TSocketServerClient::OnNetMsg(CellClient* client, int cellIndex) {
    if (cellIndex < 0 || cellIndex >= static_cast<int>(m_Cutters.size()) || !m_Cutters[cellIndex]) {
        // No receive packet for this cell: nothing can be cut, keep the ring from filling.
        client->GetRecvBuffer()->Discard(client->GetRecvBuffer()->GetDataSize());
        return;
    }
    // The cutter was built on this packet's buffer, so no payload is copied below; only the length
    // is set for each frame. One packet serves all frames of the cell in turn.
    MemNode* packet = m_RecvPackets[static_cast<size_t>(cellIndex)].Get();
    m_Cutters[static_cast<size_t>(cellIndex)]->Cut(*client->GetRecvBuffer(), [&](const TClientFrame& frame) {
        // Clients send every message as one frame; fragments are not joined.
        if (frame.Count != 1 || frame.Index != 1) {
            KV_LOG_WARN_LIMITED(client->GetIP(), "fragment dropped", "TSocketServerClient::OnNetMsg",
                                "fragment %d of %d from %s dropped", frame.Index, frame.Count,
                                client->GetIP());
            return;
        }
        // The level is tested first because the dump formats every byte separately, too costly for
        // each message when nobody reads it.
        if (TLog::GetInstance()->GetLevel() <= LOG_TRACE) TraceFrame(frame);
        packet->use_size = frame.Length;
        if (m_Handler) m_Handler->DoClientDataProcess(client, packet);
    });
}
