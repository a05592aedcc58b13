#pragma once

// The network adapter on the far end of a serial line, for tests of the
// console's adapter tab: it opens its end of a pseudo-terminal pair raw,
// checks and records every 12-byte command frame, answers from a script, and
// after the upgrade command acts as the boot loader in the console's YMODEM
// order (block 0, data blocks, EOT until ACK, the closing block, one more
// EOT), then keeps the file cut to block 0's size.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvadapter {

using Bytes = std::vector<uint8_t>;

// Reply frame AA L body sum 55, body = bytes 2..L (byte 4 is the kind).
Bytes ReplyFrame(const Bytes& body, bool badSum = false);
// 12-byte acknowledgement of a command letter (kind 0xC5).
Bytes Ack(char letter, bool badSum = false);
// Parameter report (kind 0x84) with the fields the console reads.
Bytes Report(uint8_t mode, uint8_t baud, uint8_t subId, uint8_t dest, uint8_t major, uint8_t minor,
             bool badSum = false);
// The command frame the console sends for a letter and payload.
Bytes Command(char letter, uint8_t p1 = 0, uint8_t p2 = 0);
// CRC-16/XMODEM.
uint16_t Crc16Xmodem(const uint8_t* bytes, size_t n);

// One piece of an answer: sent after a pause.
struct Step {
    Bytes bytes;
    int delayMs = 0;
};
// The answer cut before each offset, the pieces apart by the pause.
std::vector<Step> SplitReply(const Bytes& reply, const std::vector<size_t>& offsets, int gapMs);

struct BootFaults {
    int nakBlockOnce = -1;  // this data block number is NAKed the first time
    bool nakEveryBlock = false;
    bool silentAfterHeader = false;
    int cIntervalMs = 100;  // 'C' until block 0 arrives
};

class TScriptedAdapter {
public:
    using Responder = std::function<std::vector<Step>(const Bytes& frame)>;

    TScriptedAdapter() = default;
    ~TScriptedAdapter();
    TScriptedAdapter(const TScriptedAdapter&) = delete;
    TScriptedAdapter& operator=(const TScriptedAdapter&) = delete;

    // Opens the device raw and starts serving; false when it cannot be opened.
    bool Open(const std::string& path);
    void Close();

    // The answer to every valid command frame (default: its acknowledgement,
    // and for 'V' a report after it). A 'T' frame answered, the boot loader starts.
    void SetResponder(Responder responder);
    void SetBootFaults(const BootFaults& faults);
    void Send(const Bytes& bytes);

    std::vector<Bytes> Frames() const;  // valid command frames, in order
    int BadFrames() const;
    // Waits for at least n frames.
    bool WaitForFrames(size_t n, std::chrono::milliseconds timeout) const;

    bool BootDone() const;
    bool WaitForBoot(std::chrono::milliseconds timeout) const;
    Bytes File() const;
    std::string FileName() const;
    // First byte and data size of every data block accepted, in order.
    std::vector<std::pair<uint8_t, size_t>> Blocks() const;
    Bytes LastBlockData() const;
    int Naks() const;

private:
    void Loop();
    void ServeCommands(Bytes& in);
    void ServeBoot(Bytes& in);
    void Write(const Bytes& bytes);

    int m_Fd = -1;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    Responder m_Responder;
    BootFaults m_Faults;
    std::vector<Bytes> m_Frames;
    int m_Bad = 0;

    enum class Stage { Commands, Header, Data, Closing, LastEot, Done } m_Stage = Stage::Commands;
    std::chrono::steady_clock::time_point m_LastC{};
    std::string m_Name;
    long m_Size = 0;
    Bytes m_File;
    int m_Expected = 1;
    std::vector<std::pair<uint8_t, size_t>> m_Blocks;
    Bytes m_LastBlock;
    bool m_NakedOnce = false;
    int m_Naks = 0;
};

// A pseudo-terminal pair made by socat: <dir>/console and <dir>/adapter.
class TPtyPair {
public:
    explicit TPtyPair(const std::string& dir);
    ~TPtyPair();
    bool Ready() const { return m_Ready; }
    const std::string& Console() const { return m_Console; }
    const std::string& Adapter() const { return m_Adapter; }

private:
    int m_Pid = -1;
    bool m_Ready = false;
    std::string m_Console;
    std::string m_Adapter;
};

}  // namespace kvadapter
