// CMX730T_Server: the central station server. Opens its window (a module
// loaded at start) when a display exists; --headless, or no display, or no
// module, runs it without one.
#include <unistd.h>

#include <QCoreApplication>
#include <QLibrary>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "uIniFile.h"
#include "uLog.h"
#include "uServerEngine.h"
#include "uServerWindowModule.h"
#include "uSingleInstance.h"
#include "uStopSignals.h"

namespace {

// The lock file that keeps one server a program folder.
constexpr const char* kServerLockName = "KorvanCenterServer_Zmark20131025.lock";
constexpr const char* kWindowModule = "libCMX730T_ServerWindow.so";

void ServerUsage() {
    std::cout << "Usage: CMX730T_Server [--headless]\n"
                 "\n"
                 "Runs the central station server. With a display it opens its window behind a\n"
                 "tray icon; --headless (or no display) runs it without one. It reads\n"
                 "ServerConfig.ini beside the program, writes its log under Log/ there, serves\n"
                 "the clients on client_port and the monitors on machine_port, and stops in\n"
                 "order on SIGTERM or SIGINT (the samples not yet stored are written first).\n"
                 "One server runs per program folder; a second start ends at once.\n";
}

bool DisplayPresent() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;  // offscreen, vnc, ...: Qt was told where to draw
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

class TServerProgramRun : public IServerProgram {
public:
    explicit TServerProgramRun(std::string folder) : m_Folder(std::move(folder)) {}

    int RunServer(const TServerViewFactory& makeView,
                  const std::function<void(const char*)>& onStartError) override {
        QCoreApplication::setApplicationName(QString::fromLatin1(TServerEngine::kAppServer));
        TSingleInstance instance(m_Folder, kServerLockName);
        if (!instance.Held()) {
            if (instance.Failure().empty())
                KV_LOG_INFO("CMX730T_Server", "another server runs in %s; this start ends", m_Folder.c_str());
            else
                KV_LOG_ERROR("CMX730T_Server", "lock file: %s", instance.Failure().c_str());
            TLog::GetInstance()->Flush();
            return instance.Failure().empty() ? 0 : 1;
        }
        // Every relative path of the server hangs on its own folder.
        if (::chdir(m_Folder.c_str()) != 0)
            KV_LOG_WARN("CMX730T_Server", "cannot enter %s: %s", m_Folder.c_str(), std::strerror(errno));

        std::unique_ptr<TServerEngine> engine;
        TStopSignals stopSignals([&](int signal) {
            KV_LOG_INFO("CMX730T_Server", "signal %d: stopping", signal);
            if (engine) engine->Shutdown();
            QCoreApplication::quit();
        });

        TServerEngineOptions options;
        options.ProgramFolder = m_Folder;
        // A stop signal during the start cuts the database proof short.
        options.StopRequested = &TStopSignals::RequestFlag();
        std::unique_ptr<IServerEngineView> view;
        try {
            engine = std::make_unique<TServerEngine>(options);
            engine->FormCreate();
            if (makeView) view = makeView(*engine);
        } catch (const std::exception& e) {
            view.reset();
            if (TStopSignals::StopRequested()) {
                KV_LOG_INFO("CMX730T_Server", "stopped during the start");
                engine.reset();
                TLog::GetInstance()->Flush();
                return 0;
            }
            KV_LOG_ERROR("TfrmServerMainBaseForm::FormCreate", "%s", e.what());
            std::cerr << "CMX730T_Server: " << e.what() << "\n";
            if (onStartError) onStartError(e.what());
            engine.reset();
            TLog::GetInstance()->Flush();
            return 1;
        }
        if (!TStopSignals::StopRequested()) QCoreApplication::exec();
        engine->Shutdown();
        view.reset();
        engine.reset();
        TLog::GetInstance()->Flush();
        return 0;
    }

private:
    std::string m_Folder;
};

// The window module's entry, or null with the reason.
TServerWindowEntry LoadWindowModule(const std::string& folder, std::string& why) {
    if (!DisplayPresent()) {
        why = "no display";
        return nullptr;
    }
    // Kept loaded for the life of the process.
    static QLibrary module;
    module.setFileName(QString::fromStdString(folder + "/" + kWindowModule));
    // The module takes the server's functions from this program: every one is
    // bound here, so a missing one fails the load (headless, logged) rather
    // than the first call.
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!module.load()) {
        why = module.errorString().toStdString();
        return nullptr;
    }
    auto entry = reinterpret_cast<TServerWindowEntry>(module.resolve(KV_SERVER_WINDOW_ENTRY));
    if (!entry) why = std::string(kWindowModule) + " has no entry " + KV_SERVER_WINDOW_ENTRY;
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            ServerUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--headless") == 0) headless = true;
        // Anything else is ignored as before.
    }
    std::string folder = ProgramFolder();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    TLogOptions logOptions;
    logOptions.baseFolder = folder;
    logOptions.appTitle = TServerEngine::kAppServer;
    TLog::Configure(logOptions);

    TServerProgramRun program(folder);
    if (!headless) {
        std::string why;
        if (TServerWindowEntry entry = LoadWindowModule(folder, why)) return entry(&argc, argv, &program);
        KV_LOG_WARN("CMX730T_Server", "no window (%s): running headless", why.c_str());
        std::cerr << "CMX730T_Server: no window (" << why << "); running headless\n";
    }
    QCoreApplication app(argc, argv);
    return program.RunServer(nullptr, nullptr);
}
