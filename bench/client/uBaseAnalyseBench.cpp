// The classic scoring form's scroll step on a 48-hour record: the window
// start from the scroll position, a 30-minute (Krebs) analysis, the scoring
// and the full redraw of a 1920 x 530 chart. Drags step every 100 ms and
// each step re-analyses, so the target is 25 ms a step. Prints the mean and
// its ratio to the target (below 1 is better).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientProgramFolder.h"
#include "uFrmBaseAnalyse.h"
#include "uMessageBoxRecorder.h"

namespace {

constexpr int kRecordSamples = 216000;  // 48 hours

std::unique_ptr<TBedDocument> BenchRecord() {
    auto doc = std::make_unique<TBedDocument>(nullptr, nullptr, nullptr);
    doc->SetFhrCount(1);
    for (int i = 0; i < kRecordSamples; ++i) {
        int fhr = 140 + static_cast<int>(6 * std::sin(i / 3.0));
        if (i % 900 < 25) fhr += 20;                    // an acceleration every 12 minutes
        if (i % 1800 > 1000 && i % 1800 < 1030) fhr -= 30;  // a deceleration every 24 minutes
        const int toco = 10 + (i % 225 < 60 ? static_cast<int>(50 * std::sin(3.14159 * (i % 225) / 60.0)) : 0);
        doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(fhr));
        doc->Channels().SetPoint(kChannelToco, i, static_cast<std::uint16_t>(toco));
        if (i % 500 == 7) doc->Channels().SetPoint(kChannelMarks, i, 0x10);
    }
    doc->SetDocWritePos(kRecordSamples);
    return doc;
}

void BM_ScrollStepOn48Hours(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    auto doc = BenchRecord();
    TFrmBaseAnalyse form;
    form.SetBedDocument(doc.get());
    form.show();
    form.resize(1960, 1200);
    form.ChartImage()->setFixedSize(1920, 530);
    QApplication::processEvents();
    form.RadioButton9Click(1);  // Krebs: 2250 samples
    QScrollBar* bar = form.ChartScrollBar();
    int position = 100000;
    TimeEach(state, 25000.0, "ms", [&] {
        position += 40;
        bar->setValue(position);
    });
    state.counters["analysed"] = form.DataLen();
}
BENCHMARK(BM_ScrollStepOn48Hours)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A program folder of its own with the scoring tables as installed.
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const char* name : {"KrebsDB.dat", "Fischer2DB.dat", "FischerDB.dat", "CSTDB.dat"})
        QFile::copy(programDir.filePath(QString::fromLatin1(name)), QDir(folder.path()).filePath(QString::fromLatin1(name)));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
