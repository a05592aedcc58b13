#pragma once
// The forwarding client: a copy of every controller packet goes to another
// TCP endpoint (a second central system, a test tool), and whatever that
// endpoint sends back goes to every connected controller.
//
// Threads: SendData runs on the monitor listener's cell threads and never
// waits on the network; Connect, Close and SetSocketServerMachine run on the
// switching thread; the replies are read on this object's receive thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "INetEvent.h"
#include "TcpClient.h"
#include "uMonitorLinkOwner.h"

class TSocketServerMachine;

class TSocketTransData : public INetClientEvent, public IPacketForward {
public:
    // Bytes of packets the target has not taken yet; beyond it whole packets are dropped.
    static constexpr std::size_t kPendingLimit = 256 * 1024;

    TSocketTransData();
    ~TSocketTransData() override;
    TSocketTransData(const TSocketTransData&) = delete;
    TSocketTransData& operator=(const TSocketTransData&) = delete;

    // A fresh socket when none is open; waits (bounded) for the receive
    // thread to let go of the previous one.
    [[nodiscard]] bool InitSocket();
    // Up to 3 s on the caller's thread; true when connected.
    [[nodiscard]] bool Connect(const std::string& ip, int port);
    void SendData(const std::uint8_t* data, int length) override;
    void Close();
    // Where the target's bytes go; null stops the relay (no relay runs after it returns).
    void SetSocketServerMachine(TSocketServerMachine* server);

    void OnReceive(const char* data, int length) override;

    bool IsConnected() const { return m_Connected.load() != 0; }
    long long GetDroppedCount() const { return m_Dropped.load(); }

private:
    void ReceiveLoop();
    // Under m_SendLock: the kept rest goes out first; true when nothing is left.
    bool FlushPendingLocked();

    TcpClient m_Client;
    std::atomic<std::uint8_t> m_Connected{0};
    std::atomic<std::uint8_t> m_Running{1};

    std::mutex m_WakeLock;
    std::condition_variable m_Wake;
    bool m_WakeSet = false;    // under m_WakeLock: a connect succeeded
    bool m_Receiving = false;  // under m_WakeLock: the receive thread serves a connection

    std::mutex m_ServerLock;
    TSocketServerMachine* m_Server = nullptr;  // under m_ServerLock

    std::mutex m_SendLock;
    std::vector<std::uint8_t> m_Pending;  // under m_SendLock: what a short send left over
    std::size_t m_PendingAt = 0;          // under m_SendLock: first byte not yet sent
    bool m_Congested = false;             // under m_SendLock: a drop was logged for this backlog
    std::atomic<long long> m_Dropped{0};

    std::thread m_Thread;  // last: starts when everything above exists
};
