// The window module's entry: makes the QApplication, then runs the server
// with the main window as its view.
#include <QApplication>
#include <QSystemTrayIcon>

#include "uLog.h"
#include "uMessageBoxService.h"
#include "uQtTranslations.h"
#include "uServerEngine.h"
#include "uServerMainForm.h"
#include "uServerWindowModule.h"

extern "C" __attribute__((visibility("default"))) int KvServerWindowMain(int* argc, char** argv,
                                                                         IServerProgram* program) {
    QApplication app(*argc, argv);
    // The window's texts are Chinese; Qt's boxes and input boxes speak it too.
    InstallQtTranslations(QLocale(QLocale::Chinese, QLocale::China));
    // Hidden behind the tray icon, the window must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    TfrmServerMain* shown = nullptr;
    const int code = program->RunServer(
        [&shown](TServerEngine& engine) -> std::unique_ptr<IServerEngineView> {
            InstallMemoryNoticeBox();
            auto window = std::make_unique<TfrmServerMain>(engine);
            // No tray to live in: the window starts shown.
            if (!window->TrayIcon()) window->show();
            KV_LOG_INFO(
                "CMX730T_Server", "window open: %s",
                window->TrayIcon() ? "hidden behind the tray icon" : "shown, the desktop has no tray");
            shown = window.get();
            return window;
        },
        [](const char* text) {
            ShowMessageBox(nullptr, QStringLiteral("错误"), QString::fromUtf8(text), QMessageBox::Critical);
        });
    (void)shown;
    return code;
}
