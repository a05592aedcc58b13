// CMX730T_client: the central station client. One client runs per program
// folder; the main window is the only form made at start.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <exception>
#include <memory>

#include "uArchiveForms.h"
#include "uAssessmentForms.h"
#include "uClientApplication.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uClientProgramFolder.h"
#include "uCommandRunner.h"
#include "uFrmClientMain.h"
#include "uFrmOffLineAlarm.h"
#include "uLog.h"
#include "uMessageBoxService.h"
#include "uMonitoringForms.h"
#include "uMonitoringViews.h"
#include "uParamForms.h"
#include "uParamIntake.h"
#include "uParamPlacement.h"
#include "uReportForms.h"
#include "uSettingsForms.h"
#include "uShellForms.h"
#include "uSingleInstance.h"
#include "uStopSignals.h"

namespace {

constexpr const char* kClientLockName = "KorvanClient.lock";

int RunClient(QApplication& app) {
    // The live views before the main window, which makes them.
    RegisterMonitoringForms();
    RegisterMonitoringViews();
    RegisterParamForms();
    RegisterShellForms();
    RegisterSettingsForms();
    RegisterAssessmentForms();
    RegisterReportForms();
    RegisterArchiveForms();
    auto main = std::make_unique<TFrmClientMain>();
    InstallParamViews(*main, InstallParamIntake(*main, *main));
    // A stop signal ends the client as its own exit does: the main window closes.
    TStopSignals stopSignals([&main](int signal) {
        KV_LOG_INFO("CMX730T_client", "signal %d: closing the main window", signal);
        // The login dialog too, when it is still open: nobody logs in then.
        QApplication::closeAllWindows();
        if (main) main->close();
    });
    KV_LOG_INFO("CMX730T_client", "client started in %s", ClientProgramFolder().toUtf8().constData());
    // A failed or cancelled login ends the program; the main window shows
    // once the configuration tables are in.
    bool loggedIn = true;
    main->LoginAndLoad([&main, &loggedIn](bool loaded) {
        loggedIn = loaded;
        if (!loaded) return;
        if (TStopSignals::StopRequested()) {
            QCoreApplication::exit(0);
            return;
        }
        main->show();
        KV_LOG_INFO("CMX730T_client", "main window shown");
    });
    if (!loggedIn) return 0;
    const int result = TStopSignals::StopRequested() ? 0 : app.exec();
    main.reset();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    UseQtEventDispatcher();
    QApplication app(argc, argv);
    const QString folder = ClientProgramFolder();
    SetClientProgramFolder(folder);
    TLogOptions logOptions;
    logOptions.baseFolder = folder.toStdString();
    logOptions.appTitle = kClientApplicationName;
    TLog::Configure(logOptions);
    SetUpClientApplication(TClientConfig::GetInstance()->SystemLanguage);

    TSingleInstance instance(folder.toStdString(), kClientLockName);
    if (!instance.Held()) {
        if (instance.Failure().empty())
            KV_LOG_INFO("CMX730T_client", "another client runs in %s; this start ends",
                        folder.toUtf8().constData());
        else
            KV_LOG_ERROR("CMX730T_client", "lock file: %s", instance.Failure().c_str());
        TLog::GetInstance()->Flush();
        return instance.Failure().empty() ? 0 : 1;
    }
    // The offline window's restart lets the lock go before it starts the program again.
    TProcessRunner restartRunner;
    TFrmOffLineAlarm::SetRestart({[&instance] { instance.Release(); }, &restartRunner, [] { QCoreApplication::quit(); }});
    const QString icon = ClientFilePath(QStringLiteral("Images/Korvan.ico"));
    if (QFileInfo::exists(icon)) QApplication::setWindowIcon(QIcon(icon));

    int result = 0;
    try {
        result = RunClient(app);
    } catch (const std::exception& e) {
        KV_LOG_ERROR("CMX730T_client", "start-up failed: %s", e.what());
        ShowMessageBox(nullptr, QString::fromLatin1(kClientApplicationName), QString::fromUtf8(e.what()),
                       QMessageBox::Critical);
        result = 1;
    }
    TLog::GetInstance()->Flush();
    return result;
}
