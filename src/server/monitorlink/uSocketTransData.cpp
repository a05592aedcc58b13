/*
 * Runs one outgoing connection whose send side keeps what the socket does not take, while a
 * receive thread sleeps until Connect wakes it. The order is InitSocket, Connect, any number of
 * sends, then Close. Kept bytes always go out before newer packets, so the stream stays in order.
 * Close clears the connected flag, which ends the inner receive loop, and the next InitSocket
 * waits for that.
 */
#include "uSocketTransData.h"

#include <cerrno>
#include <chrono>

#include "uLog.h"
#include "uSocketServerMachine.h"

TSocketTransData::TSocketTransData() {
    m_Client.SetNetEvent(this);
    m_Client.SetSelectTimeout(true, 0, 0);
    // Started last, when the event target and the timeout are set on the client the thread will
    // use.
    m_Thread = std::thread([this] { ReceiveLoop(); });
}

TSocketTransData::~TSocketTransData() {
    // Cleared before the wake-up, so the thread finds it 0 and leaves instead of serving again.
    // Close ends the inner loop if a connection is being served.
    m_Running = 0;
    Close();
    {
        std::lock_guard lock(m_WakeLock);
        m_WakeSet = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

bool TSocketTransData::InitSocket() {
    {
        // After a close the receive step still holds the old socket for a moment.
        std::unique_lock lock(m_WakeLock);
        // Gives up with false after two seconds, so the caller cannot hang on a receive step that
        // does not end.
        if (!m_Wake.wait_for(lock, std::chrono::seconds(2), [this] { return !m_Receiving; })) return false;
    }
    if (m_Client.IsRun()) return true;
    return m_Client.InitSocket();
}

bool TSocketTransData::Connect(const std::string& ip, int port) {
    {
        // A rest kept for an earlier connection would start the new stream inside a packet.
        std::lock_guard lock(m_SendLock);
        m_Pending.clear();
        m_PendingAt = 0;
        m_Congested = false;
    }
    if (m_Client.Connect(ip.c_str(), port) != 0) {
        m_Connected = 0;
        return false;
    }
    // Set before the wake-up: the thread tests it right after waking, and with 0 there it would
    // skip the connection and sleep again.
    m_Connected = 1;
    {
        std::lock_guard lock(m_WakeLock);
        m_WakeSet = true;
    }
    m_Wake.notify_all();
    return true;
}

void TSocketTransData::Close() {
    m_Connected = 0;
    m_Client.Close();
    std::lock_guard lock(m_SendLock);
    m_Pending.clear();
    m_PendingAt = 0;
}

void TSocketTransData::SetSocketServerMachine(TSocketServerMachine* server) {
    // OnReceive holds the same lock during its broadcast, so this call waits for a running relay
    // to finish before it changes the target.
    std::lock_guard lock(m_ServerLock);
    m_Server = server;
}

void TSocketTransData::OnReceive(const char* data, int length) {
    std::lock_guard lock(m_ServerLock);
    if (m_Server) m_Server->BroadcastData(data, length);
}

bool TSocketTransData::FlushPendingLocked() {
    while (m_PendingAt < m_Pending.size()) {
        const int n = m_Client.SendData(reinterpret_cast<const char*>(m_Pending.data() + m_PendingAt),
                                        static_cast<int>(m_Pending.size() - m_PendingAt));
        if (n <= 0) return false;
        // A short send only moves the offset: with 1000 bytes kept and 600 taken, the next try
        // starts at byte 600.
        m_PendingAt += static_cast<std::size_t>(n);
    }
    m_Pending.clear();
    m_PendingAt = 0;
    // The backlog is gone, so the next drop may log a warning again.
    m_Congested = false;
    return true;
}

void TSocketTransData::SendData(const std::uint8_t* data, int length) {
    if (!data || length <= 0 || !m_Connected.load()) return;
    std::lock_guard lock(m_SendLock);
    if (FlushPendingLocked()) {
        const int n = m_Client.SendData(reinterpret_cast<const char*>(data), length);
        if (n == length) return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;  // the connection is gone
        // The unsent end of the packet is kept, since the target would otherwise lose packet
        // alignment: 30 of 100 bytes sent leaves 70.
        const int sent = n < 0 ? 0 : n;
        m_Pending.assign(data + sent, data + length);
        m_PendingAt = 0;
        return;
    }
    // The target is behind: keep whole packets up to the bound, drop the rest whole.
    if (m_Pending.size() - m_PendingAt + static_cast<std::size_t>(length) <= kPendingLimit) {
        // Sent bytes are removed before appending, so the buffer itself stays within the bound.
        if (m_PendingAt > 0) {
            m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<std::ptrdiff_t>(m_PendingAt));
            m_PendingAt = 0;
        }
        m_Pending.insert(m_Pending.end(), data, data + length);
        return;
    }
    // With 262,100 bytes unsent, a packet of 44 still fits the bound of 262,144, and one of 100 is
    // dropped.
    const long long dropped = ++m_Dropped;
    if (!m_Congested) {
        m_Congested = true;
        KV_LOG_WARN("TSocketTransData::SendData",
                    "forward target takes no data: packets dropped (%lld so far)", dropped);
    }
}

void TSocketTransData::ReceiveLoop() {
    while (m_Running.load()) {
        {
            std::unique_lock lock(m_WakeLock);
            m_Wake.wait(lock, [this] { return m_WakeSet; });
            m_WakeSet = false;
            if (!m_Running.load()) break;
            // Set in the same locked step that consumes the wake-up, so InitSocket cannot see the
            // thread as idle in between.
            m_Receiving = true;
        }
        while (m_Connected.load()) m_Connected = m_Client.OnRun() ? 1 : 0;
        {
            std::lock_guard lock(m_WakeLock);
            m_Receiving = false;
        }
        m_Wake.notify_all();
    }
}
