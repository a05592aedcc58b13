// bench_server: the whole server program under the full load of a ward:
// 201 beds in real time from one scripted controller and 32 scripted
// clients, for one minute (or --minutes N; the full run is 10). Reports the
// server's CPU time (user + system) and resident memory, the cycles a
// logged-in client did not get, and the latency from the send of a record's
// cycle to each client's receipt, each with its ratio to the target.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "uDemoMonitor.h"
#include "uMonitorConnection.h"
#include "uPrivateDbServer.h"
#include "uScriptedClient.h"
#include "uServerProgram.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBeds = 201;
constexpr int kClients = 32;

struct TProcTimes {
    double cpuSeconds = 0;
    long rssKb = 0, peakKb = 0;
};

TProcTimes ReadProc(pid_t pid) {
    TProcTimes t;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream in(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        t.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) t.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) t.peakKb = std::atol(line.c_str() + 6);
    }
    return t;
}

// Every record carries the cycle it was sent in, as an item the server skips
// and relays with the record: [0x30, 4, cycle u32].
constexpr std::uint8_t kCycleTag = 0x30;

kvmon::Bytes CycleItem(int cycle) {
    const auto c = static_cast<std::uint32_t>(cycle);
    return kvmon::SubItem(kCycleTag,
                          {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)});
}

// The cycle of a relayed record: its last item before the closing byte; -1 when it has none.
int CycleOf(const kvtest::TBytes& m) {
    const size_t n = m.size();
    if (n < 12 + 7 || m[n - 7] != kCycleTag || m[n - 6] != 4) return -1;
    return static_cast<int>(m[n - 5] | (m[n - 4] << 8) | (m[n - 3] << 16) |
                            (static_cast<std::uint32_t>(m[n - 2]) << 24));
}

// When each cycle left the monitor; read by the clients while it is written.
class TCycleTimes {
public:
    explicit TCycleTimes(int cycles) : m_Times(static_cast<size_t>(cycles)) {}
    void Sent(int cycle, Clock::time_point at) {
        std::lock_guard g(m_Lock);
        m_Times[static_cast<size_t>(cycle)] = at;
        m_Last = cycle;
    }
    // The last cycle sent so far (-1 before the first).
    int Last() {
        std::lock_guard g(m_Lock);
        return m_Last;
    }
    bool Find(int cycle, Clock::time_point& at) {
        std::lock_guard g(m_Lock);
        if (cycle < 0 || cycle > m_Last) return false;
        at = m_Times[static_cast<size_t>(cycle)];
        return true;
    }

private:
    std::mutex m_Lock;
    std::vector<Clock::time_point> m_Times;
    int m_Last = -1;
};

struct TClientResult {
    bool loggedIn = false;
    int firstCycle = 0;                   // the first cycle sent after the login
    std::map<int, std::set<int>> cycles;  // bed -> cycles received (each once)
    std::vector<double> latencyMs;
    long long received = 0, unmatched = 0;
};

void RunClient(int port, const std::atomic<bool>& stop, TCycleTimes& sent, TClientResult& result) {
    kvtest::TScriptedClient client;
    if (!client.Connect(port) || !client.Login("admin", "admin")) return;
    result.loggedIn = true;
    result.firstCycle = sent.Last() + 1;
    while (!stop) {
        for (const kvtest::TReceived& r : client.Collect(100)) {
            const kvtest::TBytes& m = r.Bytes;
            // [1, 1, position u32, kind, status, bed, type, length u16, item...]
            if (m.size() < 12 || m[0] != 0x01 || m[1] != 0x01) continue;
            ++result.received;
            const int cycle = CycleOf(m);
            Clock::time_point at;
            // A held point repeats an older record: it is no delivery of that cycle.
            if (m[7] != 0 || !sent.Find(cycle, at)) {
                ++result.unmatched;
                continue;
            }
            result.cycles[m[8]].insert(cycle);
            result.latencyMs.push_back(std::chrono::duration<double, std::milli>(r.Arrived - at).count());
        }
    }
}

void Usage() {
    std::printf(
        "Usage: bench_server [--minutes N]\n\n"
        "Starts a private MariaDB and the real CMX730T_Server in a folder of its own, plays\n"
        "201 beds in real time (one record per bed every 800 ms) and connects 32 logged-in\n"
        "clients. Runs 1 minute by default; the full run of 10 minutes is opt-in:\n"
        "  bench_server --minutes 10      or      KV_BENCH_SERVER_MINUTES=10 scripts/bench server\n");
}

}  // namespace

