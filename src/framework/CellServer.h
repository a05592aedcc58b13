#pragma once
// Threads: the cell's own thread reads, sends and raises messages and
// leaves; the accept thread hands connections over and raises the join; any
// thread queues sends, requests a close or wakes the cell. m_PendingLock
// (new connections, close requests) comes before m_MapLock (the connection
// map); joins and leaves are raised under m_MapLock, and a handler that
// sends through the cell takes it again (both locks are re-entrant).
#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "uCritSec.h"

class CellClient;
class INetEvent;

// One worker of a TcpServer: a thread that serves up to 100 connections with
// poll(), receiving into their rings and sending what is queued.
class CellServer {
public:
    static constexpr int kMaxClients = 100;
    static constexpr int kScratchSize = 1048576;
    // Longest wait of an idle pass; queued data and new connections wake it at once.
    static constexpr int kPollTimeoutMs = 50;
    // SendToClient: no connection with that socket in this cell.
    static constexpr int kNoClient = -2;

    explicit CellServer(int index);
    // Stops and joins the thread, then closes and deletes every connection (no leave events).
    ~CellServer();
    CellServer(const CellServer&) = delete;
    CellServer& operator=(const CellServer&) = delete;

    void SetNetEvent(INetEvent* sink) { m_Sink = sink; }
    // Called on the cell thread after each connection left (the accept thread waits on it at the limit).
    void SetLeaveSignal(std::function<void()> signal) { m_LeaveSignal = std::move(signal); }
    void Start();
    // Stops the thread (joins it); called before the cell is deleted.
    void Stop();

    // Accept thread: hands a new connection over; raises OnNetJoin.
    void AddClient(CellClient* client);
    // Connections in the map and the pending list.
    unsigned GetClientCount() const { return m_ClientCount.load(); }
    int GetIndex() const { return m_Index; }

    // Queues the message for every client; returns how many full send rings
    // refused it (logged: the first refusal and every thousandth).
    int SendToAll(const void* data, int length);
    void SendToFirst(const void* data, int length);
    // Finds and queues under the map lock, so a connection that is leaving is never touched.
    // CellClient::SendData's result, or kNoClient.
    int SendToClient(unsigned socket, const void* data, int length);
    // The pointer is valid only while the connection has not left; use SendToClient to send.
    CellClient* FindClient(unsigned socket);
    // As SendToClient, but only to that very connection (its socket may have been reused).
    int SendToConnection(const CellClient* client, const void* data, int length);
    // Any thread: the connection is dropped at the start of the next pass (OnNetLeave as usual).
    void RequestClose(const CellClient* client);

    unsigned char* GetRecvScratch() { return m_RecvScratch; }
    unsigned char* GetSendScratch() { return m_SendScratch; }

    // Any thread: the next pass starts at once (queued data, new connection, stop).
    void Wake();

private:
    void OnRun();
    void OnClientLeave(CellClient* client);
    void MovePending();

    std::map<unsigned, CellClient*> m_Clients;
    std::vector<CellClient*> m_Pending;
    std::vector<const CellClient*> m_CloseRequests;  // under m_PendingLock
    void CloseRequested();
    TCritSec m_PendingLock;
    TCritSec m_MapLock;
    long m_RefusedSends = 0;  // broadcasts a full send ring refused; under m_MapLock
    std::thread m_Thread;
    std::atomic<bool> m_Run{false};
    bool m_Changed = false;
    std::atomic<bool> m_HasPending{false};
    std::atomic<bool> m_HasCloseRequests{false};
    std::atomic<bool> m_WakePending{false};
    int m_WakeFd = -1;
    unsigned char* m_RecvScratch;
    unsigned char* m_SendScratch;
    INetEvent* m_Sink = nullptr;
    std::function<void()> m_LeaveSignal;
    std::atomic<unsigned> m_ClientCount{0};
    int m_Index;
};
