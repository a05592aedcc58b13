#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "uMonitorPackets.h"

namespace kvmon {

// The other end of data forwarding: a loopback listener that takes one
// connection after the other, records what arrives and can answer on the
// current connection. A target that does not read lets the sender's
// buffers fill (its receive buffer is kept small).
class TForwardTarget {
public:
    explicit TForwardTarget(bool reading = true);
    ~TForwardTarget();
    TForwardTarget(const TForwardTarget&) = delete;
    TForwardTarget& operator=(const TForwardTarget&) = delete;

    int Port() const { return m_Port; }
    void SetReading(bool reading) { m_Reading = reading; }
    // Every byte received on any connection, in order.
    Bytes Received() const;
    int Connections() const { return m_Connections.load(); }
    // To the current connection; false when there is none.
    bool Send(const Bytes& bytes);
    // Ends the current connection from this side.
    void Drop();
    bool WaitForBytes(size_t count, std::chrono::milliseconds timeout) const;

private:
    void Loop();

    int m_Listen = -1;
    int m_Port = 0;
    std::atomic<bool> m_Reading;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    mutable std::mutex m_Mutex;  // guards m_Conn, m_Received
    int m_Conn = -1;
    Bytes m_Received;
    std::thread m_Thread;
};

}  // namespace kvmon
