// bench_docinfo: one unit's document information record (0x73) handled
// against the private MariaDB: the name changes each time, so every record
// stores the patient and document rows and builds both records back to the
// unit (target 30 ms: it runs on the monitor link's packet thread).
// Starts a private MariaDB in a temporary folder; with KV_BENCH_DB_DIR set,
// uses the server already running for that folder (scripts/db start <dir>).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "uBedDocument.h"
#include "uBedDocumentOwner.h"
#include "uBenchDatabase.h"
#include "uClientSessions.h"
#include "uDocumentInfoExchange.h"
#include "uDocumentRequests.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uServerDataModule.h"

namespace {

// The reporter divides the run's adjusted time by this number, so the benchmark has to stay
// registered in milliseconds.
constexpr double kRecordTargetMs = 30;
constexpr int kBed = 5;

// A benchmark function receives just its State, so main hands the exchange over here: set before
// the run, cleared before the exchange is destroyed.
TDocumentInfoExchange* g_Info = nullptr;

class TBenchDocOwner : public IBedDocumentOwner {
public:
    bool PostOwnerMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return true; }
    std::string GetText(const std::string&, const std::string&, const std::string& defaultText) override {
        return defaultText;
    }
    std::string FormName() const override { return "TfrmServerMain"; }
    bool IsServer() const override { return true; }
};

void BM_DocumentInfoRecord(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        // After the 3 come three items of id, length and value: 1 with "N" and a letter, 4 with
        // one byte, 8 with "O1". Round 0 gives "NA" and 20; round 26 gives "NA" again but 26, so a
        // full repeat takes 260 rounds.
        std::vector<std::uint8_t> record = {0x81, 0x73, kBed,
                                            1,    3,    1,
                                            2,    'N',  static_cast<std::uint8_t>('A' + round % 26),
                                            4,    1,    static_cast<std::uint8_t>(20 + round % 20),
                                            8,    2,    'O',
                                            '1'};
        ++round;
        // The node borrows the vector's 16 bytes instead of a pool block; both locals last until
        // the end of the iteration.
        MemNode node{record.data(), static_cast<int>(record.size()), static_cast<int>(record.size()), 1,
                     nullptr};
        g_Info->ReceiveDocumentInfoFromMachine(&node);
    }
}
// Wall time is used because the thread waits for the database server, and that wait would not show
// in its CPU time.
BENCHMARK(BM_DocumentInfoRecord)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class DocInfoRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // A ratio below 1 meets the target: 15 ms a record prints 0.500.
        for (const Run& r : runs)
            std::printf("0x73 record: %.2f ms a record; target %.0f ms; ratio %.3f\n",
                        r.GetAdjustedRealTime(), kRecordTargetMs, r.GetAdjustedRealTime() / kRecordTargetMs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TLog::GetInstance()->SetLevel(LOG_INFO);  // the server's default level
    const TBenchDatabase db("benchdocinfo");
    if (!db.Ok()) {
        std::fprintf(stderr, "bench_docinfo: could not start a private MariaDB in %s\n", db.Folder().c_str());
        return 1;
    }
    int rc = 0;
    {
        // Destruction runs upwards through these locals, so the exchange goes first and the pool,
        // data module and document it points to go after it. The block also ends before db, so the
        // connections close while the database object still exists.
        TMemPool memPool;
        TClientSessions sessions;
        TServerDataModule dm(&memPool, std::make_unique<TDataBasePool>(db.Settings()), &sessions);
        TBenchDocOwner owner;
        TBedDocument doc(&owner, nullptr, &memPool);
        doc.SetBedNo(kBed);
        doc.SetMachineNo(kBed);
        // Any bed number other than kBed gets null.
        TBedLookup beds = [&](int bed) { return bed == kBed ? &doc : nullptr; };
        TDocumentRequests requests(&dm, beds);
        TDocumentInfoOptions o;
        o.Pool = &memPool;
        o.Beds = beds;
        o.DataModule = &dm;
        o.Requests = &requests;
        o.SendToController = [](MemNode*, int) {};
        TDocumentInfoExchange info(o);
        info.Register();
        g_Info = &info;
        // The checks run in this order and stop at the first failure. A failure sets the exit code
        // but still passes through the common clean-up below.
        if (!doc.InitData() || !doc.StartRecord() || !doc.IsRecording()) {
            std::fprintf(stderr, "bench_docinfo: the bed's record did not start\n");
            rc = 1;
        } else {
            DocInfoRatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
        }
        g_Info = nullptr;
    }
    benchmark::Shutdown();
    return rc;
}
