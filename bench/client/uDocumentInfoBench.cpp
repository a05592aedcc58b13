// The patient-document editor on the real server (private MariaDB) over
// loopback: from the open (the main window's OpenDocInfo, which makes the
// editor anew) to the record loaded and shown, for the live record of a
// scripted bed and for a stored record in the archive (seven tables and the
// users each; target 300 ms).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "uArchiveForms.h"
#include "uBedDocument.h"
#include "uBenchTiming.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientFormRegistry.h"
#include "uClientProgramFolder.h"
#include "uDataSetTableModel.h"
#include "uDbConnection.h"
#include "uDocManager.h"
#include "uDocumentInfo.h"
#include "uFrmClientMain.h"
#include "uMonitorForm.h"
#include "uMonitorPackets.h"
#include "uMonitoringForms.h"
#include "uMonitoringViews.h"
#include "uPacedMonitor.h"
#include "uPrivateDbServer.h"
#include "uPumpUntil.h"
#include "uServerProgram.h"
#include "uStoredRecords.h"
#include "uSysUser.h"

namespace {

// Times how long the patient-document editor takes to open and load, with a real server, database
// and client main window running in one process. A rig built on first use seeds the database,
// starts the server, logs the client in and feeds bed 3 from a paced monitor until a live record
// has an id. Both benchmarks share that rig and differ just in the TBedDocument they hand to
// OpenOnce: the live bed's or the archive's. The rig's ok flag gates them, so a failed setup ends
// in a skip with an error instead of a figure. The rig has to be dropped before the application
// and the temporary folder end.
constexpr int kBed = 3;
// In microseconds: 300000 / 1000 gives the 300 ms target.
constexpr double kTargetMicros = 300000;

// Used twice, for seeding before the server starts and for filing the live record afterwards, so
// both go to the same database with the same login.
TDbSettings BenchDb(unsigned port) {
    TDbSettings settings;
    settings.Port = port;
    settings.User = "kvserver";
    settings.Password = "kvdbpw";
    settings.Database = "kvdb";
    return settings;
}

// Bed 3, patient 1001 with a stored record (events, alarms), patient 1002 for the live record.
bool StoreWard(unsigned port) {
    TDbConnection conn(BenchDb(port));
    if (!conn.Open()) return false;
    // The second insert refers to the first by its id 103, so the order matters. If either fails,
    // no patient is written and the rig stays unusable.
    if (!conn.Exec("INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                   "(103, '3', 'B3', '1', 0)") ||
        !conn.Exec("INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103)"))
        return false;
    // ArchiveDocument finds this patient by position, at row 1 of exactly 3 rows. Another patient
    // stored here, or a change in the listing order, makes its wait run out.
    kvtest::TStoredPatient patient;
    patient.PId = "1001";
    patient.Name = "张三";
    patient.Birthday = "1995-05-01 00:00:00";
    patient.LastTime = "2026-03-04 10:00:00";
    kvtest::TStoredRecord record;
    // ArchiveDocument compares the first listed record with this id as a literal, so the two have
    // to change together.
    record.DocId = "2026030410";
    record.PId = "1001";
    record.Points = 4500;
    record.Events = 40;
    record.Alarms = 20;
    // The live record's patient, listed after her.
    kvtest::TStoredPatient other;
    other.PId = "1002";
    other.Name = "李四";
    other.LastTime = "2026-03-01 10:00:00";
    return kvtest::StorePatient(conn, patient) && kvtest::StorePatient(conn, other) &&
           kvtest::StoreRecord(conn, record);
}

// The machine id is the bed number, so that LiveDocument can find the window by the same kBed.
kvmon::PacketHead BedHead() {
    kvmon::PacketHead head;
    head.machineId = kBed;
    return head;
}

// One message per cycle with a single item for the bed. The heart rate runs through 135 to 141 and
// starts again: cycle 9 sends 135 + 9 % 7 = 137. TOCO and status stay constant.
std::vector<kvmon::Bytes> BedCycle(int i) {
    kvmon::RealTimeRecord record;
    record.bed = kBed;
    record.subItems = {kvmon::FhrItem({static_cast<std::uint8_t>(135 + i % 7)}), kvmon::TocoItem(30),
                       kvmon::StatusItem(1)};
    return {kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)})};
}

