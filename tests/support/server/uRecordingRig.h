#pragma once
// A recording seen from outside the server: scripted bedside monitors that
// remember every sample they send, a logged-in scripted client that keeps
// every real-time message per bed, and the stored record read back from
// the database.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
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
#include "uTransferMonitor.h"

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
                              {},
                              {},
                              {},
                              0});
    }
    // The packets of one cycle with the given monitoring status; the samples are kept.
    kvmon::Bytes Cycle(std::uint8_t status) {
        std::vector<kvmon::Bytes> packets;
        std::lock_guard g(m_Lock);
        for (TBed& bed : m_Beds) {
            const kvmon::CtgSample s = bed.trace.Next();
            bed.fhr.push_back(s.fhr);
            bed.toco.push_back(s.toco);
            bed.marks.push_back(s.mark ? 1 : 0);
            kvmon::PacketHead head;
            head.machineId = static_cast<std::uint8_t>(bed.number);
            head.packetIndex = bed.sequence.Next();
            const kvmon::Bytes message = kvmon::BuildRealTimeMessage({kvmon::TDemoMonitor::BuildDemoRecord(
                bed.number, s, m_StatusReported ? std::optional<std::uint8_t>(status) : std::nullopt,
                m_Indexed ? std::vector<kvmon::Bytes>{kvmon::PointIndexItem(
                                static_cast<std::int32_t>(bed.fhr.size()))}
                          : std::vector<kvmon::Bytes>{})});
            for (kvmon::Bytes& p : kvmon::BuildPacketsV2(head, message)) packets.push_back(std::move(p));
            // A monitor repeats its open alarms every cycle; the span closes when they stop.
            if (!bed.alarms.empty()) {
                head.packetIndex = bed.sequence.Next();
                for (kvmon::Bytes& p : kvmon::BuildPacketsV2(
                         head, kvmon::BuildAlarmMessage(static_cast<std::uint8_t>(bed.number), bed.alarms)))
                    packets.push_back(std::move(p));
                ++bed.alarmsSent;
            }
        }
        return kvmon::Merge(packets);
    }
    // From the next cycle on the records carry no monitoring status, as from a
    // monitor that does not report one (the server then starts and stops by itself).
    void OmitStatus() { m_StatusReported = false; }
    // The alarm items sent for the bed from the next cycle on; none stops them.
    void SetAlarms(int bed, std::vector<kvmon::Bytes> items) {
        std::lock_guard g(m_Lock);
        Find(bed).alarms = std::move(items);
    }
    int AlarmsSent(int bed) {
        std::lock_guard g(m_Lock);
        return Find(bed).alarmsSent;
    }
    std::string SentFhr(int bed) {
        std::lock_guard g(m_Lock);
        return Find(bed).fhr;
    }
    std::string SentToco(int bed) {
        std::lock_guard g(m_Lock);
        return Find(bed).toco;
    }
    size_t SentCount(int bed) {
        std::lock_guard g(m_Lock);
        return Find(bed).fhr.size();
    }
    bool Indexed() const { return m_Indexed; }
    // The bed's own record as its monitor keeps it, by point index: the
    // sample of index i (the i-th taken) at i; index 0 holds none.
    kvmon::TTransferRecord Record(int bed) {
        std::lock_guard g(m_Lock);
        const TBed& b = Find(bed);
        kvmon::TTransferRecord r;
        r.bed = static_cast<std::uint8_t>(bed);
        r.fhr.assign(1, 0);
        r.toco.assign(1, 255);
        r.movement.assign(1, 0);
        r.fhr.insert(r.fhr.end(), b.fhr.begin(), b.fhr.end());
        r.toco.insert(r.toco.end(), b.toco.begin(), b.toco.end());
        r.movement.insert(r.movement.end(), b.marks.begin(), b.marks.end());
        return r;
    }
    // A message of the bed's monitor in packets with its next packet indexes.
    kvmon::Bytes Packets(int bed, const kvmon::Bytes& message) {
        std::lock_guard g(m_Lock);
        TBed& b = Find(bed);
        kvmon::PacketHead head;
        head.machineId = static_cast<std::uint8_t>(bed);
        head.packetIndex = b.sequence.Next();
        return kvmon::Merge(kvmon::BuildPacketsV2(head, message));
    }
    std::vector<int> Numbers() {
        std::lock_guard g(m_Lock);
        std::vector<int> numbers;
        for (const TBed& b : m_Beds) numbers.push_back(b.number);
        return numbers;
    }

