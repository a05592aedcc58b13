// A scripted monitor's send to the changed FHR number in the client's
// monitoring window: the real CMX730T_Server on a private MariaDB, a
// logged-in client main window, bed 3 in real time (one record every 800 ms,
// FHR changing every record). Each latency runs from the send of a record to
// the moment the window's number shows its FHR (target: p99 at most 1 s).
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "uBedDocument.h"
#include "uClientProgramFolder.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorConnection.h"
#include "uMonitorForm.h"
#include "uMonitorPackets.h"
#include "uMonitoringForms.h"
#include "uPacketSequence.h"
#include "uPrivateDbServer.h"
#include "uPumpUntil.h"
#include "uServerProgram.h"
#include "uSocketClient.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

namespace {

using TWindowClock = std::chrono::steady_clock;
// This one number ties the parts together: the SQL below grants a device with bed_no '3', the
// player puts it in each record and packet head, and the polling loop looks for the window whose
// document has it.
constexpr int kWindowBed = 3;

// Takes the vector by value, so sorting leaves the caller's samples in order of arrival. An empty
// list gives 0.
double WindowPercentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank: p * (n - 1) is rounded to an index and capped at the last one. With 75
    // samples, p = 0.99 gives 73.26 + 0.5, cut to index 73, the second largest.
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// FHR of cycle k: 60 values in turn, so a shown number names its cycle.
int WindowFhr(int cycle) {
    // Cycle 0 gives 100, cycle 59 gives 159 and cycle 60 gives 100 again, so a value repeats after
    // 48 s. The top value of 159 fits the single byte the record carries.
    return 100 + cycle % 60;
}

// Runs before the server starts, so the bed and its link to role 1 are in the tables when the
// server first reads them. On failure the reason is left in error for the skip message.
bool WindowGrantBed(unsigned port, std::string& error) {
    MYSQL* c = mysql_init(nullptr);
    if (!mysql_real_connect(c, "127.0.0.1", "kvserver", "kvdbpw", "kvdb", port, nullptr,
                            CLIENT_MULTI_STATEMENTS)) {
        // The text belongs to the connection handle, so it is copied before mysql_close frees it.
        error = mysql_error(c);
        mysql_close(c);
        return false;
    }
    const bool ok =
        kvtest::RunScript(c,
                          "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                          "(103, '3', 'B3', '1', 0);"
                          "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103);",
                          &error);
    mysql_close(c);
    return ok;
}

void BM_MonitorToWindowNumber(benchmark::State& state) {
    const int cycles = static_cast<int>(state.range(0));
    kvtest::PrivateDbServer db("benchwindowroad");
    if (!db.Ok()) {
        state.SkipWithError("the private database did not start");
        return;
    }
    std::string error;
    if (!WindowGrantBed(db.Port(), error)) {
        state.SkipWithError(("bed 3 not granted: " + error).c_str());
        return;
    }
    // Declared after the database, so on an early return the server object is destroyed first,
    // while the database object still exists.
    kvsrv::TServerProgram server("benchwindowroad");
    server.WriteConfig(kvsrv::TServerProgram::ForPrivateDatabase(db.Port()));
    if (server.Start() <= 0 || !server.WaitListening()) {
        state.SkipWithError("the server did not start");
        return;
    }
    // The client's port is known only from the server's settings, and the file has to be complete
    // before the main window below is built; close() flushes it.
    QFile ini(ClientFilePath(QStringLiteral("ClientConfig.ini")));
    if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ini.write("[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(server.Settings().ClientPort) +
                  "\n[Login]\nShowBed=1\n");
    ini.close();
    TMessageBoxRecorder boxes;
    auto main = std::make_unique<TFrmClientMain>();
    kvtest::PumpEventsUntil([&] { return main->m_SocketClient->IsConnected(); }, 10000);
    // -1 means no answer yet, 0 refused, 1 logged in. The callback holds its own share of the int,
    // so an answer that comes after the wait has given up still writes to live memory.
    auto answer = std::make_shared<int>(-1);
    main->m_SysUser->Login(QStringLiteral("admin"), QStringLiteral("admin"),
                           [answer](bool loggedIn) { *answer = loggedIn ? 1 : 0; });
    // Pumping the event loop lets the answer arrive on this thread. The wait ends on a refusal
    // too, so a failed login does not use up the 30 s.
    kvtest::PumpEventsUntil([&] { return *answer >= 0; }, 30000);
    if (*answer != 1) {
        state.SkipWithError("no login");
        return;
    }
    auto tables = std::make_shared<bool>(false);
    main->RequestStartupTables([tables] { *tables = true; });
    kvtest::PumpEventsUntil([&] { return *tables; }, 30000);
    main->resize(1600, 1000);
    main->show();

    kvmon::TMonitorConnection monitor;
    if (!monitor.Connect("127.0.0.1", server.Settings().MachinePort)) {
        state.SkipWithError("no monitor link");
        return;
    }
    // Guards sentAt, which the player thread fills and the polling loop reads. One entry is pushed
    // per cycle, so sentAt[k] is the send time of cycle k.
    std::mutex lock;
    std::vector<TWindowClock::time_point> sentAt;
    std::atomic<bool> stop{false};
    kvmon::TPacketSequence sequence;
    // The server starts the record after 20 status items and the window comes with the fifth message.
    const int total = cycles + 40;
    // Sends from its own thread, so a slow repaint cannot delay the next record. For 75 cycles it
    // sends 115 records over about 92 s. It captures locals by reference and must be joined before
    // they go, so no return may be added between here and the join.
    std::thread player([&] {
        auto next = TWindowClock::now();
        for (int k = 0; k < total && !stop; ++k) {
            std::this_thread::sleep_until(next);
            // The next deadline is counted from the last deadline and not from now, so the time
            // spent sending does not add up to a drift.
            next += std::chrono::milliseconds(800);
            kvmon::RealTimeRecord record;
            record.bed = kWindowBed;
            record.subItems = {kvmon::FhrItem({static_cast<std::uint8_t>(WindowFhr(k))}), kvmon::TocoItem(20),
                               kvmon::StatusItem(1)};
            kvmon::PacketHead head;
            head.machineId = kWindowBed;
            head.packetIndex = sequence.Next();
            {
                // The time is stored before the send, so the window cannot show a number whose
                // time is still missing. The lock is released before the network call, which keeps
                // the polling loop from waiting on it.
                std::lock_guard g(lock);
                sentAt.push_back(TWindowClock::now());
            }
            monitor.Send(kvmon::Merge(kvmon::BuildPacketsV2(
                head, kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)}))));
            monitor.TakeReceived();
        }
    });
    std::vector<double> ms;
    for (auto _ : state) {
        QString last;
        // For 75 cycles this is 800 * 120 ms = 96 s, which leaves the last records time to reach
        // the window.
        const auto end = TWindowClock::now() + std::chrono::milliseconds(800 * (total + 5));
        while (TWindowClock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            TfrmMonitorForm* window = nullptr;
            // Looked up afresh on each pass, because the window appears during the run and
            // processing events may also delete it.
            for (TfrmMonitorForm* w : main->findChildren<TfrmMonitorForm*>())
                if (w->Document() && w->Document()->BedNo() == kWindowBed) window = w;
            if (window && !window->Chart->LabelFHR1->isHidden() && window->Chart->LabelFHR1->text() != last) {
                last = window->Chart->LabelFHR1->text();
                const auto now = TWindowClock::now();
                std::lock_guard g(lock);
                // The latest cycle that sent the shown value.
                for (int k = static_cast<int>(sentAt.size()) - 1;
                     k >= 0 && k >= static_cast<int>(sentAt.size()) - 60; --k)
                    if (QString::number(WindowFhr(k)) == last) {
                        // The search goes from the newest cycle back over at most 60, one full
                        // turn of values, so no more than one can match. With 70 cycles sent and
                        // 105 shown, it finds cycle 65 and stops before reaching cycle 5.
                        ms.push_back(std::chrono::duration<double, std::milli>(now - sentAt[k]).count());
                        break;
                    }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    stop = true;
    player.join();
    const double p99 = WindowPercentile(ms, 0.99);
    state.counters["changes"] = static_cast<double>(ms.size());
    state.counters["p50_ms"] = WindowPercentile(ms, 0.50);
    state.counters["p99_ms"] = p99;
    // max_element on an empty list returns end(), which must not be dereferenced.
    state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    state.counters["ratio_to_1000ms"] = p99 / 1000.0;
    // For 75 cycles, fewer than 37 seen changes fail the run, so a window that hardly updated
    // cannot pass on a few good latencies.
    if (ms.size() < static_cast<size_t>(cycles / 2)) state.SkipWithError("the window showed too few numbers");
    // The window goes first, while the server is still running, then the monitor link, and then
    // the server is asked to end. The database outlives them because it is destroyed when the
    // function returns.
    main.reset();
    monitor.Close();
    server.Signal(SIGTERM);
    server.WaitExit(30000);
}
// One minute of records after the start (75 cycles).
BENCHMARK(BM_MonitorToWindowNumber)->Arg(75)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // A write to a socket whose other end has closed would otherwise end the process; with the
    // signal ignored the write returns an error.
    std::signal(SIGPIPE, SIG_IGN);
    // Must come before QApplication, which picks its platform plugin when built. A value set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    RegisterMonitoringForms();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
