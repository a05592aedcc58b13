// The user-defined reports over a month's records of a large ward: a result
// of 10,000 rows arriving as the server packs it, loaded, laid out and its
// first page shown in the preview (target 2 s), and its spreadsheet and text
// exports (target 3 s each). Prints each time and its ratio to the target
// (below 1 is better), and the row count at which such a result passes the
// client link's 1 MiB message bound.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDataSetStream.h"
#include "uMemoryStream.h"
#include "uReportEngine.h"
#include "uReportExports.h"
#include "uReportPreview.h"

namespace {

// Packs generated rows as a server result and takes them through loading, report layout and either
// the preview or an export filter. The rows and the template meet by name: the data set is
// registered as frxDBDataSet1, which the template's band and its memo expressions refer to.
// MonthResult writes its packed bytes to one stream shared by all the benchmarks. Export works on
// a report prepared before its timing, while the preview benchmark loads and prepares again in
// each pass. The last benchmark measures size, not speed, by a search over row counts.
constexpr int kRows = 10000;
QString g_Folder;

// Builds one bordered cell of the data row. The quotes around the field name are written as &quot;
// because the expression sits inside an XML attribute; for doc_id the parsed text is
// [frxDBDataSet1."doc_id"].
QString Memo(const char* name, int left, const char* field) {
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"0\" Width=\"110\" Height=\"18\" "
                          "Frame.Typ=\"15\" Text=\"[frxDBDataSet1.&quot;%3&quot;]\"/>")
        .arg(QString::fromLatin1(name))
        .arg(left)
        .arg(QString::fromLatin1(field));
}

// The five cells start 120 apart and are 110 wide, which leaves gaps of 10 and ends the row at
// 590. Their field names must match those defined in MonthResult.
QByteArray MonthTemplate() {
    return (QStringLiteral("<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\">"
                           "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"40\"><TfrxMemoView Name=\"Title\" "
                           "Width=\"400\" Height=\"30\" Text=\"月监护记录\"/></TfrxReportTitle>"
                           "<TfrxPageHeader Name=\"H\" Top=\"50\" Height=\"20\"><TfrxMemoView Name=\"H1\" "
                           "Width=\"110\" Height=\"18\" Text=\"编号\"/></TfrxPageHeader>"
                           "<TfrxMasterData Name=\"M\" Top=\"80\" Height=\"18\" DataSet=\"frxDBDataSet1\">") +
            Memo("C1", 0, "doc_id") + Memo("C2", 120, "name") + Memo("C3", 240, "happen_time") +
            Memo("C4", 360, "bed_no") + Memo("C5", 480, "controller") +
            QStringLiteral("</TfrxMasterData><TfrxPageFooter Name=\"F\" Top=\"200\" Height=\"20\"><TfrxMemoView "
                           "Name=\"P\" Left=\"300\" Width=\"200\" Height=\"18\" Text=\"[Page#]/[TotalPages#]\"/>"
                           "</TfrxPageFooter></TfrxReportPage></TfrxReport>"))
        .toUtf8();
}

// The packed reply body of a month's records.
TMemoryStream& MonthResult(int rows) {
    // The stream outlives the call and is shared: a reference kept from an earlier call refers to
    // the same object that a later call writes, so use one result before asking for the next.
    static TMemoryStream stream;
    TClientDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("doc_id"), ftString, 32);
    ds.FieldDefs().Add(QStringLiteral("name"), ftString, 64);
    ds.FieldDefs().Add(QStringLiteral("happen_time"), ftString, 20);
    ds.FieldDefs().Add(QStringLiteral("bed_no"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("controller"), ftString, 64);
    ds.CreateDataSet();
    const QDateTime start(QDate(2026, 11, 1), QTime(0, 0));
    for (int i = 0; i < rows; ++i) {
        ds.Append();
        // The number is padded to six digits, so row 42 ends in 000042 and the id keeps its length
        // of 14 up to the search limit of 200,000 rows.
        ds.FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("20261101%1").arg(i, 6, 10, QLatin1Char('0')));
        ds.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("产妇%1").arg(i));
        // A step of 260 s spreads 10,000 rows over about 30 days: 9,999 x 260 = 2,599,740 s.
        ds.FieldByName(QStringLiteral("happen_time"))
            ->SetAsString(start.addSecs(i * 260).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // Beds run from 1 to 201 and start over: row 200 gets bed 201, row 201 gets bed 1.
        ds.FieldByName(QStringLiteral("bed_no"))->SetAsInteger(1 + i % 201);
        ds.FieldByName(QStringLiteral("controller"))->SetAsString(QStringLiteral("医生%1").arg(i % 40));
        ds.Post();
    }
    ds.MergeChangeLog();
    SaveToPackedStream(ds, stream);
    return stream;
}

