// Bed document figures for a full ward of 201 beds:
//  - intake: one real-time record per bed per 800 ms cycle; target CPU <= 2 ms a cycle;
//  - memory: 201 documents with full channels; target <= 1.2 GB resident; 201 documents
//    of one point each; target <= 100 MB;
//  - saving: one round of 201 beds x 15 rows; target <= 3 s, each bed's lock <= 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "uBedDocument.h"
#include "uDbConnection.h"
#include "uDocumentStore.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uPrivateDbServer.h"
#include "uTestDatabase.h"

namespace {

// Every stage works on this many documents, and the printed figures and ratios assume it. The bed
// number is stored in eight bits, so a count above 255 would give two beds the same number.
constexpr int kBeds = 201;

// The list is built on the first call and lives until the program ends. The memory, intake and
// save stages all use these same documents, so each stage starts from the state the one before it
// left.
std::vector<std::unique_ptr<TBedDocument>>& Beds() {
    static std::vector<std::unique_ptr<TBedDocument>> beds;
    return beds;
}

// It appends to the shared list without clearing it, so it has to run exactly once. A second call
// would double the work while the reports still divided by 201 beds.
void MakeBeds() {
    for (int bed = 1; bed <= kBeds; ++bed) {
        auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
        doc->SetBedNo(static_cast<std::uint8_t>(bed));
        // Nothing in main catches this exception, so a document that cannot start recording ends
        // the program before any figure is printed.
        if (!doc->StartRecord()) throw std::runtime_error("bench setup failed: doc->StartRecord()");
        // The ids run from B1 to B201. The B prefix must match the pattern by which
        // RunSaveBenchmark deletes old rows, or a second run on the same database would meet its
        // own earlier documents.
        doc->SetDocId(QString::fromStdString("B" + std::to_string(bed)));
        Beds().push_back(std::move(doc));
    }
}

// A version-2 record as a maternal CTG monitor sends it every 0.8 s.
std::vector<std::uint8_t> BenchRecord(int i) {
    std::vector<std::uint8_t> m = {1, 1, 0, 0, 0, 0, 'c', 0, 7, 0x10, 0, 0, 7, 8};
    // Appends one item as tag, length and value. Tags from 0x80 up carry a two-byte length, low
    // byte first; the high byte is fixed at 0, so a value may hold at most 255 bytes. The wave
    // item has 4 + 100 = 104 bytes and so starts 81 68 00.
    auto item = [&m](std::uint8_t tag, std::vector<std::uint8_t> v) {
        m.push_back(tag);
        if (tag >= 0x80) {
            m.push_back(static_cast<std::uint8_t>(v.size()));
            m.push_back(0);
        } else {
            m.push_back(static_cast<std::uint8_t>(v.size()));
        }
        m.insert(m.end(), v.begin(), v.end());
    };
    // The remainders keep the two values within 130 to 149 and 140 to 154, so they fit a byte and
    // still change from record to record.
    item(0x11, {static_cast<std::uint8_t>(130 + i % 20), static_cast<std::uint8_t>(140 + i % 15)});
    item(0x12, {static_cast<std::uint8_t>(i % 90)});
    item(0x13, {static_cast<std::uint8_t>(i % 40 == 0)});
    item(0x1F, {static_cast<std::uint8_t>(i), 0, 0, 0});
    item(0x42, {80, 0});
    item(0x44, {82, 0});
    item(0x45, {98, 0});
    std::vector<std::uint8_t> wave = {0xF4, 0x01, 5, 0};
    // The cast wraps the sum at 256: with i = 0, k = 36 gives 252 and k = 37 gives 259, stored as
    // 3. Adding i makes each record's wave differ.
    for (int k = 0; k < 100; ++k) wave.push_back(static_cast<std::uint8_t>(k * 7 + i));
    item(0x81, wave);
    return m;
}

// One iteration is one cycle: the same record goes to every bed in turn. The 64 records are built
// before the timed loop, so only the intake itself is measured.
void BM_Intake201Beds(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> records;
    for (int i = 0; i < 64; ++i) records.push_back(BenchRecord(i));
    // The nodes hold raw pointers into the byte vectors of records, so those vectors must not grow
    // or go away while the loop runs.
    std::vector<MemNode> nodes(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        nodes[i] = {records[i].data(), static_cast<int>(records[i].size()),
                    static_cast<int>(records[i].size()), 1, nullptr};
    size_t cycle = 0;
    for (auto _ : state) {
        // The counter wraps over the prepared records: cycle 64 takes record 0 again.
        const MemNode& node = nodes[cycle++ % nodes.size()];
        for (auto& doc : Beds()) doc->ReceiveBedData(&node, 2);
    }
    // Items are bed records, not cycles: 10 iterations count as 2010 items.
    state.SetItemsProcessed(state.iterations() * kBeds);
}
// The unit must stay milliseconds, because RatioReporter reads the time in the run's own unit and
// divides it by a target in milliseconds.
BENCHMARK(BM_Intake201Beds)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the usual console table and then a ratio line for each run. It labels every run as intake
// with the 2 ms target, so a second benchmark registered here would need its own label and target.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const double ms = r.GetAdjustedCPUTime();  // in the run's unit: ms
            // A cycle of 1.5 ms CPU prints a ratio of 0.75; below 1 meets the target.
            std::printf("intake: %.3f ms CPU per cycle of %d beds; target 2 ms; ratio %.2f\n", ms, kBeds,
                        ms / 2.0);
        }
    }
};

