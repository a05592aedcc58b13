// The saver's start-up recovery and the analysis walk over a full ward.
//   recovery: 201 beds, each a 12-hour record stored in 40-second chunks
//             (50 points; FHR, TOCO and marks), reloaded by the saver's
//             constructor. Target 15 s.
//   analysis: one walk of the automatic analysis over the 201 reloaded beds,
//             each with a 60-minute window. Target 2 s.
//
// Starts a private MariaDB with scripts/db in a temporary folder and stops it
// at the end; with KV_BENCH_DB_DIR set, uses the server already running for
// that folder instead (scripts/db start <dir>).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "uBedDocument.h"
#include "uBenchDatabase.h"
#include "uClientDataSet.h"
#include "uDataBasePool.h"
#include "uDateTime.h"
#include "uDbDataSet.h"
#include "uDocumentAnalyse.h"
#include "uDocumentSaveFile.h"
#include "uDocumentServer.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uServerConfig.h"
#include "uServerDataModule.h"
#include "uTestDatabase.h"

namespace {

constexpr int kBeds = 201;
// 75 points a minute, one every 0.8 s, make 54000 points a record. In chunks of 50 that is 1080 a
// data type and 3240 rows a bed for the three types.
constexpr int kRecordPoints = 12 * 60 * 75;  // 12 hours
constexpr int kChunkPoints = 50;             // one save every 40 s
constexpr double kRecoveryTargetS = 15.0;
constexpr double kAnalysisTargetS = 2.0;

// Holds the bed documents for both steps: the saver's constructor fills them through this
// interface and the analyser then walks the same documents.
class BenchBeds : public IDocumentServer {
public:
    // Null for a bed that has no document yet. The index is not checked, so bed must lie in 0 to
    // 201.
    TBedDocument* GetBedDocument(int bed) override { return docs[static_cast<size_t>(bed)].get(); }
    // A second call for the same bed returns the existing document, so nothing already loaded is
    // lost.
    TBedDocument* CreateBedDocument(int bed) override {
        auto& slot = docs[static_cast<size_t>(bed)];
        if (!slot) slot = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
        return slot.get();
    }
    void BedDocumentRecovered(int) override { ++recovered; }
    void SendCdsToAllClient(int, TClientDataSet&) override {}
    // Indexed by bed number. Beds count from 1 to 201, which takes 202 slots and leaves slot 0
    // unused by the loops here.
    std::array<std::unique_ptr<TBedDocument>, 202> docs;
    int recovered = 0;
};

// A labour trace: baseline with variability, an acceleration every 10
// minutes, a deceleration every 17 minutes, contractions every 3 minutes.
std::uint8_t BenchFhr(int i) {
    static const int wave[18] = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, -1, -2, -3, -4, -4, -3, -2, -1};
    int v = 140 + wave[i % 18];
    // 750 points are 10 minutes, and the rise of 20 lasts 30 points, 24 s.
    if (i % 750 < 30) v += 20;
    const int d = i % 1275;
    // A triangle 90 points (72 s) wide and 30 deep at d = 645. Point 645 has wave -3, so the
    // result is 140 - 3 - 30 = 107. All values stay between 100 and 170 and fit the byte.
    if (d >= 600 && d < 690) v -= 30 - std::abs(d - 645) * 30 / 45;
    return static_cast<std::uint8_t>(v);
}
std::uint8_t BenchToco(int i) {
    const int c = i % 225;
    // Half a sine wave over 80 points (64 s), rising from 10 to 60 at c = 40, then rest at 10
    // until the next 225 points begin.
    return static_cast<std::uint8_t>(c < 80 ? 10 + 50 * std::sin(3.14159 * c / 80) : 10);
}

