/*
 * Gives a window test a complete server to work on: an engine over a scratch database, the main
 * form on top of it, and a recorder that answers message boxes with Yes until told otherwise. The
 * constructor writes a settings file into a temporary folder, sets up the log, assembles the
 * engine and then shows the window. Tests act through Post and through controls looked up by
 * object name, and use PumpUntil wherever the outcome arrives by the event loop. Construction and
 * teardown depend on order: the engine must be there before the window and outlive it.
 */
#pragma once
// A real engine over a scratch database in a folder of its own, with its
// window on top; message boxes are recorded and answered at once.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "uLanguageTable.h"
#include "uLog.h"
#include "uMessageBoxRecorder.h"
#include "uServerEngine.h"
#include "uServerMainForm.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace kvwin {

// Runs the event loop until done() holds or the bound passes.
template <typename F>
bool PumpUntil(F done, int timeoutMs = 15000) {
    // The condition is tested before the clock, so one that already holds returns true without
    // running the event loop. A pass waits at most 20 ms for events, which keeps the condition
    // polled even when nothing happens.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class TWindowRig {
public:
    explicit TWindowRig(const std::string& tag, const std::string& sqlPassword = "") : m_Db("win_" + tag) {
        const std::string folder = m_Folder.path().toStdString();
        const kvtest::DbServer& s = kvtest::DbServer::Get();
        m_ClientPort = kvsrv::FreePortPair();
        int machinePort = 0;
        // The client side takes a pair of ports, so the machine port is drawn again while it hits
        // either one: with a client port of 5000, both 5000 and 5001 are refused.
        do machinePort = kvsrv::FreePort();
        while (machinePort == m_ClientPort || machinePort == m_ClientPort + 1);
        std::ofstream ini(folder + "/ServerConfig.ini");
        ini << "[Connection]\nmachine_port=" << machinePort << "\nclient_port=" << m_ClientPort << "\n\n"
            << "[System]\nLogActive=1\nLogLevel=2\nreInterval=10\nSqlPagePassword=" << sqlPassword << "\n\n"
            << "[Database]\nDbHost=" << s.host << "\nDbPort=" << s.port << "\nDbName=" << m_Db.Name()
            << "\nDbUser=" << s.user << "\nDbPassword=" << s.password << "\nDbReadUser=" << s.readUser
            << "\nDbReadPassword=" << s.readPassword << "\nDbStartTries=3\nDbStartPause=200\n";
        // Closing flushes the text to disk before the engine, which gets this folder as its
        // program folder, is built.
        ini.close();
        TLogOptions log;
        log.baseFolder = folder;
        log.appTitle = "app_server";
        TLog::Configure(log);
        TServerEngineOptions options;
        options.ProgramFolder = folder;
        Engine = std::make_unique<TServerEngine>(options);
        Engine->FormCreate();
        Window = std::make_unique<TfrmServerMain>(*Engine, true);
        Window->resize(900, 640);
        Window->show();
    }
    // Members would go in reverse order of declaration, taking the database and the folder away
    // first. The explicit resets end the window, then the engine it refers to, while both still
    // exist.
    ~TWindowRig() {
        Window.reset();
        Engine.reset();
    }

    std::string Folder() const { return m_Folder.path().toStdString(); }
    int ClientPort() const { return m_ClientPort; }
    const kvtest::ScratchDatabase& Db() const { return m_Db; }
    // Posts a window message as the monitor link does.
    void Post(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) { Engine->PostToWindow(msg, w, l); }
    // A name that matches no page leaves the current page as it is, and so does the page already
    // in front: no page change is signalled then.
    void OpenPage(const char* name) {
        QTabWidget* pages = Window->PageControl();
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->objectName() == QLatin1String(name)) pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
    template <typename W>
    W* Find(const char* name) {
        return Window->findChild<W*>(QString::fromLatin1(name));
    }

    TMessageBoxRecorder Boxes{QMessageBox::Yes};
    std::unique_ptr<TServerEngine> Engine;
    std::unique_ptr<TfrmServerMain> Window;

private:
    QTemporaryDir m_Folder{QDir::tempPath() + "/kv-window-XXXXXX"};
    kvtest::ScratchDatabase m_Db;
    int m_ClientPort = 0;
};

}  // namespace kvwin
