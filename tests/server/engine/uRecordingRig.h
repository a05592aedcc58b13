#pragma once
// A recording seen from outside the server: scripted bedside monitors that
// remember every sample they send, a logged-in scripted client that keeps
// every real-time message per bed, and the stored record read back from
// the database.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uCtgTrace.h"
#include "uDemoMonitor.h"
#include "uMonitorConnection.h"
#include "uPacketSequence.h"
#include "uScriptedClient.h"

namespace kvsrv {

// Beds first..first+count-1 of one network controller, one record per bed a cycle.
class TScriptedBeds {
public:
    // indexed: every record carries the monitor's point index (1, 2, ...).
    TScriptedBeds(int first, int count, std::uint32_t seed, bool indexed = false) : m_Indexed(indexed) {
        for (int b = first; b < first + count; ++b)
            m_Beds.push_back({b,
                              kvmon::TCtgTrace(seed + static_cast<std::uint32_t>(b)),
                              kvmon::TPacketSequence(),
                              {},
                              {}});
    }
    // The packets of one cycle with the given monitoring status; the samples are kept.
    kvmon::Bytes Cycle(std::uint8_t status) {
        std::vector<kvmon::Bytes> packets;
        std::lock_guard g(m_Lock);
        for (TBed& bed : m_Beds) {
            const kvmon::CtgSample s = bed.trace.Next();
            bed.fhr.push_back(s.fhr);
            bed.toco.push_back(s.toco);
            kvmon::PacketHead head;
            head.machineId = static_cast<std::uint8_t>(bed.number);
            head.packetIndex = bed.sequence.Next();
            const kvmon::Bytes message = kvmon::BuildRealTimeMessage({kvmon::TDemoMonitor::BuildDemoRecord(
                bed.number, s, status,
                m_Indexed ? std::vector<kvmon::Bytes>{kvmon::PointIndexItem(
                                static_cast<std::int32_t>(bed.fhr.size()))}
                          : std::vector<kvmon::Bytes>{})});
            for (kvmon::Bytes& p : kvmon::BuildPacketsV2(head, message)) packets.push_back(std::move(p));
        }
        return kvmon::Merge(packets);
    }
    std::string SentFhr(int bed) { return Find(bed).fhr; }
    std::string SentToco(int bed) { return Find(bed).toco; }

private:
    struct TBed {
        int number;
        kvmon::TCtgTrace trace;
        kvmon::TPacketSequence sequence;
        std::string fhr, toco;
    };
    TBed& Find(int bed) {
        std::lock_guard g(m_Lock);
        for (TBed& b : m_Beds)
            if (b.number == bed) return b;
        throw std::out_of_range("no such bed");
    }
    bool m_Indexed;
    std::mutex m_Lock;
    std::vector<TBed> m_Beds;
};

// Sends one cycle every 800 ms on its own thread: `recording` cycles with
// status 1, then status 0 until told to stop.
class TMonitorPlayer {
public:
    TMonitorPlayer(TScriptedBeds& beds, int port, int recording) : m_Beds(beds), m_Recording(recording) {
        m_Connected = m_Connection.Connect("127.0.0.1", port);
        if (m_Connected) m_Thread = std::thread([this] { Loop(); });
    }
    ~TMonitorPlayer() { Stop(); }
    bool Connected() const { return m_Connected; }
    void Stop() {
        m_Stop = true;
        if (m_Thread.joinable()) m_Thread.join();
        m_Connection.Close();
    }
    int Cycles() const { return m_Cycles.load(); }
    bool RecordingSent() const { return m_Cycles.load() >= m_Recording; }

private:
    void Loop() {
        auto next = std::chrono::steady_clock::now();
        // Bounded: at most two minutes of status 0 after the recording.
        for (int i = 0; !m_Stop && i < m_Recording + 150; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(800);
            if (!m_Connection.Send(m_Beds.Cycle(i < m_Recording ? 1 : 0))) break;
            m_Connection.TakeReceived();
            ++m_Cycles;
        }
    }
    TScriptedBeds& m_Beds;
    int m_Recording;
    kvmon::TMonitorConnection m_Connection;
    bool m_Connected = false;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Cycles{0};
    std::thread m_Thread;
};

// What a client saw: the on-line notices and the real-time messages by bed.
struct TClientView {
    std::map<int, int> OnLine;                  // bed -> notices [1, 0x71, bed, 1, ...]
    std::map<int, std::vector<int>> Positions;  // bed -> position of each real-time message
    std::map<int, std::string> Fhr;             // bed -> FHR of each real-time message (255: none)
    std::map<int, int> Stops;                   // bed -> stop echoes [2, 3, 5, bed, 0, ...]

    void Take(const std::vector<kvtest::TReceived>& messages) {
        for (const kvtest::TReceived& r : messages) {
            const kvtest::TBytes& m = r.Bytes;
            if (m.size() >= 4 && m[0] == 0x01 && m[1] == 0x71 && m[3] == 1) ++OnLine[m[2]];
            if (m.size() >= 5 && m[0] == 2 && m[1] == 3 && m[2] == 5 && m[4] == 0) ++Stops[m[3]];
            // [1, 1, position u32, kind, repeat status, record: bed, type, length u16, item...]
            if (m.size() >= 12 && m[0] == 0x01 && m[1] == 0x01) {
                const int position = m[2] | (m[3] << 8) | (m[4] << 16) | (m[5] << 24);
                Positions[m[8]].push_back(position);
                // The demo record's first item is the FHR (0x11, one value); a stale bed has none.
                const bool fhr = m.size() > 16 && m[6] == 'c' && m[7] != 1 && m[14] == 0x11 && m[15] >= 1;
                Fhr[m[8]].push_back(static_cast<char>(fhr ? m[16] : 255));
            }
        }
    }
};

}  // namespace kvsrv
