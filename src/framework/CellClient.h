#pragma once
// Threads: the owning cell's thread receives and sends; any thread queues
// (SendData) under m_Lock, which guards the send ring alone.
#include <atomic>
#include <string>

#include "CycleBuffer.h"
#include "uCritSec.h"

class CellServer;

// One accepted connection: a 1 MiB receive ring (cell thread only) and a 1 MiB
// send ring (any thread queues, the cell thread sends). The socket is non-blocking.
class CellClient {
public:
    static constexpr int kRingSize = 1048576;
    // RecvData: the socket had nothing to read after all.
    static constexpr int kRecvNothing = -2;

    CellClient(unsigned char* recvScratch, unsigned char* sendScratch, const char* ip, unsigned socket);
    ~CellClient();
    CellClient(const CellClient&) = delete;
    CellClient& operator=(const CellClient&) = delete;

    unsigned GetSocket() const { return m_Socket; }
    const char* GetIP() const { return m_IP.c_str(); }
    // Read by the owning cell's thread (inside OnNetMsg).
    CycleBuffer<unsigned char>* GetRecvBuffer() { return &m_RecvBuffer; }

    // Queues the whole message or nothing: the count queued, 0 for a null
    // pointer or length <= 0, -1 when the send ring has no room for it.
    int SendData(const void* data, int length);
    // Bytes waiting in the send ring.
    int GetSendPending();

    // Cell thread: reads what the socket holds into the receive ring. The count
    // read, 1 when the ring is full (the handler must drain it), 0 when the peer
    // closed, -1 on an error, kRecvNothing when nothing was there.
    int RecvData();
    // Cell thread: sends from the send ring what the socket takes and removes
    // exactly that. The count sent (0 when nothing queued or the socket is
    // full), -1 on an error.
    int FlushSend();

private:
    friend class CellServer;

    unsigned m_Socket;
    CycleBuffer<unsigned char> m_RecvBuffer;
    CycleBuffer<unsigned char> m_SendBuffer;
    unsigned char* m_RecvScratch;
    unsigned char* m_SendScratch;
    TCritSec m_Lock;  // guards m_SendBuffer
    std::string m_IP;
    CellServer* m_Cell = nullptr;  // woken when data is queued
    bool m_WantWrite = false;      // cell thread: the socket was full at the last flush
};