struct TPrepared {
    // Declared before Engine, which is given its address: members are destroyed in reverse order,
    // so the rows outlast the engine.
    TClientDataSet Rows;
    TReportEngine Engine;
    TPrepared() {
        // The order matters: the rows are loaded and registered before the template that names
        // them is prepared.
        LoadFromPackedStream(Rows, MonthResult(kRows));
        Engine.SetDataSet(QStringLiteral("frxDBDataSet1"), &Rows);
        Engine.LoadFromBytes(MonthTemplate());
        Engine.PrepareReport();
    }
};

void BM_PrepareAndShowFirstPage(benchmark::State& state) {
    // Packed once outside the timing, since building the rows is not part of what the client does
    // with a reply.
    const TMemoryStream& reply = MonthResult(kRows);
    TReportPreview preview;
    preview.resize(1000, 800);
    int pages = 0;
    // The target is given in microseconds: 2e6 is 2 s.
    TimeEach(state, 2e6, "ms", [&] {
        TClientDataSet rows;
        LoadFromPackedStream(rows, reply);
        TReportEngine engine;
        engine.SetDataSet(QStringLiteral("frxDBDataSet1"), &rows);
        engine.LoadFromBytes(MonthTemplate());
        engine.PrepareReport();
        preview.ShowReport(engine.Prepared());
        // Fetching the pixels keeps the drawing of page one inside the timing, and DoNotOptimize
        // stops the compiler from dropping the result.
        benchmark::DoNotOptimize(preview.PageImage(0).constBits());
        pages = engine.PageCount();
    });
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PrepareAndShowFirstPage)->Iterations(3)->Unit(benchmark::kMillisecond);

// Takes over the filter and uses it for all passes. The report is prepared once beforehand, so the
// figure is the export alone, written to the same path each time.
void Export(benchmark::State& state, std::unique_ptr<TReportExport> filter, const char* file) {
    TPrepared prepared;
    const QString path = g_Folder + QLatin1Char('/') + QString::fromLatin1(file);
    TimeEach(state, 3e6, "ms", [&] { filter->Export(*prepared.Engine.Prepared(), path, nullptr); });
}

void BM_XlsxExport(benchmark::State& state) {
    Export(state, MakeXlsxExport(), "month.xlsx");
}
BENCHMARK(BM_XlsxExport)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TextExport(benchmark::State& state) {
    Export(state, MakeSimpleTextExport(), "month.txt");
}
BENCHMARK(BM_TextExport)->Iterations(3)->Unit(benchmark::kMillisecond);

// Not a timing: the rows of such a result that fit the link's 1 MiB message.
void BM_RowsWithinOneMiB(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        // A binary search for the largest count that fits, in at most 18 builds of the result. It
        // relies on the size growing with the rows and takes 1 row as fitting without a test.
        int low = 1, high = 200000;
        while (low < high) {
            // Rounds up so that low = mid makes progress: with low 5 and high 6, rounding down
            // would give 5 again and never end.
            const int mid = (low + high + 1) / 2;
            // The 4 added bytes are those that precede the packed body in a message.
            if (MonthResult(mid).Size() + 4 <= (1 << 20))
                low = mid;
            else
                high = mid - 1;
        }
        rows = low;
    }
    state.counters["rows_within_1MiB"] = rows;
    // Built again, as the shared stream last held whatever count the search tried last.
    state.counters["bytes_10000_rows"] = static_cast<double>(MonthResult(kRows).Size());
}
BENCHMARK(BM_RowsWithinOneMiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // Set before the benchmarks run, because Export builds its paths from it. The folder and the
    // exported files are removed when main returns.
    g_Folder = folder.path();
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
