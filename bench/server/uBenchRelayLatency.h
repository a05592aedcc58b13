#pragma once
// The latency of live data from a monitor to a client through the real
// monitor link and a client socket server whose handler the caller gives
// (a handler that ignores requests, or the full client service under load).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include "uMonitorConnection.h"
#include "uMonitorLinkRig.h"
#include "uScriptedClient.h"
#include "uSocketServerClient.h"

namespace kvbench {

struct TRelayLatency {
    std::vector<double> Ms;  // one per sample received
    int Expected = 0;
};

inline double RelayPercentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// A typical CTG record: FHR, TOCO, mark, status and maternal values.
inline std::vector<kvmlt::Bytes> RelaySubItems(int sample) {
    return {kvmon::FhrItem({static_cast<std::uint8_t>(130 + sample % 20)}),
            kvmon::TocoItem(static_cast<std::uint8_t>(10 + sample % 50)), kvmon::MarkItem(sample % 40 == 0),
            kvmon::Value16Item(0x42, 80), kvmon::Value16Item(0x45, 98)};
}

// Tag 0x30 carries the sample's send number; the bed document does not read it.
inline kvmlt::Bytes RelayStamp(std::uint32_t n) {
    return kvmon::SubItem(0x30, {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
}

// More work on the same monitor link while the latency is measured: Setup
// runs on the new link, Cycle adds packets to every cycle's send, Finish runs
// once the link's processor is gone (its documents are still there).
struct TRelayLoad {
    std::function<void(kvmlt::TMonitorLinkRig&)> Setup;
    std::function<kvmlt::Bytes(int cycle)> Cycle;
    std::function<void(kvmlt::TMonitorLinkRig&)> Finish;
};

// beds monitors send one record each per cycle (800 ms on the ring path,
// 100 ms on the direct path); one idle client measures when each arrives.
// clients is started by the caller and listens on a loopback port.
inline TRelayLatency MeasureRelayLatency(TSocketServerClient& clients, bool direct, int beds, int cycles,
                                         const TRelayLoad& load = {}) {
    using Clock = std::chrono::steady_clock;
    using kvmlt::Bytes;
    kvmlt::TMonitorLinkRig rig;
    kvmlt::TClientServerBroadcast broadcast(&clients);
    rig.ClientServer = &broadcast;
    if (load.Setup) load.Setup(rig);
    const int port = rig.StartSocket();
    rig.Processor->StartThreads();
    kvtest::TScriptedClient client;
    client.Connect(clients.GetPort());
    kvmon::TMonitorConnection monitor;
    monitor.Connect("127.0.0.1", port);

    std::vector<Clock::time_point> sentAt;
    std::uint8_t index = 0;
    auto sendCycle = [&](int cycle) {
        Bytes all;
        for (int bed = 1; bed <= beds; ++bed) {
            std::vector<Bytes> subs = RelaySubItems(cycle);
            subs.push_back(RelayStamp(static_cast<std::uint32_t>(sentAt.size())));
            if (direct) subs.push_back(kvmon::PointIndexItem(cycle));
            const Bytes p = kvmlt::RealTimePacket(static_cast<std::uint8_t>(bed), index, subs);
            all.insert(all.end(), p.begin(), p.end());
            sentAt.push_back(Clock::now());
        }
        ++index;
        if (load.Cycle) {
            const Bytes more = load.Cycle(cycle);
            all.insert(all.end(), more.begin(), more.end());
        }
        monitor.Send(all);
    };
    // Warm-up: documents, rings, paths; then recording.
    for (int c = 0; c < 7; ++c) {
        sendCycle(c);
        client.Collect(direct ? 20 : 800);
    }
    kvmlt::WaitUntil(
        [&] {
            for (int bed = 1; bed <= beds; ++bed)
                if (!rig.Doc(bed)) return false;
            return true;
        },
        30000);
    for (int bed = 1; bed <= beds; ++bed)
        if (TBedDocument* doc = rig.Doc(bed); doc && !doc->StartRecord())
            throw std::runtime_error("bench setup failed: doc->StartRecord()");
    client.Collect(900);
    const size_t first = sentAt.size();
    TRelayLatency out;
    out.Expected = beds * cycles;
    std::vector<bool> seen(first + static_cast<size_t>(beds * cycles) + 1, false);
    auto take = [&](std::vector<kvtest::TReceived> got) {
        for (const auto& m : got) {
            const auto& b = m.Bytes;
            if (b.size() < 9 || b[0] != 0x01 || b[1] != 0x01 || b[7] != 0) continue;
            // Find the stamp sub-item in the record.
            for (size_t i = 14; i + 5 < b.size(); ++i) {
                if (b[i] != 0x30 || b[i + 1] != 4) continue;
                const std::uint32_t n = b[i + 2] | (b[i + 3] << 8) | (b[i + 4] << 16) |
                                        (static_cast<std::uint32_t>(b[i + 5]) << 24);
                if (n >= first && n < seen.size() && n < sentAt.size() && !seen[n]) {
                    seen[n] = true;
                    out.Ms.push_back(
                        std::chrono::duration<double, std::milli>(m.Arrived - sentAt[n]).count());
                }
                break;
            }
        }
    };
    const int period = direct ? 100 : 800;
    for (int c = 0; c < cycles; ++c) {
        const auto next = Clock::now() + std::chrono::milliseconds(period);
        sendCycle(7 + c);
        while (Clock::now() < next) take(client.Collect(10));
    }
    take(client.Collect(1000));
    monitor.Close();
    rig.Processor.reset();
    if (load.Finish) load.Finish(rig);
    return out;
}

}  // namespace kvbench
