// The records archive on the real server (private MariaDB) over loopback: a
// 48-hour record of twins with 500 events, stored by the server's own store,
// from the load step (Timer1Timer) to its chart drawn after the end-of-loading
// message (target 0.5 s, the scheduling delay before the step aside).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>

#include "uArchiveForms.h"
#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientFormRegistry.h"
#include "uClientProgramFolder.h"
#include "uDataSetTableModel.h"
#include "uDbConnection.h"
#include "uDocManager.h"
#include "uFrmClientMain.h"
#include "uPrivateDbServer.h"
#include "uSampleChannels.h"
#include "uServerProgram.h"
#include "uStoredRecords.h"
#include "uSysUser.h"

namespace {

// Runs the event loop until done() holds. The condition is tested before the clock, so one that
// already holds returns true without handling an event. The limit is looked at only between
// passes, so a long handler can overrun it.
bool ArchivePump(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Writes over a connection of its own, straight to the database. The record is stored only if the
// patient was, and both carry PId 1001.
bool ArchiveStoreWard(unsigned port) {
    TDbSettings settings;
    settings.Port = port;
    settings.User = "kvserver";
    settings.Password = "kvdbpw";
    settings.Database = "kvdb";
    TDbConnection conn(settings);
    if (!conn.Open()) return false;
    kvtest::TStoredPatient patient;
    patient.PId = "1001";
    patient.Name = "张三";
    patient.LastTime = "2026-03-04 10:00:00";
    kvtest::TStoredRecord record;
    record.DocId = "2026030410";
    record.PId = "1001";
    record.Points = kDocMaxPoints;
    record.FhrCount = 2;
    record.Events = 500;
    return kvtest::StorePatient(conn, patient) && kvtest::StoreRecord(conn, record);
}

// Each constructor step returns early on failure and leaves ok false, so a caller must test ok
// before it uses form.
struct TArchiveBenchRig {
    TArchiveBenchRig() : db("benchclientarchive"), server("benchclientarchive") {
        if (!db.Ok() || !ArchiveStoreWard(db.Port())) return;
        server.WriteConfig(kvsrv::TServerProgram::ForPrivateDatabase(db.Port()));
        if (server.Start() <= 0 || !server.WaitListening()) return;
        QFile ini(ClientFilePath(QStringLiteral("ClientConfig.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        ini.write("[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(server.Settings().ClientPort) + "\n");
        // Closed before the main window is made, so that the port is on disk by the time the
        // window connects.
        ini.close();
        RegisterArchiveForms();
        main = std::make_unique<TFrmClientMain>();
        main->resize(1920, 1080);
        if (!ArchivePump([&] { return main->m_SocketClient->IsConnected(); }, 10000)) return;
        // -1 while the reply is out, 0 for a refusal, 1 for a login; the wait ends on either reply
        // and only 1 goes on.
        int answer = -1;
        main->m_SysUser->Login(QStringLiteral("admin"), QStringLiteral("admin"),
                               [&answer](bool loggedIn) { answer = loggedIn ? 1 : 0; });
        if (!ArchivePump([&] { return answer >= 0; }, 30000) || answer != 1) return;
        bool tables = false;
        main->RequestStartupTables([&tables] { tables = true; });
        if (!ArchivePump([&] { return tables; }, 30000)) return;
        main->show();
        main->actDocManagerExecute();
        const auto open = TClientFormRegistry::OpenForms(QStringLiteral("TFrmDocManager"), main.get());
        form = open.empty() ? nullptr : qobject_cast<TFrmDocManager*>(open.front());
        if (!form) return;
        form->SetClock([] { return std::int64_t{1}; });  // the benchmark runs the load step itself
        ok = ArchivePump(
            [&] {
                // Two patients have to be listed, and the second row (index 1) must lead to the
                // stored record. The row is selected only when it is not current, so a refreshed
                // list is put right without a new selection on every pass.
                TClientDataSet* patients = form->CdsSearchPatient();
                if (patients->Active() && patients->RecordCount() == 2 && form->dbGridPatient->currentIndex().row() != 1)
                    form->dbGridPatient->selectRow(1);
                return form->CdsSearchDocument()->Active() && form->CdsSearchDocument()->RecordCount() == 1 &&
                       form->DocumentModel()->Text(0, QStringLiteral("doc_id")) == QStringLiteral("2026030410");
            },
            20000);
    }
    ~TArchiveBenchRig() {
        // The window goes first, while its server still runs; the server then gets up to 30 s to
        // exit before the members are destroyed, the database last.
        main.reset();
        server.Signal(SIGTERM);
        server.WaitExit(30000);
    }
    kvtest::PrivateDbServer db;
    kvsrv::TServerProgram server;
    std::unique_ptr<TFrmClientMain> main;
    TFrmDocManager* form = nullptr;
    bool ok = false;
};

void BM_ArchiveRecordFromTheServerToItsChart(benchmark::State& state) {
    TArchiveBenchRig rig;
    if (!rig.ok) {
        state.SkipWithError("no server, record or archive");
        return;
    }
    TFrmDocManager& form = *rig.form;
    bool drawn = true;
    // The target is in microseconds: 500000 is 0.5 s, so a mean of 250 ms gives a ratio of 0.5.
    TimeEach(state, 500000, "ms", [&] {
        form.Document()->SetDocId(QStringLiteral("0"));  // another record: loaded again
        // Clears the range left by the pass before; its old maximum could otherwise meet the wait
        // below before the new record is in.
        form.ScrollBar1->setRange(0, 0);
        form.Timer1Timer();
        // Once one wait has failed, drawn stays false and the later passes skip theirs rather than
        // spend up to 10 s each.
        drawn = drawn && ArchivePump([&] { return !form.WaitingForData() && form.ScrollBar1->maximum() == kDocMaxPoints - 150; },
                                     10000);
        // repaint() draws at once, which keeps the painting inside the timed step; update() would
        // leave it to a later event.
        form.ImageCTG->repaint();
    });
    if (!drawn || form.Document()->DocWritePos() != kDocMaxPoints) {
        const std::string why = "the record did not load: " + std::to_string(form.Document()->DocWritePos()) +
                                " points, range " + std::to_string(form.ScrollBar1->maximum()) +
                                (form.WaitingForData() ? ", still waiting" : "");
        state.SkipWithError(why.c_str());
    }
}
// With a fixed count the library does not call the function again with growing counts, each of
// which would build a new database and server.
BENCHMARK(BM_ArchiveRecordFromTheServerToItsChart)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is made, which picks its platform then; a value already in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
