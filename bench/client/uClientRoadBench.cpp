// Monitor to client document on loopback: scripted monitors play 201 beds in
// real time (one record per bed every 800 ms) into the real CMX730T_Server with
// a private MariaDB; a logged-in client dispatcher takes the relayed data into
// its bed documents. Each point's latency runs from the send of the record that
// carried it to the moment the document's write position passes it (target:
// p99 at most 1 s).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "uBedDocument.h"
#include "uBenchClientOwner.h"
#include "uMonitorConnection.h"
#include "uPrivateDbServer.h"
#include "uRecordingRig.h"
#include "uServerProgram.h"

namespace {

using RoadClock = std::chrono::steady_clock;

double RoadPercentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

void BM_MonitorToClientDocument(benchmark::State& state) {
    const int cycles = static_cast<int>(state.range(0));
    kvtest::PrivateDbServer db("benchclientroad");
    if (!db.Ok()) {
        state.SkipWithError("the private database did not start");
        return;
    }
    kvsrv::TServerProgram server("benchclientroad");
    server.WriteConfig(kvsrv::TServerProgram::ForPrivateDatabase(db.Port()));
    if (server.Start() <= 0 || !server.WaitListening()) {
        state.SkipWithError("the server did not start");
        return;
    }
    TBenchOwner owner(server.Settings().ClientPort);
    TDataProcessorUser dispatcher(&owner, TDataProcessorUser::THeartbeat{3600000, 1000, 0});
    if (!owner.LogIn(&dispatcher, QStringLiteral("admin"), QStringLiteral("admin"))) {
        state.SkipWithError("no login");
        return;
    }
    kvsrv::TScriptedBeds beds(1, kIntakeBeds, 21);
    kvmon::TMonitorConnection monitor;
    if (!monitor.Connect("127.0.0.1", server.Settings().MachinePort)) {
        state.SkipWithError("no monitor link");
        return;
    }
    std::vector<RoadClock::time_point> sentAt;                  // by cycle
    std::map<int, std::vector<RoadClock::time_point>> arrived;  // bed -> when each point came
    for (auto _ : state) {
        // The server starts each record after 20 status items; the rest are measured.
        auto next = RoadClock::now();
        for (int k = 0; k < cycles + 20; ++k) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(800);
            sentAt.push_back(RoadClock::now());
            monitor.Send(beds.Cycle(1));
            monitor.TakeReceived();
            while (RoadClock::now() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                const RoadClock::time_point now = RoadClock::now();
                for (int b = 1; b <= kIntakeBeds; ++b)
                    if (TBedDocument* doc = dispatcher.BedDocument(b))
                        while (static_cast<int>(arrived[b].size()) < doc->DocWritePos())
                            arrived[b].push_back(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    // Each bed's record is a run of its sent samples from some cycle on: that cycle is found by
    // the first points and each later point belongs to the next cycle.
    std::vector<double> ms;
    int unmatched = 0;
    for (int b = 1; b <= kIntakeBeds; ++b) {
        TBedDocument* doc = dispatcher.BedDocument(b);
        const std::string sent = beds.SentFhr(b);
        const std::string held =
            doc ? doc->Channels().Stored(kChannelFhr1, 0, static_cast<int>(arrived[b].size()))
                : std::string();
        const size_t first = held.size() >= 20 ? sent.find(held.substr(0, 20)) : std::string::npos;
        if (first == std::string::npos) {
            ++unmatched;
            continue;
        }
        for (size_t i = 0; i < held.size() && first + i < sentAt.size(); ++i)
            ms.push_back(
                std::chrono::duration<double, std::milli>(arrived[b][i] - sentAt[first + i]).count());
    }
    const double p99 = RoadPercentile(ms, 0.99);
    state.counters["points"] = static_cast<double>(ms.size());
    state.counters["beds_unmatched"] = unmatched;
    state.counters["p50_ms"] = RoadPercentile(ms, 0.50);
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    state.counters["ratio_to_1000ms"] = p99 / 1000.0;
    if (ms.empty() || unmatched > 0) state.SkipWithError("records did not reach every client document");
    monitor.Close();
    server.Signal(SIGTERM);
    server.WaitExit(30000);
}
// One minute of records after the start (75 cycles); --benchmark_filter with /750 for ten.
BENCHMARK(BM_MonitorToClientDocument)->Arg(75)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
