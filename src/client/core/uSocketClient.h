#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CycleBuffer.h"
#include "TcpClient.h"
#include "uClientLinkFrame.h"
#include "uCritSec.h"

class TClientConfig;
class TMemPool;
struct MemNode;

// Takes every whole message of the server link, on the main thread.
class IServerMessageSink {
public:
    virtual ~IServerMessageSink() = default;
    virtual void ProcessServerMessage(MemNode* message) = 0;
};

// The client's one link to the server. A connection thread keeps the link up
// (an attempt, then a pause after each failure) and receives into a 1 MiB
// ring; when bytes come the main thread cuts the whole frames out of the
// ring, joins the fragments and hands each message to the sink in a pool
// buffer of its exact length. Outgoing messages go as one frame each; what
// the socket does not take at once waits in a queue that the connection
// thread drains when the socket is writable, so a sender never waits.
//
// Thread contract: made, ended and fed to the sink on the main thread; Send
// from any thread.
class TSocketClient : public QObject, public INetClientEvent {
    Q_OBJECT
public:
    static constexpr int kRingSize = 1048576;
    static constexpr int kMaxSendPayload = ClientLink::kFragmentPayload - 1;

    struct TOptions {
        int RetryPauseMs = 5000;       // between failed connection attempts
        bool CutOnArrival = true;      // false: only CutFrames cuts (tests drive it)
        int SendRestTimeoutMs = 3000;  // a queue the socket takes nothing of, then the link is closed
        int SendQueueBytes = 1048576;  // what the queue holds at most
    };

    // Starts the connection thread at once; the address comes from config
    // ([Connection] host and port).
    TSocketClient(TMemPool* pool, IServerMessageSink* sink, TClientConfig* config, TOptions options,
                  QObject* parent = nullptr);
    TSocketClient(TMemPool* pool, IServerMessageSink* sink, TClientConfig* config, QObject* parent = nullptr)
        : TSocketClient(pool, sink, config, TOptions{}, parent) {}
    ~TSocketClient() override;

    // Sends the message as one frame, or queues what the socket does not take
    // now. False when the payload is 45000 bytes or more, the link is down,
    // the socket failed (the link is then closed) or the queue is full. A
    // queue not drained in SendRestTimeoutMs closes the link: half a frame
    // would spoil every later one.
    [[nodiscard]] bool Send(const MemNode* message);
    [[nodiscard]] bool Send(const unsigned char* data, int length);
    bool IsConnected() const { return m_Connected.load(); }
    // Closes the connection; the thread connects anew to the address the
    // configuration holds now. Any thread.
    void Close();

    // The first message of every new connection, made on the connection
    // thread while it holds the send lock (the login again after a loss);
    // empty for none.
    void SetConnectGreeting(std::function<std::vector<unsigned char>()> greeting);

    // Received bytes not yet cut into frames.
    int PendingBytes();
    // Connection attempts so far, and when the last one began (steady clock, ms).
    int ConnectAttempts() const { return m_Attempts.load(); }
    long long LastAttemptMs() const { return m_LastAttemptMs.load(); }

    // Bytes queued for the socket.
    int QueuedBytes();
    // Connections made so far (the first and every one after a loss).
    int Connections() const { return m_Connections.load(); }

    // INetClientEvent, connection thread.
    void OnReceive(const char* data, int length) override;
    void OnWritable() override;
    // Every whole message in the ring goes to the sink (main thread).
    void CutFrames();

signals:
    // A new connection is up (main thread, soon after it was made, before
    // its first message is handed out).
    void Connected();

private:
    bool PackData(const unsigned char* data, int length);
    bool SendFrameLocked(int frameLength);
    // Under m_SendLock: the queue to the socket, as far as it takes it.
    void DrainQueueLocked();
    void CheckSendDeadline();
    void ReconnectThread();
    void TakeAddress();
    void LogDroppedFragments();
    // Main thread: Connected for a connection made since the last call.
    void SignalNewConnection();

    TMemPool* m_Pool;
    IServerMessageSink* m_Sink;
    TClientConfig* m_Config;
    TOptions m_Options;

    std::unique_ptr<TcpClient> m_Tcp;
    CycleBuffer<unsigned char> m_Ring;
    TCritSec m_SocketLock;  // guards the ring, the cutter and the assembler
    std::vector<unsigned char> m_FramePacket;
    TClientFrameCutter m_Cutter;
    TClientMessageAssembler m_Assembler;
    long long m_DroppedSeen = 0;
    long long m_JunkSeen = 0;

    std::recursive_mutex m_SendLock;  // one frame at a time on the wire, from any thread
    std::vector<unsigned char> m_SendBuffer;
    std::vector<unsigned char> m_SendQueue;  // under m_SendLock
    long long m_SendDeadlineMs = 0;          // the socket took nothing since SendRestTimeoutMs before
    std::function<std::vector<unsigned char>()> m_Greeting;

    std::mutex m_AddressLock;
    std::string m_Host;
    int m_Port = 0;

    std::atomic<bool> m_Running{true};
    std::atomic<bool> m_Connected{false};
    std::atomic<int> m_Attempts{0};
    std::atomic<int> m_Connections{0};
    int m_ConnectionsSignalled = 0;  // main thread
    std::atomic<long long> m_LastAttemptMs{0};
    std::mutex m_PauseLock;
    std::condition_variable m_Pause;
    std::atomic<bool> m_CutQueued{false};
    std::thread m_Thread;
};
