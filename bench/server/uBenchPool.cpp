// Connection pool throughput: take a connection, run "SELECT 1", give it back,
// from 8 threads at once on loopback. Target: 10,000 a second.
//
// Starts a private MariaDB with scripts/db in a temporary folder and stops it
// at the end; with KV_BENCH_DB_DIR set, uses the server already running for
// that folder instead (scripts/db start <dir>).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "uBenchDatabase.h"
#include "uDataBasePool.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uTestDatabase.h"

namespace {

constexpr double kTargetPerSecond = 10000;
TDataBasePool* g_Pool = nullptr;

void BM_PoolTakeSelectGiveBack(benchmark::State& state) {
    int64_t failures = 0;
    for (auto _ : state) {
        TPooledConnection c(*g_Pool);
        if (!c) {
            ++failures;
            continue;
        }
        TDbRows rows;
        if (!c->Query("SELECT 1", rows)) ++failures;
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_PoolTakeSelectGiveBack)->Threads(8)->UseRealTime()->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            std::printf(
                "pool: %.0f take/SELECT 1/give-back per second over 8 threads; target %.0f; ratio %.2f\n",
                it->second.value, kTargetPerSecond, it->second.value / kTargetPerSecond);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TLog::GetInstance()->SetLevel(LOG_INFO);  // the server's default level

    const TBenchDatabase db("benchpool");
    if (!db.Ok()) {
        std::fprintf(stderr, "bench_pool: could not start a private MariaDB in %s\n", db.Folder().c_str());
        return 1;
    }
    const TDbSettings settings = db.Settings();

    int rc = 0;
    {
        TDataBasePool pool(settings);
        if (!pool.ExecSQL("SELECT 1")) {
            std::fprintf(stderr, "bench_pool: no connection to 127.0.0.1:%u\n", settings.Port);
            rc = 1;
        } else {
            g_Pool = &pool;
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            g_Pool = nullptr;
        }
    }
    benchmark::Shutdown();
    return rc;
}
