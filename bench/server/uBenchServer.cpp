// bench_server: the whole server program under the full load of a ward:
// 201 beds in real time from one scripted controller and 32 scripted
// clients, for one minute (or --minutes N; the full run is 10). Reports the
// server's CPU time (user + system) and resident memory, messages lost,
// and the latency from the monitor's send to each client's receipt.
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

// When each bed's record bytes left the monitor, by their bytes.
class TSendTimes {
public:
    void Add(int bed, const kvmon::Bytes& item, Clock::time_point at) {
        std::lock_guard g(m_Lock);
        m_Times[Key(bed, item.data(), item.size())] = at;
    }
    bool Find(int bed, const std::uint8_t* item, size_t size, Clock::time_point& at) {
        std::lock_guard g(m_Lock);
        auto it = m_Times.find(Key(bed, item, size));
        if (it == m_Times.end()) return false;
        at = it->second;
        return true;
    }

private:
    static std::string Key(int bed, const std::uint8_t* item, size_t size) {
        return std::to_string(bed) + ":" + std::string(reinterpret_cast<const char*>(item), size);
    }
    std::mutex m_Lock;
    std::map<std::string, Clock::time_point> m_Times;
};

struct TClientResult {
    bool loggedIn = false;
    std::map<int, std::vector<int>> positions;
    std::vector<double> latencyMs;
    long long unmatched = 0;
};

void RunClient(int port, const std::atomic<bool>& stop, TSendTimes& sent, TClientResult& result) {
    kvtest::TScriptedClient client;
    if (!client.Connect(port) || !client.Login("admin", "admin")) return;
    result.loggedIn = true;
    while (!stop) {
        for (const kvtest::TReceived& r : client.Collect(100)) {
            const kvtest::TBytes& m = r.Bytes;
            // [1, 1, position u32, kind, status, bed, type, length u16, item...]
            if (m.size() < 12 || m[0] != 0x01 || m[1] != 0x01) continue;
            const int bed = m[8];
            result.positions[bed].push_back(m[2] | (m[3] << 8) | (m[4] << 16) | (m[5] << 24));
            Clock::time_point at;
            if (sent.Find(bed, m.data() + 12, m.size() - 12, at))
                result.latencyMs.push_back(std::chrono::duration<double, std::milli>(r.Arrived - at).count());
            else
                ++result.unmatched;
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
    kvsrv::TServerSettings s;
    s.DbPort = db.Port();
    s.DbName = "kvdb";
    s.DbUser = "kvserver";
    s.DbPassword = "kvdbpw";
    s.DbReadUser = "kvreader";
    s.DbReadPassword = "kvread";
    s.LogLevel = 3;
    server.WriteConfig(s);
    if (server.Start() <= 0 || !server.WaitListening()) {
        std::fprintf(stderr, "bench_server: the server did not start\n%s", server.LogText().c_str());
        return 1;
    }

    TSendTimes sent;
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
    const int cycles = minutes * 75;
    auto next = Clock::now();
    for (int k = 0; k < cycles; ++k) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(800);
        std::vector<kvmon::Bytes> packets;
        std::vector<kvmon::Bytes> items;
        for (int b = 1; b <= kBeds; ++b) {
            kvmon::Bytes item =
                kvmon::TDemoMonitor::BuildDemoRecord(b, traces[static_cast<size_t>(b)].Next(), 1);
            kvmon::PacketHead head;
            head.machineId = static_cast<std::uint8_t>(b);
            head.packetIndex = sequences[static_cast<size_t>(b)].Next();
            for (kvmon::Bytes& p : kvmon::BuildPacketsV2(head, kvmon::BuildRealTimeMessage({item})))
                packets.push_back(std::move(p));
            items.push_back(std::move(item));
        }
        const auto at = Clock::now();
        for (int b = 1; b <= kBeds; ++b) sent.Add(b, items[static_cast<size_t>(b - 1)], at);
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

    // Lost: a client that misses a position of a bed another client got, or a gap.
    long long received = 0, lost = 0, unmatched = 0, clientsIn = 0;
    std::vector<double> latency;
    std::map<int, std::pair<int, int>> range;  // bed -> union of first..last
    for (const TClientResult& r : results)
        for (const auto& [bed, pos] : r.positions) {
            auto [lo, hi] = std::minmax_element(pos.begin(), pos.end());
            auto& u = range.try_emplace(bed, *lo, *hi).first->second;
            u = {std::min(u.first, *lo), std::max(u.second, *hi)};
        }
    for (const TClientResult& r : results) {
        clientsIn += r.loggedIn;
        unmatched += r.unmatched;
        latency.insert(latency.end(), r.latencyMs.begin(), r.latencyMs.end());
        for (const auto& [bed, span] : range) {
            auto it = r.positions.find(bed);
            const long long want = span.second - span.first + 1;
            const long long got = it == r.positions.end() ? 0 : static_cast<long long>(it->second.size());
            received += got;
            lost += std::max(0LL, want - got);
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
    std::printf("  server CPU (user+system) %.1f s = %.1f %% of one core; RSS %ld kB now, %ld kB peak\n",
                after.cpuSeconds - before.cpuSeconds,
                100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds, after.rssKb, after.peakKb);
    std::printf("  real-time messages received %lld, lost %lld (beds seen %zu), not matched to a send %lld\n",
                received, lost, range.size(), unmatched);
    std::printf(
        "  latency monitor -> client: p50 %.1f ms, p99 %.1f ms, max %.1f ms (p99 target 800 ms: ratio "
        "%.2f)\n",
        pct(0.50), pct(0.99), latency.empty() ? 0.0 : latency.back(), pct(0.99) / 800.0);
    return lost == 0 && code == 0 ? 0 : 1;
}
