#pragma once
// A scripted server for the client's link: listens on loopback (port 0),
// accepts the client, records every frame it sends and sends scripted bytes
// back. One connection at a time; a new one replaces the old.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvtest {

using TPeerBytes = std::vector<std::uint8_t>;

class TScriptedServerPeer {
public:
    struct TFrame {
        int Connection = 0;  // 1 for the first accepted connection
        int Count = 0, Index = 0;
        TPeerBytes Payload;
        int FrameBytes = 0;  // the whole frame on the wire
    };
    // Messages to answer a received one with (whole messages, framed by the peer).
    using TAnswer = std::function<std::vector<TPeerBytes>(const TPeerBytes& message)>;

    TScriptedServerPeer();
    ~TScriptedServerPeer();
    TScriptedServerPeer(const TScriptedServerPeer&) = delete;
    TScriptedServerPeer& operator=(const TScriptedServerPeer&) = delete;

    int Port() const { return m_Port; }
    int Connections() const { return m_Connections.load(); }
    bool WaitConnections(int n, int timeoutMs) const;

    // Raw bytes to the current connection; false when there is none.
    bool SendRaw(const TPeerBytes& bytes);
    // One message framed as the server frames it (fragments of 45000 bytes).
    bool SendMessage(const TPeerBytes& message);
    void SetAnswer(TAnswer answer);
    // Closes the current connection (the client sees the server go).
    void DropConnection();
    // Stops reading the connection (its buffers fill up) or reads again.
    void SetReading(bool reading) { m_Reading.store(reading); }

    std::vector<TFrame> Frames() const;
    // The payloads received so far that begin with head, in order.
    std::vector<TPeerBytes> Received(const TPeerBytes& head) const;
    // Waits until at least n frames have come.
    bool WaitFrames(size_t n, int timeoutMs) const;
    long long BytesReceived() const { return m_BytesReceived.load(); }

    // The login reply the real server sends: rights, then the user rows.
    static std::vector<TPeerBytes> LoginReplies(bool userFound, const std::uint8_t versionTag[3]);
    // [2,1,2,<table id>] with an empty table of one text column.
    static TPeerBytes TableReply(int tableId);

private:
    void Run();
    void OnBytes(const std::uint8_t* data, int n);

    int m_Listen = -1;
    int m_Port = 0;
    int m_Wake[2] = {-1, -1};
    std::atomic<bool> m_Running{true};
    std::atomic<bool> m_Reading{true};
    std::atomic<int> m_Connections{0};
    std::atomic<long long> m_BytesReceived{0};
    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    int m_Client = -1;
    TPeerBytes m_Pending;
    std::vector<TFrame> m_Frames;
    TAnswer m_Answer;
    std::thread m_Thread;
};

}  // namespace kvtest