private:
    struct TBed {
        int number;
        kvmon::TCtgTrace trace;
        kvmon::TPacketSequence sequence;
        std::string fhr, toco, marks;
        std::vector<kvmon::Bytes> alarms;
        int alarmsSent = 0;
    };
    TBed& Find(int bed) {  // under m_Lock
        for (TBed& b : m_Beds)
            if (b.number == bed) return b;
        throw std::out_of_range("no such bed");
    }
    bool m_Indexed;
    std::atomic<bool> m_StatusReported{true};
    std::mutex m_Lock;
    std::vector<TBed> m_Beds;
};

// How one cycle of a monitor goes: sent late by LateMs, or not at all (the
// monitor is silent; no sample is taken).
struct TCyclePlan {
    int LateMs = 0;
    bool Silent = false;
};

// Sends one cycle every 800 ms on its own thread: `recording` cycles with
// status 1, then status 0 until told to stop. A lost connection is made
// again once a cycle (the samples of cycles that find no server are lost).
class TMonitorPlayer {
public:
    using TPlan = std::function<TCyclePlan(int cycle)>;
    static constexpr int kPeriodMs = 800;

    // recordOnStart > 0: the unit also records that many cycles once the server commands it to start.
    TMonitorPlayer(TScriptedBeds& beds, int port, int recording, int recordOnStart = 0)
        : m_Beds(beds),
          m_Port(port),
          m_Recording(recording),
          m_OnStart(recordOnStart),
          // The first sample (index 1) goes out now: the monitor's record began one point before.
          m_RecordStart(std::chrono::system_clock::now() - std::chrono::milliseconds(kPeriodMs)) {
        m_Connected = m_Connection.Connect("127.0.0.1", port);
        if (m_Connected) m_Thread = std::thread([this] { Loop(); });
    }
    ~TMonitorPlayer() { Stop(); }
    bool Connected() const { return m_Connected; }
    void Stop() {
        m_Stop = true;
        if (m_Thread.joinable()) m_Thread.join();
        if (m_Answerer.joinable()) m_Answerer.join();
        m_Connection.Close();
    }
    // From now on each bed's monitor answers the server's record transfers
    // from its own record, as a monitor that numbers its points does.
    void AnswerTransfers() {
        if (m_Answerer.joinable()) return;
        m_Answering = true;
        m_Answerer = std::thread([this] { AnswerLoop(); });
    }
    // The next `cycles` cycles find the link cut: the monitor records on and
    // sends nothing; then it connects again.
    void CutLink(int cycles) { m_Cut = cycles; }
    bool LinkCut() const { return m_Cut.load() > 0; }
    // Connections made again since the start.
    int Reconnects() const { return m_Reconnects.load(); }
    int Cycles() const { return m_Cycles.load(); }
    bool RecordingSent() const { return m_Cycles.load() >= m_Recording.load(); }
    // The next cycles say monitoring has ended.
    void EndRecording() { m_Recording = std::min(m_Recording.load(), m_Cycles.load()); }
    // From the next cycle on the schedule moves so that cycles go out `phaseMs`
    // after the ticks of `tick` (a time of one of them), and plan(k) says how
    // the k-th cycle from there goes.
    void Script(std::chrono::steady_clock::time_point tick, int phaseMs, TPlan plan) {
        std::lock_guard g(m_ScriptLock);
        m_Tick = tick;
        m_PhaseMs = phaseMs;
        m_Plan = std::move(plan);
        m_NewScript = true;
    }
    // Cycles sent under the script so far.
    int ScriptedCycles() const { return m_ScriptedCycles.load(); }
    // The unit starts recording now (as on a start command): `cycles` cycles with status 1 from the next.
    void RecordFromNow(int cycles) {
        m_From.store(m_Cycles.load());
        m_Recording.store(m_Cycles.load() + cycles);
    }
    // Start commands of the server seen by the units.
    int StartCommands() const { return m_StartCommands.load(); }

private:
    void Loop() {
        using namespace std::chrono;
        auto next = steady_clock::now();
        TPlan plan;
        // Bounded: at most two minutes of status 0 after the recording.
        for (int i = 0; !m_Stop && i < m_Recording.load() + 150; ++i) {
            {
                std::lock_guard g(m_ScriptLock);
                if (m_NewScript) {
                    m_NewScript = false;
                    plan = m_Plan;
                    // At most half a period either way: the cycle before and the
                    // moved one stay less than two periods apart, as on-time cycles do.
                    const auto since = duration_cast<milliseconds>(next - m_Tick).count() - m_PhaseMs;
                    const long long ahead = (since % kPeriodMs + kPeriodMs) % kPeriodMs;
                    next += milliseconds(ahead <= kPeriodMs / 2 ? -ahead : kPeriodMs - ahead);
                }
            }
            const TCyclePlan how = plan ? plan(m_ScriptedCycles.load()) : TCyclePlan{};
            std::this_thread::sleep_until(next + milliseconds(how.LateMs));
            next += milliseconds(kPeriodMs);
            const std::uint8_t status = i < m_Recording.load() && i >= m_From.load() ? 1 : 0;
            if (m_Cut.load() > 0) {
                m_Connection.Close();
                m_Beds.Cycle(status);
                --m_Cut;
            } else if (!how.Silent) {
                if (!m_Connection.IsConnected() &&
                    m_Connection.Connect("127.0.0.1", m_Port, milliseconds(300)))
                    ++m_Reconnects;
                const kvmon::Bytes cycle = m_Beds.Cycle(status);
                if (!m_Connection.IsConnected() || !m_Connection.Send(cycle)) m_Connection.Close();
                if (!m_Answering) Watch(m_Connection.TakeReceived());
            }
            if (plan) ++m_ScriptedCycles;
            ++m_Cycles;
        }
    }
    // Looks for the server's start command to a unit of the player (item 5, value 2)
    // in what the server sent; the first one starts the recording asked for.
    void Watch(const kvmon::Bytes& bytes) {
        if (bytes.empty()) return;
        std::lock_guard g(m_WatchLock);
        m_Heard.insert(m_Heard.end(), bytes.begin(), bytes.end());
        for (int bed : m_Beds.Numbers()) {
            const std::uint8_t start[] = {0x81, 0x14, static_cast<std::uint8_t>(bed), 0x05, 0x00,
                                          0x01, 0x05, 0x01, 0x02};
            const auto found = std::search(m_Heard.begin(), m_Heard.end(), std::begin(start), std::end(start));
            if (found == m_Heard.end()) continue;
            ++m_StartCommands;
            if (const int cycles = m_OnStart.exchange(0); cycles > 0) RecordFromNow(cycles);
            m_Heard.erase(m_Heard.begin(), found + static_cast<std::ptrdiff_t>(sizeof start));
        }
        // A command cut between two reads is found with the rest of it.
        constexpr std::size_t kKept = 16;
        if (m_Heard.size() > kKept) m_Heard.erase(m_Heard.begin(), m_Heard.end() - kKept);
    }
    // Hands what the server sent to each bed's transfer answerer, every few
    // milliseconds: the server resends a request that waits too long.
    void AnswerLoop() {
        using namespace std::chrono;
        // The record's start as the monitor's clock shows it (local time).
        const std::time_t began = system_clock::to_time_t(m_RecordStart);
        std::tm local{};
        localtime_r(&began, &local);
        const int fields[6] = {local.tm_year - 100, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour,       local.tm_min,     local.tm_sec};
        auto record = [&](int bed) {
            kvmon::TTransferRecord r = m_Beds.Record(bed);
            for (int f = 0; f < 6; ++f) r.start[f] = static_cast<std::uint8_t>(fields[f]);
            return r;
        };
        std::map<int, std::unique_ptr<kvmon::TTransferMonitor>> answerers;
        int links = -1;
        for (int i = 0; !m_Stop && i < 400000; ++i) {
            if (links != m_Reconnects.load()) {
                // A new connection: what a request of the old one left half read is gone.
                links = m_Reconnects.load();
                answerers.clear();
                for (int bed : m_Beds.Numbers())
                    answerers[bed] = std::make_unique<kvmon::TTransferMonitor>(
                        record(bed), kvmon::TTransferFaults{}, [this, bed](const kvmon::Bytes& message) {
                            m_Connection.Send(m_Beds.Packets(bed, message));
                        });
            }
            const kvmon::Bytes bytes = m_Connection.TakeReceived();
            Watch(bytes);
            if (!bytes.empty())
                for (auto& [bed, answerer] : answerers) {
                    answerer->SetRecord(record(bed));
                    answerer->OnServerBytes(bytes);
                }
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    TScriptedBeds& m_Beds;
    int m_Port;
    std::atomic<int> m_Recording;
    std::atomic<int> m_From{0};
    std::atomic<int> m_OnStart;
    std::atomic<int> m_StartCommands{0};
    std::mutex m_WatchLock;  // guards m_Heard
    kvmon::Bytes m_Heard;
    kvmon::TMonitorConnection m_Connection;
    bool m_Connected = false;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Cycles{0};
    std::atomic<int> m_ScriptedCycles{0};
    std::chrono::system_clock::time_point m_RecordStart;
    std::atomic<bool> m_Answering{false};
    std::atomic<int> m_Cut{0};
    std::atomic<int> m_Reconnects{0};
    std::thread m_Answerer;
    std::mutex m_ScriptLock;  // guards the script below
    bool m_NewScript = false;
    std::chrono::steady_clock::time_point m_Tick;
    int m_PhaseMs = 0;
    TPlan m_Plan;
    std::thread m_Thread;
};

// What a client saw: the on-line notices and the real-time messages by bed.
struct TClientView {
    std::map<int, int> OnLine;                  // bed -> notices [1, 0x71, bed, 1, ...]
    std::map<int, std::vector<int>> Positions;  // bed -> position of each real-time message
    std::map<int, std::string> Fhr;             // bed -> FHR of each real-time message (255: none)
    std::map<int, std::string> Repeat;          // bed -> repeat status of each (0 new, 9 held, 1 stale)
    std::map<int, int> Stops;                   // bed -> stop echoes [2, 3, 5, bed, 0, ...]
    // bed -> arrival of each real-time message
    std::map<int, std::vector<std::chrono::steady_clock::time_point>> Arrived;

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
                Repeat[m[8]].push_back(static_cast<char>(m[7]));
                Arrived[m[8]].push_back(r.Arrived);
            }
        }
    }
    // A relay tick of the server: the earliest arrival of the bed's messages
    // folded onto one period (a message leaves at a tick, later under load).
    std::chrono::steady_clock::time_point RelayTick(int bed) const {
        using namespace std::chrono;
        const auto& times = Arrived.at(bed);
        const auto first = times.front();
        long long earliest = 0;
        for (const auto& t : times) {
            long long off = duration_cast<milliseconds>(t - first).count() % TMonitorPlayer::kPeriodMs;
            if (off > TMonitorPlayer::kPeriodMs / 2) off -= TMonitorPlayer::kPeriodMs;
            earliest = std::min(earliest, off);
        }
        return first + milliseconds(earliest);
    }
};

}  // namespace kvsrv
