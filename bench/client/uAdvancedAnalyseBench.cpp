// The expert analysis form on a 48-hour record: "分析" on a 60-minute window
// with the three grids filled (target 5 ms, so the button answers at once),
// and the report page drawn on a 600-dpi PDF page (target 200 ms, so the
// preview and the print start without a wait). Prints the means and their
// ratios to the targets (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "uBedDocument.h"
#include "uBenchCtgRecord.h"
#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uDateTime.h"
#include "uFrmAdvancedAnalyse.h"
#include "uMessageBoxRecorder.h"

namespace {

std::unique_ptr<TBedDocument> BenchRecord() {
    auto doc = BenchCtgRecord();
    TClientDataSet& document = *doc->CdsDocument();
    document.FieldDefs().Add(QStringLiteral("doc_id"), ftString, 20);
    document.FieldDefs().Add(QStringLiteral("happen_time"), ftDateTime, 0);
    document.FieldDefs().Add(QStringLiteral("comment"), ftString, 250);
    document.CreateDataSet();
    document.Append();
    document.FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
    document.FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(EncodeDateTime(2026, 3, 5, 8, 30));
    document.FieldByName(QStringLiteral("comment"))->SetAsString(QString(80, QChar(0x6D4B)));
    document.Post();
    return doc;
}

struct TBenchForm {
    TMessageBoxRecorder boxes;
    std::unique_ptr<TBedDocument> doc = BenchRecord();
    TFrmAdvancedAnalyse form;
    TBenchForm() {
        form.SetBedDocument(doc.get());
        form.show();
        form.resize(1600, 1000);
        QApplication::processEvents();
    }
};

void BM_RunAnalysisOn48Hours(benchmark::State& state) {
    TBenchForm bench;
    QScrollBar* bar = bench.form.ChartScrollBar();
    int position = 100000;
    {
        const QSignalBlocker block(bar);
        bar->setValue(position);
    }
    TimeEach(state, 5000.0, "ms", [&] {
        // Each run a window further on: the engine and the grids do all their work.
        position += 40;
        const QSignalBlocker block(bar);
        bar->setValue(position);
        bench.form.RunAnalysis();
    });
    state.counters["analysed"] = bench.form.AnalyseLen();
    state.counters["columns"] = TAdvancedAnalyseRun::SubWindowCount(bench.form.AnalyseLen());
}
BENCHMARK(BM_RunAnalysisOn48Hours)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_DrawReportPageAt600Dpi(benchmark::State& state) {
    TBenchForm bench;
    {
        const QSignalBlocker block(bench.form.ChartScrollBar());
        bench.form.ChartScrollBar()->setValue(100000);
    }
    bench.form.RunAnalysis();
    QTemporaryDir folder;
    QPdfWriter writer(folder.filePath(QStringLiteral("page.pdf")));
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const int cm = static_cast<int>(600 * 0.3937007874015748);
    bench.form.SetReportScale(cm, cm);
    bool first = true;
    TimeEach(state, 200000.0, "ms", [&] {
        if (!first) writer.newPage();
        first = false;
        bench.form.DrawReportPage(painter);
    });
    painter.end();
}
BENCHMARK(BM_DrawReportPageAt600Dpi)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
