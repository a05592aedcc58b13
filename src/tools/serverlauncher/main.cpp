// ServerLauncher: lies in the server's folder; runs the database status
// script until the database runs, starts CMX730T_Server, then the client
// updater once the server is seen, and ends. Without a screen the same chain
// runs without the window.
#include <QApplication>
#include <QCoreApplication>

#include "uCommandRunner.h"
#include "uForm1.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uServerLauncher.h"
#include "uServerProcess.h"
#include "uToolProgram.h"

int main(int argc, char** argv) {
    const std::string folder = ProgramFolder();
    ConfigureToolLog(folder, "ServerLauncher");
    TProcessRunner runner;
    TServerProcess server(folder + kServerProgramName, runner);
    TLauncherOptions options;
    options.Folder = folder;
    TServerLauncher launcher(options, runner, server);
    int code = 0;
    if (!ToolHasScreen()) {
        QCoreApplication app(argc, argv);
        launcher.StartServerChain();
    } else {
        QApplication app(argc, argv);
        serverlauncher::TForm1 form(launcher);
        form.show();
        code = app.exec();
    }
    TLog::GetInstance()->Flush();
    return code;
}
