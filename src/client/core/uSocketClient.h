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

class QTimer;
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
// ring; a 100 ms timer on the main thread cuts the whole frames out of the
// ring, joins the fragments and hands each message to the sink in a pool
// buffer of its exact length. Outgoing messages go as one frame each.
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
        int TickMs = 100;              // frame timer
        int SendRestTimeoutMs = 3000;  // the rest of a short send, then the link is closed
    };

    // Starts the connection thread and the frame timer at once; the address
    // comes from config ([Connection] host and port).
    TSocketClient(TMemPool* pool, IServerMessageSink* sink, TClientConfig* config, TOptions options,
                  QObject* parent = nullptr);
    TSocketClient(TMemPool* pool, IServerMessageSink* sink, TClientConfig* config, QObject* parent = nullptr)
        : TSocketClient(pool, sink, config, TOptions{}, parent) {}
    ~TSocketClient() override;

    // Sends the message as one frame. True when the whole frame went out;
    // false when the payload is 45000 bytes or more, the link is down, or the
    // frame could not be written completely (the link is then closed).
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

    // Connections made so far (the first and every one after a loss).
    int Connections() const { return m_Connections.load(); }

    // INetClientEvent, connection thread.
    void OnReceive(const char* data, int length) override;
    // One frame tick: every whole message in the ring goes to the sink.
    void OnTimer();

signals:
    // A new connection is up (main thread, on the frame tick after it was
    // made, before its first message is handed out).
    void Connected();

private:
    bool PackData(const unsigned char* data, int length);
    bool SendFrameLocked(int frameLength);
    void ReconnectThread();
    void TakeAddress();
    void LogDroppedFragments();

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
    QTimer* m_Timer;
    std::thread m_Thread;
};
