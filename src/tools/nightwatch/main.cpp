// Nightwatch: lies in the server's folder and restarts CMX730T_Server once a
// day between 02:00 and 06:59 while its Data folder is absent or empty. Runs
// until SIGTERM or SIGINT; without a screen it runs without the window.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <memory>

#include "uCommandRunner.h"
#include "uForm1.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uNightwatch.h"
#include "uServerProcess.h"
#include "uStopSignals.h"
#include "uToolProgram.h"

int main(int argc, char** argv) {
    const std::string folder = ProgramFolder();
    ConfigureToolLog(folder, "Nightwatch");
    TProcessRunner runner;
    TServerProcess server(folder + kServerProgramName, runner);
    TNightwatchOptions options;
    options.Folder = folder;
    std::unique_ptr<QCoreApplication> app;
    if (ToolHasScreen())
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    TNightwatch watch(options, server);
    TStopSignals stopSignals([](int signal) {
        KV_LOG_INFO("Nightwatch", "signal %d: ending", signal);
        QCoreApplication::quit();
    });
    KV_LOG_INFO("Nightwatch", "watching %s%s", folder.c_str(), kServerProgramName);
    std::unique_ptr<nightwatch::TForm1> form;
    QTimer headless;
    if (ToolHasScreen()) {
        form = std::make_unique<nightwatch::TForm1>(watch);
        form->show();
    } else {
        QObject::connect(&headless, &QTimer::timeout, [&watch] { watch.Timer1Timer(); });
        headless.start(TNightwatch::kCheckIntervalMs);
    }
    const int code = app->exec();
    form.reset();
    TLog::GetInstance()->Flush();
    return code;
}
