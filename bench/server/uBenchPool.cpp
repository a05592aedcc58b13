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

#include "uDataBasePool.h"
#include "uIniFile.h"
#include "uLog.h"

namespace {

constexpr double kTargetPerSecond = 10000;
TDataBasePool* g_Pool = nullptr;

void BM_PoolTakeSelectGiveBack(benchmark::State& state) {
    int64_t failures = 0;
    for (auto _ : state) {
        TDbConnection* c = g_Pool->GetConnection();
        if (!c) {
            ++failures;
            continue;
        }
        TDbRows rows;
        if (!c->Query("SELECT 1", rows)) ++failures;
        benchmark::DoNotOptimize(rows);
        g_Pool->FreeConnection(c);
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

std::string FirstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

int RunDbScript(const std::string& args) {
    const std::string cmd = std::string(KV_SOURCE_DIR) + "/scripts/db " + args + " >/dev/null";
    return std::system(cmd.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TLog::GetInstance()->SetLevel(LOG_INFO);  // the server's default level

    std::string dir;
    bool own = false;
    if (const char* env = std::getenv("KV_BENCH_DB_DIR"); env && *env) {
        dir = env;
    } else {
        dir = (std::filesystem::temp_directory_path() / ("kv_benchpool_" + std::to_string(::getpid())))
                  .string();
        own = true;
        if (RunDbScript("start " + dir + " --port auto") != 0) {
            std::fprintf(stderr, "bench_pool: could not start a private MariaDB in %s\n", dir.c_str());
            return 1;
        }
    }
    TIniFile ini(std::string(KV_SOURCE_DIR) + "/resources/config/ServerConfig.ini");
    TDbSettings settings = TADOConnectionPool::SettingsFromIni(ini);
    settings.Host = "127.0.0.1";
    settings.Port = static_cast<unsigned>(std::strtoul(FirstLineOf(dir + "/port").c_str(), nullptr, 10));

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
    if (own) {
        RunDbScript("stop " + dir);
        std::filesystem::remove_all(dir);
    }
    benchmark::Shutdown();
    return rc;
}
