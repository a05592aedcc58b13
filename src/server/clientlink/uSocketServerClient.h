#pragma once
// The listener of the central-station clients on client_port: keeps the map
// of connected clients, cuts each connection's bytes into client link frames
// and hands every message to the client processor, and frames outgoing
// messages for one client, all clients or the first client.
//
// Threads: a join comes on the accept thread, leaves and messages on the
// cell thread; the senders run on any thread (packet thread, relay, request workers,
// pollers). Lock order: m_SendLock (the one send buffer, one send at a time),
// then m_ClientMapLock (under which the broadcast filter is asked), then the
// cell's own locks. The processor's join and leave handlers run unlocked.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TcpServer.h"
#include "uClientLinkFrame.h"
#include "uMemPool.h"

class CellClient;

// Where the socket server hands what happens on its connections; the client
// processor implements it. Called on the framework's threads.
class IClientMessageHandler {
public:
    virtual ~IClientMessageHandler() = default;
    // One whole message; it lives in the socket server's buffer during the call only.
    virtual void DoClientDataProcess(CellClient* client, MemNode* message) = 0;
    virtual void OnClientJoin(CellClient* client) {}
    // The connection is deleted right after the call unless OnClientRelease keeps it.
    virtual void OnClientLeave(CellClient* client) {}
    // After the leave: true when the handler still uses the object and deletes it itself.
    virtual bool OnClientRelease(CellClient* client) { return false; }
    // The server is about to close its connections: no handler work may hold one after this.
    virtual void OnServerStopping() {}
};

// Posts a window message to the owner window (WM_CONNECTION_COUNT); never waits.
using TOwnerPost = std::function<void(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;

class TSocketServerClient : public TcpServer {
public:
    static constexpr std::uint32_t WM_CONNECTION_COUNT = 33771;

    TSocketServerClient(TMemPool* pool, IClientMessageHandler* handler, TOwnerPost post = {});
    ~TSocketServerClient() override;

    // Tells the handler, then closes every connection and stops the cells;
    // safe to call twice (the destructor calls it).
    void Shutdown();

    // Takes n receive packets from the pool, then starts n cells and the accept thread.
    void StartServer(int n);

    // Frames the message into the send buffer; true when every fragment fit.
    // Callers hold the send lock (the three send operations do).
    [[nodiscard]] bool SendPacket(const MemNode* message);
    // The message is never freed here: its producer gives it back.
    void SendPacketToClient(CellClient* client, const MemNode* message);
    // To every connection the broadcast filter takes (all of them while none is set).
    void SendPacketToAllClient(const MemNode* message);
    void SendPacketToFirstClient(const MemNode* message);
    // To the first connection (lowest socket, as SendPacketToFirstClient) that
    // accept takes; false when none does.
    [[nodiscard]] bool SendPacketToFirstClientWhere(const MemNode* message,
                                                    const std::function<bool(CellClient*)>& accept);

    // Which connections get broadcasts (and the first-client sends); set
    // before the listener opens. The
    // server passes only logged-in sessions: live data and patient rows are
    // not for a connection that has not proved who it is.
    void SetBroadcastFilter(std::function<bool(CellClient*)> accept) {
        m_BroadcastFilter = std::move(accept);
    }

    // A copy of the client map (connection, socket).
    std::map<CellClient*, unsigned> GetClientMap();
    // The peer address of every connection, read under the map's lock (a
    // copied map may hold connections that have gone since).
    std::vector<std::string> GetClientAddresses();
    int GetSendPosition() const { return m_SendPos; }
    const unsigned char* GetSendBuffer() const { return m_SendBuffer.get(); }

    void OnNetJoin(CellClient* client) override;
    void OnNetLeave(CellClient* client) override;
    void OnNetMsg(CellClient* client, int cellIndex) override;
    bool OnNetRelease(CellClient* client) override;

private:
    void TraceFrame(const TClientFrame& frame);

    TMemPool* m_Pool;
    IClientMessageHandler* m_Handler;
    TOwnerPost m_Post;
    std::atomic<bool> m_ShutDown{false};
    std::function<bool(CellClient*)> m_BroadcastFilter;
    std::map<CellClient*, unsigned> m_ClientMap;
    std::mutex m_ClientMapLock;  // never re-entered
    std::mutex m_SendLock;       // never re-entered: the send buffer and one send at a time
    std::unique_ptr<unsigned char[]> m_SendBuffer;
    int m_SendPos = 0;
    std::vector<TMemNodeHandle> m_RecvPackets;
    std::vector<std::unique_ptr<TClientFrameCutter>> m_Cutters;
};
