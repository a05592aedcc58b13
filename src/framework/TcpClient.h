#pragma once

#include <mutex>

// Receives bytes of a TcpClient; the data lies in the client's buffer and is valid only during the call.
class INetClientEvent {
public:
    virtual ~INetClientEvent() = default;
    virtual void OnReceive(const char* data, int length) = 0;
    // The socket takes bytes again (only while the owner wants to write).
    virtual void OnWritable() {}
};

// Plain TCP client: one non-blocking socket, a 1 MiB receive buffer and one
// receive step (OnRun) that the owner's thread calls in a loop. SendData may
// run on another thread; Close from any thread ends a waiting receive step.
class TcpClient {
public:
    static constexpr int kBufferSize = 1048576;
    static constexpr int kConnectTimeoutMs = 3000;

    TcpClient();
    virtual ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void SetNetEvent(INetClientEvent* sink) { m_Sink = sink; }
    // Block set: a receive step waits until something happens; else it waits at most sec/usec.
    void SetSelectTimeout(bool block, int sec, int usec);

    [[nodiscard]] bool InitSocket();
    // 0 when connected within 3 s, -1 otherwise.
    int Connect(const char* ip, int port);
    void Close();
    bool IsRun() const;
    // One receive step; false when the connection has ended.
    bool OnRun();
    // One non-blocking send of the whole buffer: the count taken (may be short), -1 otherwise.
    int SendData(const char* data, int length);
    // While wanted, the receive step also waits for the socket to take bytes
    // and then calls OnWritable. Any thread: a waiting step starts anew.
    void SetWriteWanted(bool wanted);

private:
    void CloseLocked();

    mutable std::mutex m_Mutex;  // guards m_Socket and the close hand-over
    int m_Socket = -1;
    INetClientEvent* m_Sink = nullptr;
    int m_TimeoutSec = 0;
    int m_TimeoutUsec = 0;
    bool m_Block = false;
    char* m_Buffer;
    int m_WakeFd = -1;          // Close wakes a waiting receive step through it
    int m_InterestFd = -1;      // SetWriteWanted wakes it to wait anew
    bool m_WriteWanted = false;
    bool m_InRun = false;       // a receive step is using the socket
    bool m_CloseAsked = false;  // Close came during a receive step: the step closes
};
