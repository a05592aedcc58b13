#pragma once
// A scripted bedside monitor on one connection to the monitor port: its
// thread sends the messages of one cycle every period, for at most a given
// number of cycles, each message with the next packet index of its machine
// id. It keeps everything the server sends it, and sends extra messages of
// the test after the next cycle's own.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "uMonitorConnection.h"
#include "uMonitorPackets.h"
#include "uPacketSequence.h"

namespace kvmon {

class TPacedMonitor {
public:
    // The version-2 messages of cycle n (0, 1, ...).
    using TCycle = std::function<std::vector<Bytes>(int cycle)>;

    // head gives the machine id and type byte of every packet.
    TPacedMonitor(int port, const PacketHead& head, std::chrono::milliseconds period, int maxCycles,
                  TCycle cycle);
    ~TPacedMonitor();
    TPacedMonitor(const TPacedMonitor&) = delete;
    TPacedMonitor& operator=(const TPacedMonitor&) = delete;

    bool Connected() const { return m_Connected; }
    void Stop();
    // A message of its own (a unit's reply), sent after the next cycle's.
    void SendMessage(const Bytes& message);
    Bytes Received() const { return m_Connection.Received(); }

private:
    void Loop();

    PacketHead m_Head;
    std::chrono::milliseconds m_Period;
    int m_MaxCycles;
    TCycle m_Cycle;
    TMonitorConnection m_Connection;
    TPacketSequence m_Sequence;
    bool m_Connected = false;
    std::atomic<bool> m_Stop{false};
    std::mutex m_Lock;
    std::vector<Bytes> m_Extra;
    std::thread m_Thread;
};

}  // namespace kvmon
