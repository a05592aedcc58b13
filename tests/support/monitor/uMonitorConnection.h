#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uMonitorPackets.h"

namespace kvmon {

// The network controller's TCP connection to the server's monitor port: sends
// bytes exactly as given (whole, or in chunks that arrive as separate reads)
// and records everything the server sends back, on its own thread.
class TMonitorConnection {
public:
    TMonitorConnection() = default;
    ~TMonitorConnection();
    TMonitorConnection(const TMonitorConnection&) = delete;
    TMonitorConnection& operator=(const TMonitorConnection&) = delete;

    // Connects within the time-out; false when the server cannot be reached.
    bool Connect(const std::string& host, int port,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    void Close();
    // False once closed or when the server ended the connection.
    bool IsConnected() const;

    // All bytes, blocking until sent; false when the connection is gone.
    bool Send(const Bytes& bytes);
    // Each chunk sent on its own, with a pause between them so that the
    // server reads them apart.
    bool SendChunks(const std::vector<Bytes>& chunks,
                    std::chrono::milliseconds gap = std::chrono::milliseconds(30));

    // Everything received so far.
    Bytes Received() const;
    // Everything received so far, forgotten here.
    Bytes TakeReceived();
    // Waits until at least `count` bytes have been received in all, the
    // time-out passes or the connection ends; true when they are there.
    bool WaitForBytes(size_t count, std::chrono::milliseconds timeout) const;

private:
    void ReceiveLoop();

    int m_Socket = -1;
    std::thread m_Reader;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Connected{false};
    mutable std::mutex m_Mutex;  // guards m_Received, m_Total
    mutable std::condition_variable m_Arrived;
    Bytes m_Received;
    size_t m_Total = 0;
    std::mutex m_SendMutex;
};

}  // namespace kvmon
