/*
 * Keeps one TCP link to the server alive and carries framed messages both ways. A worker thread
 * connects, retries and runs the socket; received bytes go into a ring, and a cut queued to the
 * main thread turns them into frames, joins these into messages and hands each to the sink. Sends
 * go out on the caller's thread under the send lock, and what the socket does not take at once
 * waits in a queue until it is writable. Closing ends just the connection: the worker loop then
 * makes the next one.
 */
#include "uSocketClient.h"

#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "uClientConfig.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMemPool.h"

namespace {

// Steady clock: a change of the system time neither shortens nor stretches the send deadline.
long long LinkNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TSocketClient::TSocketClient(TMemPool* pool, IServerMessageSink* sink, TClientConfig* config,
                             TOptions options, QObject* parent)
    : QObject(parent),
      m_Pool(pool),
      m_Sink(sink),
      m_Config(config),
      m_Options(options),
      m_Tcp(std::make_unique<TcpClient>()),
      m_Ring(kRingSize),
      m_FramePacket(ClientLink::kMaxFramePayload + 16),
      m_Cutter(m_FramePacket.data(), static_cast<int>(m_FramePacket.size())),
      m_SendBuffer(ClientLink::kFragmentPayload + ClientLink::kFrameOverhead) {
    m_Tcp->SetNetEvent(this);
    // The receive step sleeps until bytes come or Close wakes it.
    m_Tcp->SetSelectTimeout(true, 0, 0);
    // Read before the thread starts, so that its first attempt already has the configured host and
    // port.
    TakeAddress();
    m_Thread = std::thread([this] { ReconnectThread(); });
}

TSocketClient::~TSocketClient() {
    m_Running.store(false);
    {
        // Taking the lock before the notify closes the gap between the retry pause's look at
        // m_Running and its sleep; the wake-up cannot fall in between.
        std::lock_guard<std::mutex> guard(m_PauseLock);
        m_Pause.notify_all();
    }
    m_Tcp->Close();
    if (m_Thread.joinable()) m_Thread.join();
    // The thread may have opened a socket after the first Close, just before it saw m_Running
    // false; after the join none can follow.
    m_Tcp->Close();
}

void TSocketClient::TakeAddress() {
    if (!m_Config) return;
    std::lock_guard<std::mutex> guard(m_AddressLock);
    m_Host = m_Config->host.trimmed().toStdString();
    m_Port = m_Config->port;
}

// The greeting is called on the reconnect thread under this same lock, so it must not rely on
// running on the main thread.
void TSocketClient::SetConnectGreeting(std::function<std::vector<unsigned char>()> greeting) {
    std::lock_guard<std::recursive_mutex> guard(m_SendLock);
    m_Greeting = std::move(greeting);
}

// Each turn either tries to connect or runs one step of the live connection. m_Connected alone
// chooses, so clearing it from another thread sends the loop back to connecting.
void TSocketClient::ReconnectThread() {
    while (m_Running.load()) {
        if (!m_Connected.load()) {
            std::string host;
            int port = 0;
            {
                // Copied out so that the address lock is free during the connect, and the main
                // thread can store a new address meanwhile.
                std::lock_guard<std::mutex> guard(m_AddressLock);
                host = m_Host;
                port = m_Port;
            }
            m_Attempts.fetch_add(1);
            m_LastAttemptMs.store(LinkNowMs());
            bool connected = false;
            {
                // The greeting is the first frame of the connection: nothing
                // else is sent between the connect and it.
                std::lock_guard<std::recursive_mutex> guard(m_SendLock);
                // What was queued for the connection before belongs to it.
                m_SendQueue.clear();
                // Write interest and the short select wait belonged to the old queue; without it
                // the receive step may sleep unbounded again.
                m_Tcp->SetWriteWanted(false);
                m_Tcp->SetSelectTimeout(true, 0, 0);
                if (m_Tcp->InitSocket() && m_Tcp->Connect(host.c_str(), port) == 0) {
                    // Set before the greeting goes out, because Send refuses while it is false.
                    // Send then locks m_SendLock a second time on this thread, which needs the
                    // recursive mutex.
                    m_Connected.store(true);
                    m_Connections.fetch_add(1);
                    connected = true;
                    KV_LOG_INFO("TSocketClient::ReconnectThread", "connected to %s:%d", host.c_str(), port);
                    // Queued before any cut of this connection's bytes.
                    QMetaObject::invokeMethod(this, [this] { SignalNewConnection(); }, Qt::QueuedConnection);
                    const std::vector<unsigned char> greeting =
                        m_Greeting ? m_Greeting() : std::vector<unsigned char>();
                    if (!greeting.empty() && !Send(greeting.data(), static_cast<int>(greeting.size())))
                        KV_LOG_ERROR("TSocketClient::ReconnectThread", "the login could not be sent again");
                }
            }
            if (!connected) {
                m_Tcp->Close();
                m_Connected.store(false);
                // The main thread reads the configured address again before the next attempt.
                QMetaObject::invokeMethod(this, [this] { TakeAddress(); }, Qt::QueuedConnection);
                KV_LOG_DEBUG("TSocketClient::ReconnectThread", "no connection to %s:%d; next try in %d ms",
                             host.c_str(), port, m_Options.RetryPauseMs);
                std::unique_lock<std::mutex> lock(m_PauseLock);
                m_Pause.wait_for(lock, std::chrono::milliseconds(m_Options.RetryPauseMs),
                                 [this] { return !m_Running.load(); });
            }
            continue;
        }
        // When a live connection ends, the next turn connects at once; the retry pause follows
        // only a failed attempt.
        if (!m_Tcp->OnRun()) {
            m_Connected.store(false);
            if (m_Running.load()) KV_LOG_INFO("TSocketClient::ReconnectThread", "connection ended");
            continue;
        }
        CheckSendDeadline();
    }
}

void TSocketClient::OnReceive(const char* data, int length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    int done = 0;
    while (done < length) {
        int written = 0;
        {
            KV_AUTOLOCK(&m_SocketLock);
            // Write tells how many bytes went in, so a block may enter in parts: if 60 of 100 are
            // taken, the next pass offers the other 40.
            written = m_Ring.Write(bytes + done, length - done);
        }
        if (written > 0) {
            done += written;
            // One cut queued at a time; a cut under way takes these bytes or queues the next.
            if (m_Options.CutOnArrival && !m_CutQueued.exchange(true))
                QMetaObject::invokeMethod(this, &TSocketClient::CutFrames, Qt::QueuedConnection);
            continue;
        }
        // The ring is full: the main thread's cut makes room; no byte is dropped.
        if (!m_Running.load()) return;
        // Sleeps with the ring's lock released, or the cut could never make room.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int TSocketClient::PendingBytes() {
    KV_AUTOLOCK(&m_SocketLock);
    return m_Ring.GetDataSize();
}

void TSocketClient::CutFrames() {
    // Cleared before the ring is read, so bytes arriving after the read queue another cut. Cleared
    // later, they could find the flag still set and lie in the ring until more data came.
    m_CutQueued.store(false);
    TakeAddress();
    // A cut left over from the connection before can run ahead of the queued signal and already
    // find new bytes; Connected is then emitted here, before their messages.
    SignalNewConnection();
    std::vector<std::vector<unsigned char>> messages;
    // If cutting throws, the messages completed up to then are still delivered below.
    try {
        KV_AUTOLOCK(&m_SocketLock);
        m_Cutter.Cut(m_Ring, [&](const TClientFrame& frame) {
            if (m_Assembler.Add(frame)) messages.push_back(m_Assembler.Message());
        });
        LogDroppedFragments();
    } catch (const std::exception& e) {
        KV_LOG_ERROR("TSocketClient::CutFrames", "%s", e.what());
    }
    // The lock is free again: a handler may open a modal box, whose loop cuts anew.
    for (const std::vector<unsigned char>& message : messages) {
        TMemNodeHandle guard = TakeMemNode(m_Pool, static_cast<int32_t>(message.size()));
        MemNode* node = guard.Get();
        if (!node) continue;
        if (!message.empty()) std::memcpy(node->buffer, message.data(), message.size());
        // Caught per message: a handler that throws costs its own message, and the ones after it
        // still reach the sink.
        try {
            if (m_Sink) m_Sink->ProcessServerMessage(node);
        } catch (const std::exception& e) {
            KV_LOG_ERROR("TSocketClient::CutFrames", "message %d/%d: %s", message.empty() ? -1 : message[0],
                         message.size() > 1 ? message[1] : -1, e.what());
        }
    }
}

void TSocketClient::SignalNewConnection() {
    if (const int made = m_Connections.load(); made != m_ConnectionsSignalled) {
        // Stored before the emit, so a receiver whose event loop cuts anew does not get the signal
        // twice. Connections made between two calls share one signal: 1 signalled and 3 made emits
        // once and stores 3.
        m_ConnectionsSignalled = made;
        emit Connected();
    }
}

// Both counters are running totals, and the log gives their growth since the last look: 7 dropped
// with 5 seen reports 2.
void TSocketClient::LogDroppedFragments() {
    if (m_Assembler.Dropped() != m_DroppedSeen) {
        KV_LOG_WARN("TSocketClient::CutFrames",
                    "%lld incomplete message(s) dropped: fragment out of sequence or "
                    "beyond 1 MiB",
                    m_Assembler.Dropped() - m_DroppedSeen);
        m_DroppedSeen = m_Assembler.Dropped();
    }
    if (m_Cutter.JunkBytes() != m_JunkSeen) {
        KV_LOG_DEBUG("TSocketClient::CutFrames", "%lld byte(s) outside frames skipped",
                     m_Cutter.JunkBytes() - m_JunkSeen);
        m_JunkSeen = m_Cutter.JunkBytes();
    }
}

// Builds the frame in the shared m_SendBuffer, so the caller holds the send lock until the frame
// is sent or queued. A length equal to kFragmentPayload is refused too.
bool TSocketClient::PackData(const unsigned char* data, int length) {
    if (length >= ClientLink::kFragmentPayload) {
        KV_LOG_WARN("TSocketClient::PackData ", "无法发送！数据太长:%d", length);
        return false;
    }
    if (!data || length <= 0) return false;
    unsigned char* f = m_SendBuffer.data();
    f[0] = f[1] = f[2] = f[3] = 0xFD;
    f[4] = 1;
    f[5] = 1;
    // The length counts the payload and the two closing bytes, low byte first: 300 bytes give 302,
    // stored as 46 and 1.
    f[6] = static_cast<unsigned char>((length + 2) & 0xFF);
    f[7] = static_cast<unsigned char>((length + 2) >> 8);
    std::memcpy(f + ClientLink::kHeaderSize, data, static_cast<size_t>(length));
    f[ClientLink::kHeaderSize + length] = 0x00;
    f[ClientLink::kHeaderSize + length + 1] = 0x0D;
    return true;
}

bool TSocketClient::Send(const MemNode* message) {
    if (!message) return false;
    return Send(message->buffer, message->use_size);
}

bool TSocketClient::Send(const unsigned char* data, int length) {
    if (!m_Tcp) return false;
    // A link being made holds the send lock (the greeting goes first): a
    // sender does not wait for it.
    if (!m_Connected.load()) {
        // Runs without the send lock, but at this length PackData returns before it touches the
        // shared buffer.
        if (length >= ClientLink::kFragmentPayload) PackData(data, length);  // logs the refusal
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(m_SendLock);
    if (!PackData(data, length)) return false;
    // Asked again under the lock: the link may have gone while this thread waited for it.
    if (!m_Connected.load()) {
        // Every request while the link is down comes here: one line a minute, the rest counted.
        KV_LOG_WARN_LIMITED("server link", "send while down", "TSocketClient::Send",
                            "message %d/%d not sent: no link to the server", length > 0 ? data[0] : -1,
                            length > 1 ? data[1] : -1);
        return false;
    }
    return SendFrameLocked(length + ClientLink::kFrameOverhead);
}

// Needs the send lock and a packed frame in m_SendBuffer. True means sent or queued, not that the
// server has it.
bool TSocketClient::SendFrameLocked(int frameLength) {
    const auto* frame = m_SendBuffer.data();
    int sent = 0;
    // While older bytes wait, nothing goes straight to the socket: a new frame would land in the
    // middle of an unfinished one.
    if (m_SendQueue.empty()) {
        const int n = m_Tcp->SendData(reinterpret_cast<const char*>(frame), frameLength);
        if (n == frameLength) return true;
        const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n < 0 && !wouldBlock) {
            if (m_Connected.load()) {
                KV_LOG_WARN("TSocketClient::Send", "0 of %d bytes sent; the connection is closed and made anew",
                            frameLength);
                Close();
            }
            return false;
        }
        // If 40 of 100 bytes were taken, the last 60 are queued; a socket that would block gives
        // -1, which becomes 0 and queues the whole frame.
        sent = std::max(n, 0);
        // Frames queued later do not move this deadline; only bytes the socket takes do.
        m_SendDeadlineMs = LinkNowMs() + m_Options.SendRestTimeoutMs;
    } else if (static_cast<int>(m_SendQueue.size()) + frameLength > m_Options.SendQueueBytes) {
        KV_LOG_WARN("TSocketClient::Send", "%d bytes wait for the socket already: a frame of %d bytes not sent",
                    static_cast<int>(m_SendQueue.size()), frameLength);
        return false;
    }
    m_SendQueue.insert(m_SendQueue.end(), frame + sent, frame + frameLength);
    // A bounded wait while bytes are queued, so the worker gets to the deadline check even when
    // the server sends nothing.
    m_Tcp->SetSelectTimeout(false, 0, 100 * 1000);
    m_Tcp->SetWriteWanted(true);
    return true;
}

void TSocketClient::DrainQueueLocked() {
    while (!m_SendQueue.empty()) {
        const int n = m_Tcp->SendData(reinterpret_cast<const char*>(m_SendQueue.data()),
                                      static_cast<int>(m_SendQueue.size()));
        if (n <= 0) return;  // not writable after all, or closed: the deadline decides
        m_SendQueue.erase(m_SendQueue.begin(), m_SendQueue.begin() + n);
        // Progress starts the period anew: a slow link that still takes bytes is kept, one that
        // takes none for SendRestTimeoutMs is closed.
        m_SendDeadlineMs = LinkNowMs() + m_Options.SendRestTimeoutMs;
    }
    // With nothing left to write, a writable socket would otherwise keep waking the worker for no
    // work.
    m_Tcp->SetWriteWanted(false);
    m_Tcp->SetSelectTimeout(true, 0, 0);
}

void TSocketClient::OnWritable() {
    std::lock_guard<std::recursive_mutex> guard(m_SendLock);
    DrainQueueLocked();
}

void TSocketClient::CheckSendDeadline() {
    std::lock_guard<std::recursive_mutex> guard(m_SendLock);
    if (m_SendQueue.empty() || LinkNowMs() < m_SendDeadlineMs) return;
    // Half a frame would spoil every later frame on this connection.
    KV_LOG_WARN("TSocketClient::Send", "%d bytes not sent in %d ms; the connection is closed and made anew",
                static_cast<int>(m_SendQueue.size()), m_Options.SendRestTimeoutMs);
    m_SendQueue.clear();
    m_Tcp->SetWriteWanted(false);
    m_Tcp->SetSelectTimeout(true, 0, 0);
    Close();
}

// Unlike Send, this waits for the lock while a connection is being made.
int TSocketClient::QueuedBytes() {
    std::lock_guard<std::recursive_mutex> guard(m_SendLock);
    return static_cast<int>(m_SendQueue.size());
}

void TSocketClient::Close() {
    if (!m_Tcp) return;
    // On the main thread the address is read now: the next attempt goes there.
    if (QThread::currentThread() == thread()) TakeAddress();
    // Cleared before the socket is closed, so that new senders are turned away first and the
    // worker's next turn connects again.
    m_Connected.store(false);
    m_Tcp->Close();
}
