#pragma once
// A client of the client protocol for tests and benchmarks: connects to a
// server on loopback, frames what it sends and cuts and joins what it gets
// with the server's frame code, and records every message with its arrival
// time. Not thread-safe: one thread drives one client.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CycleBuffer.h"
#include "uClientLinkFrame.h"

class TClientDataSet;

namespace kvtest {

using TBytes = std::vector<std::uint8_t>;

struct TReceived {
    TBytes Bytes;
    std::chrono::steady_clock::time_point Arrived;
};

class TScriptedClient {
public:
    TScriptedClient();
    ~TScriptedClient();
    TScriptedClient(const TScriptedClient&) = delete;
    TScriptedClient& operator=(const TScriptedClient&) = delete;

    bool Connect(int port, const char* host = "127.0.0.1");
    void Close();
    bool Connected() const { return m_Fd >= 0; }
    // The peer closed the connection (seen while receiving).
    bool PeerClosed() const { return m_PeerClosed; }

    // One message, framed as the client program frames it.
    bool Send(const TBytes& message);
    // Bytes as they stand (junk, pieces of frames).
    bool SendRaw(const void* data, int length);

    // The first waiting or arriving message that matches, taken out of the
    // queue; none when timeoutMs passes first.
    std::optional<TReceived> WaitFor(const std::function<bool(const TBytes&)>& match, int timeoutMs);
    std::optional<TReceived> WaitForPrefix(const TBytes& prefix, int timeoutMs);
    // Receives for ms and returns (and takes out) everything queued.
    std::vector<TReceived> Collect(int ms);
    // Messages received and not taken yet.
    const std::deque<TReceived>& Queue() const { return m_Queue; }

    // Login with the MD5 form: reply 1 (rights) when the server sends it and
    // reply 2 (the user's row); true when reply 2 holds a row.
    bool Login(const std::string& user, const std::string& password, int timeoutMs = 5000,
               TClientDataSet* userRow = nullptr, TClientDataSet* rights = nullptr);

    // [2, 1, 1, 15, 1, 1] + name + UTF-16 NUL + MD5 digest as 32 upper-case hex digits, all UTF-16LE.
    static TBytes LoginMessage(const std::string& user, const std::string& password);
    static TBytes Utf16(const std::string& utf8);
    // The request bytes followed by the text in UTF-16LE.
    static TBytes WithText(TBytes head, const std::string& utf8);
    static std::string Md5Hex(const std::string& text);
    // Reads the packed dataset stream that starts at offset; false when it cannot be read.
    static bool ReadStream(const TBytes& message, size_t offset, TClientDataSet& ds);
    // The dataset's change set as the client sends it: the binary packet, packed.
    static TBytes PackChangeSet(const TClientDataSet& ds);
    // A save request [2, command, 2, table id] + packed change set.
    static TBytes SaveRequest(std::uint8_t command, std::uint8_t tableId, const TClientDataSet& ds);

private:
    // Receives what is there, waiting at most waitMs; false when the connection ended.
    bool Pump(int waitMs);

    int m_Fd = -1;
    bool m_PeerClosed = false;
    CycleBuffer<unsigned char> m_Ring;
    std::unique_ptr<unsigned char[]> m_Packet;
    TClientFrameCutter m_Cutter;
    TClientMessageAssembler m_Assembler;
    std::deque<TReceived> m_Queue;
    std::vector<unsigned char> m_Scratch;
};

}  // namespace kvtest
