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
#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uDateTime.h"
#include "uFrmAdvancedAnalyse.h"
#include "uMessageBoxRecorder.h"

namespace {

constexpr int kRecordSamples = 216000;  // 48 hours

std::unique_ptr<TBedDocument> BenchRecord() {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    doc->SetFhrCount(1);
    for (int i = 0; i < kRecordSamples; ++i) {
        int fhr = 140 + static_cast<int>(6 * std::sin(i / 3.0));
        if (i % 900 < 25) fhr += 20;                        // an acceleration every 12 minutes
        if (i % 1800 > 1000 && i % 1800 < 1030) fhr -= 30;  // a deceleration every 24 minutes
        const int toco = 10 + (i % 225 < 60 ? static_cast<int>(50 * std::sin(3.14159 * (i % 225) / 60.0)) : 0);
        doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(fhr));
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint16_t>(toco));
        if (i % 500 == 7) doc->Channels().SetPoint(kChannelMarks, i, 0x10);
    }
    doc->SetDocWritePos(kRecordSamples);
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
