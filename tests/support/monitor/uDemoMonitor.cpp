/*
 * Turns one CTG trace per bed into monitor packets and streams them to a server in real time.
 * NextCycle takes a sample from each bed, BuildDemoRecord makes a record of it and BuildPacketsV2
 * packs it; Run merges the packets and sends them over a TMonitorConnection. Traces and sequence
 * numbers live in the beds, so a NextCycle call moves them on whether or not its packets are sent.
 */
#include "uDemoMonitor.h"

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "uMonitorConnection.h"

namespace kvmon {

namespace {
constexpr auto kDemoCycle = std::chrono::milliseconds(800);
constexpr auto kDemoStopPoll = std::chrono::milliseconds(50);
constexpr auto kDemoRetry = std::chrono::milliseconds(1000);
}  // namespace

TDemoMonitor::TDemoMonitor(const DemoOptions& options) : m_Options(options) {
    // The last bed is bedBase + beds - 1: eight beds from 194 end at 201 and pass, from 195 they
    // are refused. The limit also keeps bed numbers within the single byte they are cast to.
    if (options.beds < 1 || options.bedBase < 1 || options.bedBase + options.beds - 1 > 201) {
        throw std::invalid_argument("beds must lie in 1..201");
    }
    for (int i = 0; i < options.beds; ++i) {
        const int bed = options.bedBase + i;
        // Seeding by bed number gives each bed its own trace, independent of the range: with seed
        // 1, bed 5 uses 6 whether the base is 1 or 5.
        m_Beds.push_back(Bed{bed, TCtgTrace(options.seed + static_cast<uint32_t>(bed)), TPacketSequence()});
    }
}

Bytes TDemoMonitor::BuildDemoRecord(int bed, const CtgSample& s, std::optional<uint8_t> status,
                                    const std::vector<Bytes>& extraItems) {
    RealTimeRecord record;
    record.bed = static_cast<uint8_t>(bed);
    record.subItems = {FhrItem({s.fhr}), TocoItem(s.toco), MarkItem(s.mark)};
    if (status) record.subItems.push_back(StatusItem(*status));
    for (Bytes& item :
         std::vector<Bytes>{Value16Item(0x42, s.hr), Value16Item(0x43, s.resp), Value16Item(0x44, s.pr),
                            Value16Item(0x45, s.spo2), TempItem(s.temp)})
        record.subItems.push_back(std::move(item));
    if (s.nibp) record.subItems.push_back(NibpItem(s.nibp->sys, s.nibp->dia, s.nibp->mean));
    record.subItems.insert(record.subItems.end(), extraItems.begin(), extraItems.end());
    return BuildRealTimeItem(record);
}

std::vector<Bytes> TDemoMonitor::NextCycle() {
    std::vector<Bytes> packets;
    for (Bed& bed : m_Beds) {
        PacketHead head;
        head.machineId = static_cast<uint8_t>(bed.number);
        head.packetIndex = bed.sequence.Next();
        head.typeByte = m_Options.deviceType;
        const Bytes message =
            BuildRealTimeMessage({BuildDemoRecord(bed.number, bed.trace.Next(), m_Options.status)});
        for (Bytes& p : BuildPacketsV2(head, message)) packets.push_back(std::move(p));
    }
    return packets;
}

void TDemoMonitor::Run(const std::atomic<bool>& stop, std::ostream* log) {
    TMonitorConnection connection;
    auto nextTry = std::chrono::steady_clock::now();
    auto nextCycle = std::chrono::steady_clock::now();
    bool wasConnected = false;
    bool failureTold = false;
    while (!stop) {
        const auto now = std::chrono::steady_clock::now();
        if (!connection.IsConnected() && now >= nextTry) {
            if (wasConnected && log) *log << "connection to the server lost" << std::endl;
            wasConnected = connection.Connect(m_Options.host, m_Options.port, kDemoRetry);
            if (log && wasConnected) {
                *log << "connected to " << m_Options.host << ":" << m_Options.port << ", beds "
                     << m_Options.bedBase << ".." << (m_Options.bedBase + m_Options.beds - 1) << std::endl;
            } else if (log && !failureTold) {
                *log << "cannot reach " << m_Options.host << ":" << m_Options.port << ", trying every second"
                     << std::endl;
            }
            // A long outage is logged once; a successful connect clears the flag so that the next
            // outage is told again.
            failureTold = !wasConnected;
            // Counted from before the attempt, so a Connect that used up its full second is
            // followed by the next try without a further pause.
            nextTry = now + kDemoRetry;
        }
        if (now >= nextCycle) {
            // The monitors keep measuring while the link is down; those points are lost.
            const Bytes cycle = Merge(NextCycle());
            // The result can be ignored: a failed send marks the connection as down, and the next
            // pass sees that.
            if (connection.IsConnected()) connection.Send(cycle);
            connection.TakeReceived();
            // Stepping from the due time instead of from now keeps delays from adding up. Cycles
            // missed during a slow Connect follow one per pass until the schedule is met again.
            nextCycle += kDemoCycle;
        }
        std::this_thread::sleep_for(kDemoStopPoll);
    }
    connection.Close();
}

}  // namespace kvmon
