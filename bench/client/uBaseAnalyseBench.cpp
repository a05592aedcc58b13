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
#include "uBenchCtgRecord.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientProgramFolder.h"
#include "uFrmBaseAnalyse.h"
#include "uMessageBoxRecorder.h"

namespace {

void BM_ScrollStepOn48Hours(benchmark::State& state) {
    TMessageBoxRecorder boxes;
    auto doc = BenchCtgRecord();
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
