#pragma once
// Threads: the owner opens, starts and closes; the accept thread takes
// connections, hands them to the cells and waits for a free slot at the
// limit (m_SlotMutex, m_SlotFreed); the cells' threads raise the events
// (the join on the accept thread); the senders run on any thread.
// m_CountLock guards the base handlers' connection count and nothing else.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "INetEvent.h"
#include "uCritSec.h"

class CellServer;
class CellClient;

// A TCP listener with one accept thread and a fixed set of cells. The concrete
// server derives from it, implements the three events and calls Close() in its
// own destructor (the threads call its handlers until then).
class TcpServer : public INetEvent {
public:
    static constexpr int kDefaultMaxClients = 100;

    TcpServer();
    ~TcpServer() override;
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    [[nodiscard]] bool InitSocket();
    // A null address binds to any address. Port 0 takes a free port (GetPort).
    [[nodiscard]] bool Bind(const char* ip, int port);
    [[nodiscard]] bool Listen(int backlog);
    void SetMaxClients(int maxClients) { m_MaxClients.store(maxClients); }
    // Creates and starts cells 0..n-1, then the accept thread.
    void Start(int n);
    int GetCellCount() const { return m_CellCount; }
    // The bound port (after Bind), or 0.
    int GetPort() const;

    // Queues the message for every client; returns how many full send rings
    // refused it (logged: the first refusal and every thousandth).
    int SendToAll(const void* data, int length);
    void SendToFirst(const void* data, int length);
    // Queues to the connection with that socket under its cell's map lock:
    // CellClient::SendData's result, or CellServer::kNoClient when no cell holds it.
    int SendToClient(unsigned socket, const void* data, int length);
    // The pointer is valid only while the connection has not left; to send, use SendToClient.
    CellClient* FindClient(unsigned socket);
    // Queues to that very connection, never to a later one on the same socket number.
    int SendToConnection(const CellClient* client, const void* data, int length);
    // Any thread: drops the connection in its cell's next pass.
    void CloseConnection(const CellClient* client);
    // Connections held by all cells.
    int GetClientCount() const;

    void AddClientToCellServer(unsigned socket, const char* ip);
    // Stops the accept thread and the cells and closes every socket; safe to call twice.
    void Close();

    // Base handlers keep the connection count; the concrete server overrides them.
    void OnNetJoin(CellClient* client) override;
    void OnNetLeave(CellClient* client) override;
    void OnNetMsg(CellClient* client, int cellIndex) override;

protected:
    int m_ConnectionCount = 0;  // kept by the base handlers only, under m_CountLock
    std::mutex m_CountLock;

private:
    void AcceptLoop();
    void SlotFreed();

    int m_Listen = -1;
    std::vector<CellServer*> m_Cells;
    std::thread m_AcceptThread;
    std::atomic<bool> m_Run{false};
    int m_CellCount = 0;
    std::atomic<int> m_MaxClients{kDefaultMaxClients};
    int m_WakeFd = -1;  // wakes the accept thread for Close
    std::mutex m_SlotMutex;
    std::condition_variable m_SlotFreed;
    unsigned m_LeaveSeq = 0;
};