struct TDocInfoBenchRig {
    // Each step needs the one before it, and any failure returns early with ok still false. Only
    // the last step sets ok, so a half-built rig is never taken for a working one. The waits pump
    // the event loop because the client runs in this same thread.
    TDocInfoBenchRig() : db("benchdocinfo"), server("benchdocinfo") {
        if (!db.Ok() || !StoreWard(db.Port())) return;
        server.WriteConfig(kvsrv::TServerProgram::ForPrivateDatabase(db.Port()));
        if (server.Start() <= 0 || !server.WaitListening()) return;
        // Written before the main window is made, since nothing here calls connect: the window
        // gets the server's host and port from this file.
        QFile ini(ClientFilePath(QStringLiteral("ClientConfig.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        ini.write("[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(server.Settings().ClientPort) +
                  "\n[Login]\nShowBed=1\nShowAnalgesia=1\n[System]\nMonitorCount=4\n");
        ini.close();
        // Registered before the main window exists; ArchiveDocument later looks the archive form
        // up by its class name in the registry.
        RegisterMonitoringViews();
        RegisterMonitoringForms();
        RegisterArchiveForms();
        main = std::make_unique<TFrmClientMain>();
        main->resize(1400, 900);
        if (!kvtest::PumpEventsUntil([&] { return main->m_SocketClient->IsConnected(); }, 10000)) return;
        // Three states: -1 is no reply yet, 0 refused, 1 logged in. A refusal thus ends the wait
        // at once instead of after 30 s, and the second test then gives up.
        int answer = -1;
        main->m_SysUser->Login(QStringLiteral("admin"), QStringLiteral("admin"),
                               [&answer](bool loggedIn) { answer = loggedIn ? 1 : 0; });
        if (!kvtest::PumpEventsUntil([&] { return answer >= 0; }, 30000) || answer != 1) return;
        bool tables = false;
        main->RequestStartupTables([&tables] { tables = true; });
        if (!kvtest::PumpEventsUntil([&] { return tables; }, 30000)) return;
        main->show();
        // Ten minutes of the bed at most.
        monitor = std::make_unique<kvmon::TPacedMonitor>(server.Settings().MachinePort, BedHead(),
                                                         std::chrono::milliseconds(200), 3000, BedCycle);
        if (!monitor->Connected()) return;
        if (!kvtest::PumpEventsUntil(
                [&] {
                    // Looked up again on each poll because the bed's window may not have its
                    // document yet. An id of "0" keeps the wait going: the UPDATE below needs the
                    // id under which the record is stored.
                    live = LiveDocument();
                    return live && live->IsRecording() && live->GetDocId() != QLatin1String("0");
                },
                90000))
            return;
        // The live record filed under the patient.
        TDbConnection conn(BenchDb(db.Port()));
        // Files the record straight in the database, so the editor's load finds patient 1002
        // behind it.
        ok = conn.Open() && conn.Exec("UPDATE document SET p_id = '1002' WHERE doc_id = ?",
                                      {live->GetDocId().toStdString()});
    }
    // The feed stops first, then the client goes, then the server is asked to end and waited for.
    // The monitor is missing when the constructor returned early, hence the test.
    ~TDocInfoBenchRig() {
        if (monitor) monitor->Stop();
        main.reset();
        server.Signal(SIGTERM);
        server.WaitExit(30000);
    }
    // Null until a monitoring window is bound to bed 3. A window without a document is passed
    // over.
    TBedDocument* LiveDocument() const {
        for (TfrmMonitorForm* w : main->findChildren<TfrmMonitorForm*>())
            if (w->Document() && w->Document()->BedNo() == kBed) return w->Document();
        return nullptr;
    }
    // The archive open on the stored record.
    TBedDocument* ArchiveDocument() {
        // Opened once and kept, so later calls reuse the same form.
        if (!archive) {
            main->actDocManagerExecute();
            const auto open = TClientFormRegistry::OpenForms(QStringLiteral("TFrmDocManager"), main.get());
            archive = open.empty() ? nullptr : qobject_cast<TFrmDocManager*>(open.front());
            if (!archive) return nullptr;
        }
        // The condition also acts: once the three patients are listed it selects row 1, and the
        // row test keeps it from selecting again on each poll. Until the records of that patient
        // arrive, the checks below fail and the pumping goes on.
        const bool loaded = kvtest::PumpEventsUntil(
            [&] {
                TClientDataSet* patients = archive->CdsSearchPatient();
                if (patients->Active() && patients->RecordCount() == 3 &&
                    archive->dbGridPatient->currentIndex().row() != 1)
                    archive->dbGridPatient->selectRow(1);
                // The row count alone could be met by another patient's list, so the id is
                // compared too. The document is handed out only when no request is pending and its
                // patient table is open.
                TClientDataSet* records = archive->CdsSearchDocument();
                return records->Active() && records->RecordCount() == 1 &&
                       archive->DocumentModel()->Text(0, QStringLiteral("doc_id")) == QStringLiteral("2026030410") &&
                       !archive->WaitingForData() && archive->Document()->CdsPatient()->Active();
            },
            30000);
        return loaded ? archive->Document() : nullptr;
    }
    // One open of the editor to its record shown; false when it did not load.
    bool OpenOnce(TBedDocument* document) {
        // The editor is looked up after each open, as a pointer from the previous round would
        // refer to the replaced one.
        main->OpenDocInfo(document);
        auto* editor = main->findChild<TFrmDocumentInfo*>(QStringLiteral("FrmDocInfo"));
        // Loading also ends when the load fails, so Loaded is asked separately after the wait.
        return editor &&
               kvtest::PumpEventsUntil([&] { return !editor->Loading() && editor->isVisible(); }, 20000) &&
               editor->Loaded();
    }

    // Declared before the server, so it is destroyed after it and the server never outlives its
    // database object.
    kvtest::PrivateDbServer db;
    kvsrv::TServerProgram server;
    std::unique_ptr<TFrmClientMain> main;
    std::unique_ptr<kvmon::TPacedMonitor> monitor;
    // This and archive are borrowed pointers into the client's objects; they must not be used once
    // main is reset.
    TBedDocument* live = nullptr;
    TFrmDocManager* archive = nullptr;
    bool ok = false;
};

// Made by the first benchmark, ended in main while the application is still there.
std::unique_ptr<TDocInfoBenchRig> g_Rig;

// A rig that failed is kept as well: the second benchmark then skips at once instead of repeating
// the long waits.
TDocInfoBenchRig& Rig() {
    if (!g_Rig) g_Rig = std::make_unique<TDocInfoBenchRig>();
    return *g_Rig;
}

void BM_EditorShowsTheLiveRecord(benchmark::State& state) {
    TDocInfoBenchRig& rig = Rig();
    if (!rig.ok) {
        state.SkipWithError("no server, bed or filed record");
        return;
    }
    bool loaded = true;
    // OpenOnce stands before loaded in the condition, so it still runs after a failure and one bad
    // round is remembered to the end.
    TimeEach(state, kTargetMicros, "ms", [&] { loaded = rig.OpenOnce(rig.live) && loaded; });
    if (!loaded) state.SkipWithError("the live record did not load");
}
BENCHMARK(BM_EditorShowsTheLiveRecord)->Iterations(5)->Unit(benchmark::kMillisecond);

// The archive is opened and its record loaded before the timing starts; only the editor's opening
// counts.
void BM_EditorShowsTheArchivesRecord(benchmark::State& state) {
    TDocInfoBenchRig& rig = Rig();
    TBedDocument* stored = rig.ok ? rig.ArchiveDocument() : nullptr;
    if (!stored) {
        state.SkipWithError("no server or stored record in the archive");
        return;
    }
    bool loaded = true;
    TimeEach(state, kTargetMicros, "ms", [&] { loaded = rig.OpenOnce(stored) && loaded; });
    if (!loaded) state.SkipWithError("the stored record did not load");
}
BENCHMARK(BM_EditorShowsTheArchivesRecord)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is made, which picks its platform then. A value from the
    // environment wins, for a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // Set before the benchmarks run, since the rig writes ClientConfig.ini through ClientFilePath.
    SetClientProgramFolder(folder.path());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    // Left to static destruction, the rig would end after app and folder, which are locals of
    // main.
    g_Rig.reset();
    ::benchmark::Shutdown();
    return 0;
}
