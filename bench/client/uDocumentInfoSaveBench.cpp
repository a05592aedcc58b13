// A new patient filed on a live record at the bedside: the real
// CMX730T_Server on a private MariaDB, a logged-in client main window, bed 3
// recording from a scripted monitor. Measured from the click on "保存" of the
// patient-document editor to the closed editor: two new ids from the server
// and the two change sets handed over (target 1 s).
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <signal.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <memory>

#include "uArchiveForms.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDocumentInfo.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorForm.h"
#include "uMonitoringForms.h"
#include "uPacedCtgBed.h"
#include "uPrivateDbServer.h"
#include "uPumpUntil.h"
#include "uServerProgram.h"
#include "uSocketClient.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

namespace {

// Times the filing of a new patient on a record that is still being taken, from the click on the
// editor's save button until the editor has closed. The one benchmark builds its whole setting
// itself: a private database with bed 3 granted, the server, a logged-in client and a scripted
// monitor. It waits until the recording has an id, fills in the editor untimed, and then starts
// its own clock. Setup failures end in a skip with the reason, and the parts are taken down from
// the monitor back to the server.
constexpr int kSaveBed = 3;

// Fills error on a failed connection as well as on a failed script. CLIENT_MULTI_STATEMENTS allows
// several statements in one query text.
bool SaveBenchGrantBed(unsigned port, std::string& error) {
    MYSQL* c = mysql_init(nullptr);
    if (!mysql_real_connect(c, "127.0.0.1", "kvserver", "kvdbpw", "kvdb", port, nullptr,
                            CLIENT_MULTI_STATEMENTS)) {
        // Copied before the close, because the text belongs to the connection handle.
        error = mysql_error(c);
        mysql_close(c);
        return false;
    }
    const bool ok = kvtest::RunScript(c, kvmon::CtgBedGrantSql(kSaveBed), &error);
    mysql_close(c);
    return ok;
}

// Null until a window shows the bed, so the caller polls it while events are pumped.
TfrmMonitorForm* SaveBenchWindow(TFrmClientMain& main) {
    for (TfrmMonitorForm* w : main.findChildren<TfrmMonitorForm*>())
        if (w->Document() && w->Document()->BedNo() == kSaveBed) return w;
    return nullptr;
}

void BM_NewPatientSaveOnALiveRecord(benchmark::State& state) {
    // Declared before the server, so it is destroyed after it.
    kvtest::PrivateDbServer db("benchdocinfosave");
    std::string error;
    if (!db.Ok() || !SaveBenchGrantBed(db.Port(), error)) {
        state.SkipWithError(("the private database did not start: " + error).c_str());
        return;
    }
    kvsrv::TServerProgram server("benchdocinfosave");
    server.WriteConfig(kvsrv::TServerProgram::ForPrivateDatabase(db.Port()));
    if (server.Start() <= 0 || !server.WaitListening()) {
        state.SkipWithError("the server did not start");
        return;
    }
    // Written once the server is listening and before the main window is made, which takes host
    // and port from it.
    QFile ini(ClientFilePath(QStringLiteral("ClientConfig.ini")));
    if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ini.write("[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(server.Settings().ClientPort) +
                  "\n[Login]\nShowBed=1\n[System]\nCheckIDActive=0\n");
    ini.close();
    TMessageBoxRecorder boxes;
    auto main = std::make_unique<TFrmClientMain>();
    kvtest::PumpEventsUntil([&] { return main->m_SocketClient->IsConnected(); }, 10000);
    // Shared with the callback, here and for tables below: a reply that comes after a wait has run
    // out still writes to memory that exists.
    auto answer = std::make_shared<int>(-1);
    main->m_SysUser->Login(QStringLiteral("admin"), QStringLiteral("admin"),
                           [answer](bool loggedIn) { *answer = loggedIn ? 1 : 0; });
    kvtest::PumpEventsUntil([&] { return *answer >= 0; }, 30000);
    auto tables = std::make_shared<bool>(false);
    main->RequestStartupTables([tables] { *tables = true; });
    kvtest::PumpEventsUntil([&] { return *tables; }, 30000);
    // The waits above do not check their own results. A missing connection or login shows up here,
    // as an answer still at -1 or 0 or as tables never reported.
    if (*answer != 1 || !*tables) {
        state.SkipWithError("no login");
        return;
    }
    main->resize(1400, 900);
    main->show();

    auto monitor = kvmon::StartPacedCtgBed(server.Settings().MachinePort, kSaveBed, 100000);
    TfrmMonitorForm* window = nullptr;
    // The condition sets window as it polls, and the loop below uses it. Recording alone is not
    // enough: the document table has to be open and the id no longer "0", so that there is a
    // record to file the patient on.
    if (!monitor->Connected() || !kvtest::PumpEventsUntil(
                                    [&] {
                                        window = SaveBenchWindow(*main);
                                        return window && window->Document()->IsRecording() &&
                                               window->Document()->CdsDocument()->Active() &&
                                               window->Document()->GetDocId() != QLatin1String("0");
                                    },
                                    90000)) {
        state.SkipWithError("bed 3 did not start recording");
        return;
    }
    double ms = 0;
    for (auto _ : state) {
        // Opening the editor and filling it in do not count, since only SetIterationTime feeds the
        // result.
        main->OpenDocInfo(window->Document());
        auto* editor = main->findChild<TFrmDocumentInfo*>(QStringLiteral("FrmDocInfo"));
        // btnNew being enabled is taken as the sign that the record has no patient yet. On a filed
        // record the run stops with an error.
        if (!editor || !kvtest::PumpEventsUntil([&] { return editor->isVisible(); }, 20000) ||
            !editor->btnNew->isEnabled()) {
            state.SkipWithError("the editor did not open on the unfiled record");
            break;
        }
        // New is chosen first and the fields are filled after it, all before the clock starts.
        editor->btnNew->click();
        editor->edName->setText(QStringLiteral("床旁新建"));
        editor->edBirthday->setValue(29);
        editor->SpinEdit1->setValue(37);
        // Two flags, because a failed save ends too: ended stops the wait, saved tells the
        // outcome.
        bool ended = false, saved = false;
        editor->OnSaveEnded = [&](bool ok) {
            saved = ok;
            ended = true;
        };
        const auto start = std::chrono::steady_clock::now();
        editor->btnOk->click();
        // Waits for the callback and for the window to be gone, as the measured span ends with the
        // closed editor. A save that never ends leaves saved false and is reported below.
        kvtest::PumpEventsUntil([&] { return ended && !editor->isVisible(); }, 40000);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The library wants seconds: 420 ms is passed as 0.42.
        state.SetIterationTime(ms / 1000.0);
        if (!saved) state.SkipWithError("the save did not go through");
    }
    // Holds the last round's time, or 0 when the loop broke off before a save. With 420 ms the
    // ratio is 0.42, and below 1 meets the target.
    state.counters["save_ms"] = ms;
    state.counters["ratio_to_1000ms"] = ms / 1000.0;
    // The source of data stops first, then the client closes its connection, and the server is
    // ended last with up to 30 s to finish.
    monitor->Stop();
    main.reset();
    server.Signal(SIGTERM);
    server.WaitExit(30000);
}
// One filing: the record is filed afterwards.
BENCHMARK(BM_NewPatientSaveOnALiveRecord)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Without this, a write to a socket whose other end has closed would kill the process; now the
    // write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    // Done once per process and before the benchmark makes its main window.
    RegisterMonitoringForms();
    RegisterArchiveForms();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
