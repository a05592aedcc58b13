/*
 * Runs a thread that sends one batch of version-2 messages per period. Each pass takes the
 * script's messages, adds those queued by SendMessage, numbers and packs them, and sends the lot
 * as one block. The lock guards just the queue; the thread starts only if the connection
 * succeeded.
 */
#include "uPacedMonitor.h"

#include <utility>

namespace kvmon {

TPacedMonitor::TPacedMonitor(int port, const PacketHead& head, std::chrono::milliseconds period,
                             int maxCycles, TCycle cycle)
    : m_Head(head), m_Period(period), m_MaxCycles(maxCycles), m_Cycle(std::move(cycle)) {
    m_Connected = m_Connection.Connect("127.0.0.1", port);
    if (m_Connected) m_Thread = std::thread([this] { Loop(); });
}

TPacedMonitor::~TPacedMonitor() {
    Stop();
}

void TPacedMonitor::Stop() {
    m_Stop = true;
    // Join before closing, so that Loop is no longer using the connection.
    if (m_Thread.joinable()) m_Thread.join();
    m_Connection.Close();
}

void TPacedMonitor::SendMessage(const Bytes& message) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Extra.push_back(message);
}

void TPacedMonitor::Loop() {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; !m_Stop && i < m_MaxCycles; ++i) {
        std::this_thread::sleep_until(next);
        // Stepping from the planned time, not from now, keeps delays from adding up.
        next += m_Period;
        std::vector<Bytes> messages = m_Cycle(i);
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            messages.insert(messages.end(), m_Extra.begin(), m_Extra.end());
            m_Extra.clear();
        }
        std::vector<Bytes> packets;
        for (const Bytes& message : messages) {
            PacketHead head = m_Head;
            head.packetIndex = m_Sequence.Next();
            for (Bytes& p : BuildPacketsV2(head, message)) packets.push_back(std::move(p));
        }
        if (!m_Connection.Send(Merge(packets))) return;
    }
}

}  // namespace kvmon
