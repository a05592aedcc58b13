// The server window's benchmarks, offscreen, on an engine that is built but
// not assembled (no database needed):
//   frames:  201 bed frames added through the window message (target <= 300 ms)
//   refresh: the bed list refresh over 201 beds with documents (target <= 20 ms, median of 50)
//   idle:    CPU of the shown window over 10 s doing nothing (target <= 0.5 % of a core)
//   memory:  resident growth from before the window to 201 frames (target <= 60 MB)
// The CPU figure is the whole process's: the engine's own timers and threads count too.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "uBedDocument.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMessageNumbers.h"
#include "uServerEngine.h"
#include "uServerMainForm.h"

namespace {

double WindowBenchCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double WindowBenchRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void WindowBenchReport(const char* what, double figure, const char* unit, double target) {
    std::printf("%-8s %10.3f %s  target %.3f %s  ratio %.3f  %s\n", what, figure, unit, target, unit,
                figure / target, figure <= target ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    TLanguageTable::SetFileName(folder.path() + "/LanguageData.xml");
    TLogOptions log;
    log.baseFolder = folder.path().toStdString();
    TLog::Configure(log);
    std::ofstream(folder.path().toStdString() + "/ServerConfig.ini") << "[System]\nLogActive=0\nLogLevel=4\n";
    TServerEngineOptions options;
    options.ProgramFolder = folder.path().toStdString();
    TServerEngine engine(options);
    QCoreApplication::processEvents();

    const double rssBefore = WindowBenchRssMb();
    TfrmServerMain window(engine, true);
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    for (int bed = TServerEngine::kLastBed; bed >= TServerEngine::kFirstBed; --bed)
        window.OnEngineMessage(TMessage{WM_BED_ADD_FRAME, static_cast<WPARAM>(bed), 1});
    QCoreApplication::processEvents();
    const double framesMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (window.FrameCount() != 201) {
        std::printf("frames: %d made, 201 expected\n", window.FrameCount());
        return 1;
    }
    WindowBenchReport("frames", framesMs, "ms", 300);
    WindowBenchReport("memory", WindowBenchRssMb() - rssBefore, "MB", 60);

    // Idle: the event loop waits on its own; only the timers wake it.
    const double cpu0 = WindowBenchCpuMs();
    t.restart();
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    const double idlePercent = (WindowBenchCpuMs() - cpu0) / static_cast<double>(t.elapsed()) * 100.0;
    WindowBenchReport("idle", idlePercent, "%", 0.5);

    for (int bed = TServerEngine::kFirstBed; bed <= TServerEngine::kLastBed; ++bed)
        if (TBedDocument* doc = engine.CreateBedDocument(bed); doc && bed % 2 == 0 && !doc->StartRecord())
            throw std::runtime_error("bench setup failed: doc->StartRecord()");
    std::vector<double> refresh;
    for (int i = 0; i < 50; ++i) {
        for (int bed = TServerEngine::kFirstBed; bed <= TServerEngine::kLastBed; ++bed)
            // Half the beds change state each round: a start of a recording bed or a
            // stop of a stopped one is refused, and the refresh measures the beds as they are.
            if (TBedDocument* doc = engine.GetBedDocument(bed); (bed + i) % 2 == 0)
                (void)doc->StartRecord();
            else
                (void)doc->StopRecord();
        t.restart();
        window.RzToolButton4Click();
        QCoreApplication::processEvents();
        refresh.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(refresh.begin(), refresh.end());
    WindowBenchReport("refresh", refresh[refresh.size() / 2], "ms", 20);
    return 0;
}