// Linux gives the sizes in statm in pages, the second being the resident part. With pages of 4096
// bytes, 25600 pages come to 100 MB; the division drops any fraction. If the file cannot be read,
// the result is 0.
long ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// One save round: every bed stores its points not yet saved (15 rows each).
bool SaveRound(TDbConnection& conn, double& totalMs, double& worstMs) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    worstMs = 0;
    for (auto& doc : Beds()) {
        const auto t0 = clock::now();
        const int n = doc->DocWritePos() - doc->DocSavePos();
        // A failed save ends the round at once: totalMs is then left as the caller set it, and
        // worstMs covers only the beds saved so far.
        if (!TDocumentStore::SaveBufferToCdsDirc(*doc, conn, doc->DocSavePos(), n)) return false;
        // The time spans the whole store call, not just the part under the lock, which makes it an
        // upper limit for a lock taken inside that call.
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(clock::now() - t0).count());
    }
    totalMs = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    return true;
}

int RunSaveBenchmark() {
    // A server started by hand (scripts/db start <dir>) or one of our own.
    std::optional<kvtest::PrivateDbServer> own;
    unsigned port = 0;
    // A directory named in the environment wins: its port file tells where the running server
    // listens, and no private server is started. An unset or empty variable leads to the private
    // one.
    if (const char* env = std::getenv("KV_BENCH_DB_DIR"); env && *env) {
        port = static_cast<unsigned>(std::stoul(kvtest::ReadTextFile(std::string(env) + "/port")));
    } else {
        // Held in the function's outer scope, the server outlives the connection, which is closed
        // at the end of the inner block below.
        own.emplace("benchbeddoc");
        if (!own->Ok()) {
            std::fprintf(stderr, "bench_beddoc: could not start a private MariaDB in %s\n",
                         own->Dir().c_str());
            return 1;
        }
        port = own->Port();
    }
    TIniFile ini(std::string(KV_SOURCE_DIR) + "/resources/config/ServerConfig.ini");
    TDbSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = port;
    settings.Database = ini.ReadString("Database", "DbName", "kvdb");
    settings.User = ini.ReadString("Database", "DbUser", "kvserver");
    settings.Password = ini.ReadString("Database", "DbPassword", "");
    int rc = 0;
    {
        TDbConnection conn(settings);
        if (!conn.Open()) {
            std::fprintf(stderr, "bench_beddoc: no connection to 127.0.0.1:%u\n", settings.Port);
            rc = 1;
        } else {
            (void)conn.Exec("DELETE FROM document_data WHERE doc_id LIKE 'B%'");
            (void)conn.Exec("DELETE FROM document WHERE doc_id LIKE 'B%'");
            for (auto& doc : Beds()) {
                (void)conn.Exec("INSERT INTO document (doc_id, bed_no, monitor_status) VALUES (?, ?, 1)",
                                {doc->GetDocId().toStdString(), static_cast<int>(doc->BedNo())});
                // These switches give every document the same full set of channels to save, and
                // the zeroed save position and number make the first round start at the beginning
                // of the record.
                doc->SetFhrCount(3);
                doc->SetHasMaternal(true);
                doc->SetHasAnalgesia(true);
                doc->SetHasWave(true);
                doc->SetDocSavePos(0);
                doc->SetDocSaveNo(0);
            }
            const int rounds = 5;
            double worstTotal = 0, worstLock = 0;
            for (int r = 0; r < rounds && rc == 0; ++r) {
                for (auto& doc : Beds()) {  // 50 points (40 s) and their wave bytes since the last save
                    const int start = doc->DocSavePos();
                    // Only the positions move; no new samples are written. The save reads what the
                    // memory fill and the intake run left in the buffers.
                    doc->SetDocWritePos(start + 50);
                    // 50 points with 100 wave bytes each make 5000 bytes. The remainder brings the
                    // position back to the start of the ring when it passes the end.
                    doc->SetWaveWritePos((doc->WaveWritePos() + 5000) % kWaveBufferSize);
                }
                double total = 0, worst = 0;
                if (!SaveRound(conn, total, worst)) {
                    std::fprintf(stderr, "bench_beddoc: a save failed\n");
                    rc = 1;
                }
                std::printf("save round %d: %.1f ms for %d beds x 15 rows, longest save %.2f ms\n", r + 1,
                            total, kBeds, worst);
                // The summary takes the slowest round and the longest single save, not means, so
                // one slow round is enough to miss a target. A slowest round of 1500 ms gives a
                // ratio of 0.5.
                worstTotal = std::max(worstTotal, total);
                worstLock = std::max(worstLock, worst);
            }
            std::printf("save: %.1f ms per round of %d beds x 15 rows; target 3000 ms; ratio %.3f\n",
                        worstTotal, kBeds, worstTotal / 3000.0);
            std::printf("save: a bed's lock held at most %.2f ms per save; target 50 ms; ratio %.3f\n",
                        worstLock, worstLock / 50.0);
        }
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TLog::GetInstance()->SetLevel(LOG_INFO);  // the server's default level

    // Taken before the beds exist, so that subtracting it leaves the growth caused by the
    // documents. The memory stages come before the benchmarks, whose own allocations would
    // otherwise blur the figures.
    const long before = ResidentMegabytes();
    MakeBeds();
    for (auto& doc : Beds()) doc->AppendPoint(doc->DocWritePos());
    const long onePoint = ResidentMegabytes();
    std::printf(
        "memory: %ld MB resident for %d bed documents of one point each (%ld MB for the process); target "
        "100 MB; ratio %.2f\n",
        onePoint - before, kBeds, onePoint, static_cast<double>(onePoint - before) / 100.0);
    {
        // Every point of every channel and the whole wave ring written.
        std::vector<std::uint8_t> points(static_cast<size_t>(kDocMaxPoints) * 2, 0x5A);
        // Reserved memory counts as resident only once it is touched, so every sample channel is
        // written over its full length, at two bytes a point, and the wave ring to its last byte.
        for (auto& doc : Beds()) {
            for (int type = 1; type <= kChannelLast; ++type)
                if (IsSampleChannel(type))
                    doc->Channels().WriteStored(type, 0, points.data(), static_cast<int>(points.size()));
            std::fill(doc->Channels().Wave(), doc->Channels().Wave() + kWaveBufferSize, 0x5A);
            doc->SetDocWritePos(kDocMaxPoints);
        }
    }
    const long after = ResidentMegabytes();
    std::printf(
        "memory: %ld MB resident for %d full bed documents (%ld MB for the process); target 1200 MB; "
        "ratio %.2f\n",
        after - before, kBeds, after, static_cast<double>(after) / 1200.0);
    // The fill left every document at its last point. Going back to 0 gives the intake benchmark
    // room to record.
    for (auto& doc : Beds()) doc->SetDocWritePos(0);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The exit code comes from the save stage alone; a missed target changes only the printed
    // ratios.
    const int rc = RunSaveBenchmark();
    benchmark::Shutdown();
    return rc;
}