// Every bed gets the same three traces under its own id, BENCH1 to BENCH201. Stops at the first
// failed statement and returns false, leaving the rows stored so far for the deletes at the next
// start.
bool StoreWard(TDbConnection& conn) {
    std::string fhr(kRecordPoints, '\0'), toco(kRecordPoints, '\0'), marks(kRecordPoints, '\0');
    for (int i = 0; i < kRecordPoints; ++i) {
        fhr[i] = static_cast<char>(BenchFhr(i));
        toco[i] = static_cast<char>(BenchToco(i));
        // One mark every 900 points, 12 minutes, which makes 60 a record.
        marks[i] = static_cast<char>(i % 900 == 0 ? 0x90 : 0);
    }
    // Dates count in days: 54000 * 0.8 s = 43200 s is 0.5 day. The record therefore starts 12
    // hours ago and its last point falls at about the present.
    const TDateTime happen = NowDateTime() - kRecordPoints * 0.8 / 86400.0;
    // Groups the inserts to save round trips. 120 chunks of three types are 360 rows and 1440
    // parameters a statement, so a bed takes 9 statements.
    constexpr int kChunksPerStatement = 120;
    for (int bed = 1; bed <= kBeds; ++bed) {
        const std::string id = "BENCH" + std::to_string(bed);
        if (!conn.Exec(
                "INSERT INTO document (doc_id, p_id, bed_no, happen_time, monitor_status, monitor_dots) "
                "VALUES (?, '1000', ?, ?, 1, ?)",
                {id, bed, DbValueFromDateTime(happen), kRecordPoints}))
            return false;
        const int chunks = kRecordPoints / kChunkPoints;
        for (int first = 0; first < chunks; first += kChunksPerStatement) {
            std::string sql = "INSERT INTO document_data (doc_id, data_type, order_no, doc_data) VALUES ";
            std::vector<TDbValue> params;
            for (int c = first; c < std::min(chunks, first + kChunksPerStatement); ++c)
                for (auto [type, bytes] : {std::pair{1, &fhr}, {4, &toco}, {5, &marks}}) {
                    sql += params.empty() ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
                    params.emplace_back(id);
                    params.emplace_back(type);
                    // order_no counts from 1, while c counts from 0 and gives the offset: chunk 0
                    // holds points 0 to 49 and is stored as number 1.
                    params.emplace_back(c + 1);
                    params.push_back(
                        TDbValue::Blob(bytes->substr(static_cast<size_t>(c) * kChunkPoints, kChunkPoints)));
                }
            if (TDbStatus st = conn.Exec(sql, params); !st) {
                std::fprintf(stderr, "bench_docsaver: %s\n", st.Describe().c_str());
                return false;
            }
        }
    }
    return true;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TLog::GetInstance()->SetLevel(LOG_WARN);

    const TBenchDatabase db("benchdocsaver");
    if (!db.Ok()) {
        std::fprintf(stderr, "bench_docsaver: could not start a private MariaDB in %s\n",
                     db.Folder().c_str());
        return 1;
    }
    TDbSettings settings = db.Settings();
    settings.CommandTimeoutSeconds = 300;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv_benchdocsaver_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    int rc = 0;
    {
        // Rows left by an earlier run are deleted first, as the same ids are inserted again. This
        // also shows whether the database can be reached at all.
        TDbConnection conn(settings);
        if (!conn.Open() || !conn.Exec("DELETE FROM document_data WHERE doc_id LIKE 'BENCH%'") ||
            !conn.Exec("DELETE FROM document WHERE doc_id LIKE 'BENCH%'")) {
            std::fprintf(stderr, "bench_docsaver: no database at 127.0.0.1:%u\n", settings.Port);
            return 1;
        }
        std::printf("storing %d records of %d points ...\n", kBeds, kRecordPoints);
        if (!StoreWard(conn)) return 1;

        TServerDataModule module(nullptr, std::make_unique<TDataBasePool>(settings), nullptr);
        TServerConfig config((folder / "ServerConfig.ini").string());
        BenchBeds beds;
        const auto t0 = std::chrono::steady_clock::now();
        // The constructor itself does the reload, so timing this one line times the whole
        // recovery.
        TDocumentSaveFile saver(beds, module, config, 3600000, 3600000, folder.string());
        const double recovery = Seconds(std::chrono::steady_clock::now() - t0);
        int points = 0;
        for (int bed = 1; bed <= kBeds; ++bed)
            if (beds.docs[static_cast<size_t>(bed)])
                points += beds.docs[static_cast<size_t>(bed)]->DocSavePos();
        std::printf("recovery: %d beds reloaded (%d stored points) in %.2f s; target %.0f s; ratio %.2f\n",
                    beds.recovered, points, recovery, kRecoveryTargetS, recovery / kRecoveryTargetS);
        // Beds that were not reloaded make the program fail; a missed target time only shows in
        // the ratio.
        if (beds.recovered != kBeds) rc = 1;

        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            // A new analyser for each run starts without state from the run before, though the bed
            // documents are shared. The best of the three runs is the one least disturbed by other
            // load.
            TDocumentAnalyse analyser(beds, 3600000, 3600000);
            const auto a0 = std::chrono::steady_clock::now();
            analyser.AnalyseAllBeds();
            best = std::min(best, Seconds(std::chrono::steady_clock::now() - a0));
        }
        // The events are read from the bed documents, which outlive the analysers.
        int events = 0;
        for (int bed = 1; bed <= kBeds; ++bed)
            if (auto& d = beds.docs[static_cast<size_t>(bed)])
                events += d->CdsDocumentAnalyseEvent()->RecordCount();
        std::printf(
            "analysis walk: %d beds, 60-minute windows, %d events, best of 3 %.3f s; target %.0f s; "
            "ratio %.2f\n",
            kBeds, events, best, kAnalysisTargetS, best / kAnalysisTargetS);
        (void)conn.Exec("DELETE FROM document_data WHERE doc_id LIKE 'BENCH%'");
        (void)conn.Exec("DELETE FROM document WHERE doc_id LIKE 'BENCH%'");
    }
    // The block above has ended, so the saver and the configuration that were given this folder
    // are gone before it is deleted.
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return rc;
}
