// The three-category form's window click on a 48-hour record: a 60-minute
// window placed by the pop-up's start, three engine runs (the window and its
// halves), the fill with its marks, the classification and the full redraw
// of a 1920 x 500 chart. The page must follow the click at once: the target
// is 20 ms a click. Prints the mean and its ratio to the target (below 1 is
// better) and the marks placed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientProgramFolder.h"
#include "uDrawDocument.h"
#include "uFrmThreeAnalyse.h"
#include "uMessageBoxRecorder.h"

namespace {

constexpr int kRecordSamples = 216000;  // 48 hours

// A contraction every 2 minutes, a deceleration every 4 and an
// acceleration every 72 s: the engine marks about 75 of them an hour.
std::unique_ptr<TBedDocument> BenchRecord() {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    doc->SetFhrCount(1);
    for (int i = 0; i < kRecordSamples; ++i) {
        int fhr = 140 + static_cast<int>(6 * std::sin(i / 3.0));
        if (i % 90 < 24) fhr += 20;
        if (i % 300 > 200 && i % 300 < 240) fhr -= 30;
        const int phase = i % 150;
        const int toco = 10 + (phase < 50 ? static_cast<int>(50 * std::sin(3.14159 * phase / 50.0)) : 0);
        doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(fhr));
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint16_t>(toco));
        if (i % 500 == 7) doc->Channels().SetPoint(kChannelMarks, i, 0x10);
    }
    doc->SetDocWritePos(kRecordSamples);
    return doc;
}

void BM_WindowClickOn48Hours(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    auto doc = BenchRecord();
    TFrmThreeAnalyse form;
    form.m_ClientConfig->AnalyseTime = 2;  // 60 minutes
    form.m_ClientConfig->PaperSpeed = 3;
    form.SetBedDocument(doc.get());
    form.show();
    form.resize(1960, 1200);
    form.ChartImage()->setFixedSize(1920, 500);
    QApplication::processEvents();
    int start = 100000;
    TimeEach(state, 20000.0, "ms", [&] {
        start += 40;
        {
            // The scroll itself is not the click: only its position is read.
            const QSignalBlocker quiet(form.ChartScrollBar());
            form.ChartScrollBar()->setValue(start);
        }
        form.SetClickX(form.DrawDocument()->GetLeftMargin());  // the first sample shown
        form.BTClick();
    });
    state.counters["marks"] = static_cast<double>(form.Marks().ReportMarks().size());
    state.counters["window"] = form.EndPos() - form.StartPos();
}
BENCHMARK(BM_WindowClickOn48Hours)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