int main(int argc, char** argv) {
    int minutes = 1;
    if (const char* env = std::getenv("KV_BENCH_SERVER_MINUTES")) minutes = std::max(1, std::atoi(env));
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            Usage();
            return 0;
        }
        if (!std::strcmp(argv[i], "--minutes") && i + 1 < argc) minutes = std::max(1, std::atoi(argv[++i]));
    }
    std::signal(SIGPIPE, SIG_IGN);
    kvtest::PrivateDbServer db("benchserver");
    if (!db.Ok()) {
        std::fprintf(stderr, "bench_server: the private database did not start\n");
        return 1;
    }
    kvsrv::TServerProgram server("bench");
    server.WriteConfig(kvsrv::TServerProgram::ForPrivateDatabase(db.Port()));
    if (server.Start() <= 0 || !server.WaitListening()) {
        std::fprintf(stderr, "bench_server: the server did not start\n%s", server.LogText().c_str());
        return 1;
    }

    const int cycles = minutes * 75;
    TCycleTimes sent(cycles);
    std::atomic<bool> stopClients{false};
    std::vector<TClientResult> results(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            RunClient(server.Settings().ClientPort, stopClients, sent, results[static_cast<size_t>(c)]);
        });

    kvmon::TMonitorConnection monitor;
    if (!monitor.Connect("127.0.0.1", server.Settings().MachinePort)) return 1;
    std::vector<kvmon::TCtgTrace> traces;
    std::vector<kvmon::TPacketSequence> sequences(kBeds + 1);
    for (int b = 0; b <= kBeds; ++b) traces.emplace_back(static_cast<std::uint32_t>(100 + b));
    const TProcTimes before = ReadProc(server.Pid());
    auto next = Clock::now();
    for (int k = 0; k < cycles; ++k) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(800);
        std::vector<kvmon::Bytes> packets;
        const kvmon::Bytes cycleItem = CycleItem(k);
        for (int b = 1; b <= kBeds; ++b) {
            const kvmon::Bytes item = kvmon::TDemoMonitor::BuildDemoRecord(
                b, traces[static_cast<size_t>(b)].Next(), 1, {cycleItem});
            kvmon::PacketHead head;
            head.machineId = static_cast<std::uint8_t>(b);
            head.packetIndex = sequences[static_cast<size_t>(b)].Next();
            for (kvmon::Bytes& p : kvmon::BuildPacketsV2(head, kvmon::BuildRealTimeMessage({item})))
                packets.push_back(std::move(p));
        }
        sent.Sent(k, Clock::now());
        monitor.Send(kvmon::Merge(packets));
        monitor.TakeReceived();
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const TProcTimes after = ReadProc(server.Pid());
    stopClients = true;
    for (std::thread& t : clients) t.join();
    monitor.Close();
    server.Signal(SIGTERM);
    const int code = server.WaitExit(60000);

    // Lost: per client and bed, each cycle from the later of its login and the
    // bed's first relayed cycle (the record's start) up to the last cycle sent
    // that it did not get.
    const int lastCycle = sent.Last();
    std::map<int, int> recordStart;  // bed -> first cycle any client got
    for (const TClientResult& r : results)
        for (const auto& [bed, got] : r.cycles)
            if (!got.empty()) {
                auto [it, added] = recordStart.try_emplace(bed, *got.begin());
                it->second = std::min(it->second, *got.begin());
            }
    long long received = 0, lost = 0, unmatched = 0, clientsIn = 0;
    std::vector<double> latency;
    for (const TClientResult& r : results) {
        if (!r.loggedIn) continue;
        ++clientsIn;
        received += r.received;
        unmatched += r.unmatched;
        latency.insert(latency.end(), r.latencyMs.begin(), r.latencyMs.end());
        for (const auto& [bed, first] : recordStart) {
            auto it = r.cycles.find(bed);
            for (int c = std::max(first, r.firstCycle); c <= lastCycle; ++c)
                if (it == r.cycles.end() || !it->second.count(c)) ++lost;
        }
    }
    std::sort(latency.begin(), latency.end());
    auto pct = [&](double p) {
        return latency.empty()
                   ? 0.0
                   : latency[std::min(latency.size() - 1, static_cast<size_t>(p * latency.size()))];
    };
    const double seconds = minutes * 60.0;
    std::printf("bench_server: %d beds, %lld of %d clients logged in, %d minute(s), server exit %d\n", kBeds,
                clientsIn, kClients, minutes, code);
    const double cpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
    const double rssGb = static_cast<double>(after.peakKb) / (1024.0 * 1024.0);
    std::printf("  server CPU (user+system) %.1f s = %.2f %% of one core (target 5 %%: ratio %.2f)\n",
                after.cpuSeconds - before.cpuSeconds, cpuPercent, cpuPercent / 5.0);
    std::printf("  RSS %ld kB now, %ld kB peak = %.3f GB (target 1.2 GB: ratio %.2f)\n", after.rssKb,
                after.peakKb, rssGb, rssGb / 1.2);
    std::printf(
        "  real-time messages received %lld (beds recording %zu, cycles 0..%d), held or untagged %lld\n",
        received, recordStart.size(), lastCycle, unmatched);
    std::printf("  lost %lld (target 0)\n", lost);
    std::printf(
        "  latency monitor -> client: p50 %.1f ms, p99 %.1f ms, max %.1f ms (p99 target 850 ms: ratio "
        "%.2f)\n",
        pct(0.50), pct(0.99), latency.empty() ? 0.0 : latency.back(), pct(0.99) / 850.0);
    return lost == 0 && code == 0 ? 0 : 1;
}
