// The CTG report window on a 48-hour record with the shipped templates:
// one preview page drawn (target 40 ms), a band step of 100 px on a 1920-px
// overview (target 2 ms), and print all of the 432 pages of a HIS record into
// a 600-dpi PDF printer with a page bitmap each (target 90 s, the longest
// gap of the window thread 200 ms). Prints the means and their ratios to the
// targets (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <memory>

#include "uBedDocument.h"
#include "uBenchCtgRecord.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDateTime.h"
#include "uMessageBoxRecorder.h"
#include "uPdfSinkPrinter.h"
#include "uPrintReportForm.h"

namespace {

// Times three uses of TFrmPrintReportForm on the document from HisRecord: paging through the
// preview, dragging the band over the overview, and printing everything. The first two are direct
// calls inside TimeEach. Printing goes on after the click returns, so that benchmark runs its own
// event loop and polls Printing() until the job ends. main stores the temporary folder here and
// installs the templates before a form is created.
QString g_Folder;

void InstallTemplates() {
    const QDir folder(g_Folder);
    QDir().mkpath(folder.filePath(QStringLiteral("fr3")));
    // Copies the files of the source folder under their own names; g_Folder must be set by then.
    for (const QString& name : QDir(QStringLiteral(KV_SOURCE_DIR "/resources/fr3")).entryList(QDir::Files))
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/") + name, folder.filePath(QStringLiteral("fr3/") + name));
}

// A HIS record already posted: print all writes every page's bitmap and uploads nothing.
std::unique_ptr<TBedDocument> HisRecord() {
    auto doc = BenchCtgRecord();
    TClientDataSet* d = doc->CdsDocument();
    // Replaces the column definitions of the document table before CreateDataSet, so the table has
    // just the five columns named here.
    d->FieldDefs().Clear();
    d->FieldDefs().Add(QStringLiteral("doc_id"), ftString, 20);
    d->FieldDefs().Add(QStringLiteral("happen_time"), ftDateTime);
    for (const char* name : {"IsHis", "post_status", "print_status"}) d->FieldDefs().Add(QString::fromLatin1(name), ftInteger);
    d->CreateDataSet();
    d->Append();
    d->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("9001"));
    d->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(EncodeDateTime(2026, 3, 5, 8, 0));
    d->FieldByName(QStringLiteral("IsHis"))->SetAsInteger(1);
    d->FieldByName(QStringLiteral("post_status"))->SetAsInteger(1);
    d->Post();
    return doc;
}

void BM_DrawPreviewPage(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    auto doc = HisRecord();
    TFrmPrintReportForm form;
    form.SetBedDocument(doc.get());
    // Selects the whole record, so that the page steps below run over its full page count.
    form.BitBtnSelAllClick();
    TimeEach(state, 40000.0, "ms", [&] {
        form.sbnNextClick();
        // Wraps to the first page on reaching the last, so a further step always has a page to go
        // to. The wrap would add a second click to that pass, but 60 passes do not reach the end
        // of 432 pages.
        if (form.CurPage() == form.PageCount()) form.sbnFirstClick();
    });
    state.counters["pages"] = form.PageCount();
}
BENCHMARK(BM_DrawPreviewPage)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_BandStep(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    auto doc = HisRecord();
    TFrmPrintReportForm form;
    form.SetBedDocument(doc.get());
    form.show();
    form.setGeometry(0, 0, 1920, 1000);
    // Delivers the events still posted after the resize, so that they do not fall into the timed
    // moves.
    QApplication::sendPostedEvents();
    form.ImageCTGMouseUp(Qt::LeftButton, 100);
    int x = 100;
    int step = 100;
    TimeEach(state, 2000.0, "us", [&] {
        // Turns round at the ends, so each move is exactly 100 px: x climbs from 100 to 1800,
        // where 1900 would be too far, then falls back to 100.
        if (x + step > 1800 || x + step < 100) step = -step;
        x += step;
        form.ImageCTGMouseMove(x);
    });
    state.counters["overview_px"] = form.ImageCTG->width();
}
BENCHMARK(BM_BandStep)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_PrintAll48Hours(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    auto doc = HisRecord();
    QTemporaryDir jobs;
    TPdfSinkPrinter printer(jobs.path(), 600);
    // The form prints to this local printer through a global setting, which is cleared at the end
    // because the printer dies with this function.
    SetReportPrinter(&printer);
    TFrmPrintReportForm form;
    form.SetBedDocument(doc.get());
    form.show();
    form.BitBtnSelAllClick();
    double longestGap = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // With a free thread the ticks come about 10 ms apart; work that blocks the event loop
            // delays the next tick and shows up as a longer gap.
            longestGap = std::max(longestGap, static_cast<double>(gap.restart()));
        });
        const auto t0 = std::chrono::steady_clock::now();
        form.sbnPrintClick();
        // The gap clock starts after the click has returned, so the click counts in the seconds
        // but not in the gap.
        gap.start();
        tick.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!form.Printing()) loop.quit();
        });
        // The end is noticed at a poll, so the measured time can run about 20 ms over.
        poll.start(20);
        loop.exec();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["s"] = seconds;
        state.counters["ratio_to_target"] = seconds / 90.0;
        // The max keeps a page count of 0 from dividing by zero.
        state.counters["ms_a_page"] = seconds * 1000 / std::max(1, form.PageCount());
    }
    // Counts the jobs the printer received, not the form's PageCount().
    state.counters["pages"] = static_cast<double>(printer.Jobs().size());
    state.counters["longest_gap_ms"] = longestGap;
    state.counters["gap_ratio_to_target"] = longestGap / 200.0;
    SetReportPrinter(nullptr);
}
BENCHMARK(BM_PrintAll48Hours)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // InstallTemplates copies into g_Folder, so this comes before it.
    g_Folder = folder.path();
    SetClientProgramFolder(folder.path());
    InstallTemplates();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
