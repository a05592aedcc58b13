// Client query benchmarks.
//   clause: reading and rebuilding a patient condition text (target 50 us).
//   search: a joined patient search through the client link over 10,000
//     patients and 30,000 records, a selective one and one that returns every
//     patient (target 100 ms a request).
// Starts a private MariaDB with scripts/db in a temporary folder and stops it
// at the end; with KV_BENCH_DB_DIR set, uses the server already running for
// that folder instead (scripts/db start <dir>).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "uBenchDatabase.h"
#include "uClientSessions.h"
#include "uClientStatementForms.h"
#include "uDataBasePool.h"
#include "uDataProcessorClient.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uScriptedClient.h"
#include "uServerDataModule.h"
#include "uSocketServerClient.h"

namespace {

constexpr double kClauseTargetUs = 50;
constexpr double kSearchTargetMs = 100;
// Together 30,000 records. SeedPatients fills whole chunks of 500, so the patient count has to
// stay a multiple of that.
constexpr int kPatients = 10000, kRecordsPerPatient = 3;

// Set by main once the server listens and read by Search when it connects.
int g_Port = 0;

// The column list handed to the clause parser; the benchmark's condition uses name, phone,
// outpatient_id, create_time and last_time from it.
const std::vector<std::string> kBenchPatientColumns = {
    "p_id",         "name",      "sex",       "birthday",    "social_id",       "outpatient_id",
    "inpatient_id", "max_times", "last_time", "create_time", "create_operator", "phone",
    "update_time",  "gravidaid", "old_pid",   "last_menses", "p_HIS_id"};

void BM_ClauseParse(benchmark::State& state) {
    const std::string text =
        "name like '%王%' or phone like '138%' or outpatient_id like '%12%' and create_time > '2026-01-01 "
        "00:00:00' and last_time between '2026-01-01' and '2026-12-31'";
    for (auto _ : state) {
        TClientClause c = ParseClientClause(text, TClauseForm::Condition, kBenchPatientColumns, "p");
        if (!c.Ok) state.SkipWithError("refused");
        // Keeps the compiler from dropping the parse because its result is otherwise unused.
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_ClauseParse)->Unit(benchmark::kMicrosecond);

// Connects and logs in once before the loop, so the time covers requests alone. Each request waits
// for its reply before the next is sent, which makes a sample one full round trip.
void Search(benchmark::State& state, const std::string& text) {
    kvtest::TScriptedClient c;
    if (!c.Connect(g_Port) || !c.Login("admin", "admin")) {
        state.SkipWithError("no login");
        return;
    }
    const kvtest::TBytes request = kvtest::TScriptedClient::WithText({2, 2, 2, 1, 0}, text);
    size_t bytes = 0;
    for (auto _ : state) {
        c.Send(request);
        // The reply is recognised by the same five bytes the request starts with. If none comes
        // within the limit, the benchmark ends with an error instead of a time.
        auto r = c.WaitForPrefix({2, 2, 2, 1, 0}, 10000);
        if (!r) {
            state.SkipWithError("no reply");
            return;
        }
        // Keeps the size of the latest reply, which shows how much data lies behind the time.
        bytes = r->Bytes.size();
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
void BM_SearchSelective(benchmark::State& state) {
    // The name pattern matches 111 seeded patients: 12, 120 to 129 and 1200 to 1299.
    Search(state, "name like '张12%' or phone like '1390000123%'");
}
void BM_SearchEveryPatient(benchmark::State& state) {
    Search(state, "name like '%'");
}
// Wall time, because the work is done by the server's threads and the database while this thread
// waits.
BENCHMARK(BM_SearchSelective)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SearchEveryPatient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class QueriesRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const double t = r.GetAdjustedRealTime();  // in the run's unit
            const std::string name = r.benchmark_name();
            // The name decides target and unit: a name starting with BM_ClauseParse is reported in
            // microseconds, all others as searches in milliseconds. A new benchmark with another
            // unit needs its own branch.
            if (name.rfind("BM_ClauseParse", 0) == 0)
                std::printf("clause: %.2f us a condition; target %.0f us; ratio %.3f\n", t, kClauseTargetUs,
                            t / kClauseTargetUs);
            else
                std::printf("search %s: %.2f ms a request; target %.0f ms; ratio %.3f\n", name.c_str(), t,
                            kSearchTargetMs, t / kSearchTargetMs);
        }
    }
};

bool SeedPatients(TDataBasePool& pool) {
    // Seeded ids start with B. A server kept running between runs still has them, so they are
    // removed before the same ids are inserted again.
    if (!pool.ExecSQL("DELETE FROM document WHERE doc_id LIKE 'B%'") ||
        !pool.ExecSQL("DELETE FROM patient WHERE p_id LIKE 'B%'"))
        return false;
    constexpr int kChunk = 500;
    // 20 rounds, each with one statement for 500 patients and one for their 1500 records, which
    // saves a round trip per row.
    for (int first = 0; first < kPatients; first += kChunk) {
        std::string patients =
            "INSERT INTO patient (p_id, name, phone, outpatient_id, max_times, last_time, create_time) "
            "VALUES ";
        std::string records = "INSERT INTO document (doc_id, p_id, times, happen_time, deleted, gp) VALUES ";
        for (int i = first; i < first + kChunk; ++i) {
            const std::string n = std::to_string(i);
            // Days stop at 28, so the date exists in every month: patient 45 gets 2026-10-18.
            const std::string day = "2026-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28);
            if (i > first) {
                patients += ",";
                records += ",";
            }
            // Adding 10,000,000 keeps the last part of the phone at eight digits: patient 7 gets
            // 13910000007. The 3 written as max_times has to match kRecordsPerPatient.
            patients += "('B" + n + "', '张" + n + "', '139" + std::to_string(10000000 + i) + "', 'O" + n +
                        "', 3, '" + day + " 08:00:00', '" + day + " 07:00:00')";
            // Record t is set at t o'clock, so B7-2 is at 02:00:00; the leading zero limits t to
            // 9. The last record of every tenth patient is marked deleted, 1000 of the 30,000.
            for (int t = 1; t <= kRecordsPerPatient; ++t)
                records += std::string(t > 1 ? "," : "") + "('B" + n + "-" + std::to_string(t) + "', 'B" + n +
                           "', " + std::to_string(t) + ", '" + day + " 0" + std::to_string(t) + ":00:00', " +
                           (t == kRecordsPerPatient && i % 10 == 0 ? "1" : "0") + ", 'G')";
        }
        // Chunks already inserted stay when a later one fails; the deletes at the start of the
        // next run remove them.
        if (!pool.ExecSQL(patients) || !pool.ExecSQL(records)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TLog::GetInstance()->SetLevel(LOG_INFO);  // the server's default level

    const TBenchDatabase db("benchqueries");
    if (!db.Ok()) {
        std::fprintf(stderr, "bench_queries: could not start a private MariaDB in %s\n", db.Folder().c_str());
        return 1;
    }
    const TDbSettings settings = db.Settings();

    int rc = 0;
    {
        // Seeding goes straight through the pool, before ownership moves to the data module; the
        // pointer is empty after that.
        auto pool = std::make_unique<TDataBasePool>(settings);
        if (!SeedPatients(*pool)) {
            std::fprintf(stderr, "bench_queries: could not seed 127.0.0.1:%u\n", settings.Port);
            rc = 1;
        } else {
            // Declared first so that it outlives the data module, processor and server, which all
            // hold its address.
            TMemPool memPool;
            TClientSessions sessions;
            TServerDataModule dm(&memPool, std::move(pool), &sessions);
            TDataProcessorClientOptions o;
            o.Pool = &memPool;
            o.DataModule = &dm;
            o.Sessions = &sessions;
            TDataProcessorClient proc(o);
            TSocketServerClient server(&memPool, &proc);
            // The server needs the processor when it is built, and the processor and data module
            // need the server, so these two links are set afterwards, before the server starts.
            dm.SetSocketServerClient(&server);
            proc.SetSocketServerClient(&server);
            if (!server.InitSocket() || !server.Bind("127.0.0.1", 0) || !server.Listen(64)) {
                rc = 1;
            } else {
                server.StartServer(1);
                // The bind asked for port 0, so the real number is known only from the server.
                g_Port = server.GetPort();
                QueriesRatioReporter reporter;
                benchmark::RunSpecifiedBenchmarks(&reporter);
            }
        }
    }
    benchmark::Shutdown();
    return rc;
}
