// CMX730T_Server: the central station server. Runs without a window
// (--headless); the window and tray icon attach to the same engine.
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "uIniFile.h"
#include "uLog.h"
#include "uServerEngine.h"
#include "uSingleInstance.h"
#include "uStopSignals.h"

namespace {

// The lock file that keeps one server a program folder.
constexpr const char* kServerLockName = "KorvanCenterServer_Zmark20131025.lock";

void ServerUsage() {
    std::cout << "Usage: CMX730T_Server --headless\n"
                 "\n"
                 "Runs the central station server without a window. It reads ServerConfig.ini\n"
                 "beside the program, writes its log under Log/ there, serves the clients on\n"
                 "client_port and the monitors on machine_port, and stops in order on SIGTERM\n"
                 "or SIGINT (the samples not yet stored are written first). One server runs\n"
                 "per program folder; a second start ends at once.\n";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            ServerUsage();
            return 0;
        }
        // --headless is the only way this build runs; anything else is ignored as before.
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(TServerEngine::kAppServer));
    std::string folder = ProgramFolder();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    TLogOptions logOptions;
    logOptions.baseFolder = folder;
    logOptions.appTitle = TServerEngine::kAppServer;
    TLog::Configure(logOptions);

    TSingleInstance instance(folder, kServerLockName);
    if (!instance.Held()) {
        if (instance.Failure().empty())
            KV_LOG_INFO("CMX730T_Server", "another server runs in %s; this start ends", folder.c_str());
        else
            KV_LOG_ERROR("CMX730T_Server", "lock file: %s", instance.Failure().c_str());
        TLog::GetInstance()->Flush();
        return instance.Failure().empty() ? 0 : 1;
    }
    // Every relative path of the server hangs on its own folder.
    if (::chdir(folder.c_str()) != 0)
        KV_LOG_WARN("CMX730T_Server", "cannot enter %s: %s", folder.c_str(), std::strerror(errno));

    std::unique_ptr<TServerEngine> engine;
    TStopSignals stopSignals([&](int signal) {
        KV_LOG_INFO("CMX730T_Server", "signal %d: stopping", signal);
        if (engine) engine->Shutdown();
        QCoreApplication::quit();
    });

    TServerEngineOptions options;
    options.ProgramFolder = folder;
    // A stop signal during the start cuts the database proof short.
    options.StopRequested = &TStopSignals::RequestFlag();
    try {
        engine = std::make_unique<TServerEngine>(options);
        engine->FormCreate();
    } catch (const std::exception& e) {
        if (TStopSignals::StopRequested()) {
            KV_LOG_INFO("CMX730T_Server", "stopped during the start");
            engine.reset();
            TLog::GetInstance()->Flush();
            return 0;
        }
        KV_LOG_ERROR("TfrmServerMainBaseForm::FormCreate", "%s", e.what());
        std::cerr << "CMX730T_Server: " << e.what() << "\n";
        engine.reset();
        TLog::GetInstance()->Flush();
        return 1;
    }
    if (!TStopSignals::StopRequested()) app.exec();
    engine->Shutdown();
    engine.reset();
    TLog::GetInstance()->Flush();
    return 0;
}
