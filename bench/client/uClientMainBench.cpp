// The client main window: from its making to the login dialog, from the
// login to the shown window with the tables of the real server (private
// MariaDB), opening and closing monitoring windows (test windows; the page
// layout is the main window's), and the longest main-thread event handler
// while scripted monitors stream 201 beds through the real server. Each prints
// its figure and the ratio to its target (below 1 is better).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <thread>

#include "uBedDocument.h"
#include "uBenchClientOwner.h"
#include "uClientDataSet.h"
#include "uClientProgramFolder.h"
#include "uDataProcessorUser.h"
#include "uFrmClientMain.h"
#include "uFrmLoginDialog.h"
#include "uGroupBar.h"
#include "uLog.h"
#include "uMainWindowTestViews.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorForm.h"
#include "uPendingRequests.h"
#include "uMonitorConnection.h"
#include "uPrivateDbServer.h"
#include "uPumpUntil.h"
#include "uRecordingRig.h"
#include "uServerProgram.h"

namespace {

using MainClock = std::chrono::steady_clock;

double MsSince(MainClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(MainClock::now() - t0).count();
}

// The longest event delivered from the main loop (nested deliveries count in
// their outer one), with its receiver's class and event type.
struct THandlerTimes {
    bool On = false;
    int Depth = 0;
    double MaxMs = 0;
    QString Longest;
    long long Events = 0;
    int Cycle = 0;           // the streaming cycle now
    int LongestCycle = 0;    // the cycle of the longest handler
    double SteadyMaxMs = 0;  // the longest after the first cycle (the beds came on line)
    int AwaitFrom = -1;      // the cycle a window began to await replies, when one does
    double AwaitMaxMs = 0;   // the longest in the cycles after it
    QString AwaitLongest;
} g_Handlers;

class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!g_Handlers.On || g_Handlers.Depth > 0) return QApplication::notify(receiver, event);
        ++g_Handlers.Depth;
        const auto t0 = MainClock::now();
        const bool result = QApplication::notify(receiver, event);
        const double ms = MsSince(t0);
        --g_Handlers.Depth;
        ++g_Handlers.Events;
        if (g_Handlers.Cycle >= 1) g_Handlers.SteadyMaxMs = std::max(g_Handlers.SteadyMaxMs, ms);
        if (g_Handlers.AwaitFrom >= 0 && g_Handlers.Cycle > g_Handlers.AwaitFrom && ms > g_Handlers.AwaitMaxMs) {
            g_Handlers.AwaitMaxMs = ms;
            g_Handlers.AwaitLongest = QString::fromLatin1(receiver->metaObject()->className()) +
                                      QStringLiteral(" event ") + QString::number(event->type());
        }
        if (ms > g_Handlers.MaxMs) {
            g_Handlers.MaxMs = ms;
            g_Handlers.LongestCycle = g_Handlers.Cycle;
            g_Handlers.Longest = QString::fromLatin1(receiver->metaObject()->className()) +
                                 QStringLiteral(" event ") + QString::number(event->type());
        }
        return result;
    }
};

// ClientConfig.ini of the process's program folder towards the port (the
// configuration object keeps the file it was made on).
class TMainFolder {
public:
    explicit TMainFolder(int port) {
        QFile ini(ClientFilePath(QStringLiteral("ClientConfig.ini")));
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write("[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(port) +
                  "\n[Login]\nShowBed=1\nShowAnalgesia=1\n[System]\nMonitorCount=9\n");
    }
};

TFrmLoginDialog* ShownLoginDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TFrmLoginDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// Making the main window (the program's first step after the application
// object) until its login dialog is on the screen; the dialog is then cancelled.
void BM_StartToLoginDialog(benchmark::State& state) {
    TMainFolder folder(1);
    TMessageBoxRecorder boxes;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = MainClock::now();
        double shownAt = -1;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (TFrmLoginDialog* dialog = ShownLoginDialog()) {
                shownAt = MsSince(t0);
                poll.stop();
                dialog->CloseModal(0);
            }
        });
        poll.start();
        auto main = std::make_unique<TFrmClientMain>();
        main->LoginAndLoad([](bool) {});
        main.reset();
        ms.push_back(shownAt);
    }
    const double worst = *std::max_element(ms.begin(), ms.end());
    state.counters["max_ms"] = worst;
    state.counters["ratio_to_1500ms"] = worst / 1500.0;
    if (worst < 0) state.SkipWithError("the login dialog was not shown");
}
BENCHMARK(BM_StartToLoginDialog)->Iterations(5)->Unit(benchmark::kMillisecond);

// The real server on a private database, started once for the benchmarks that need it.
struct TBenchServer {
    TBenchServer() : db("benchclientmain"), server("benchclientmain") {
        if (!db.Ok()) return;
        server.WriteConfig(kvsrv::TServerProgram::ForPrivateDatabase(db.Port()));
        ok = server.Start() > 0 && server.WaitListening();
    }
    ~TBenchServer() {
        if (!ok) return;
        server.Signal(SIGTERM);
        server.WaitExit(30000);
    }
    kvtest::PrivateDbServer db;
    kvsrv::TServerProgram server;
    bool ok = false;
};

// Logs in as admin through the dialog; ms from the Enter key to the main
// window shown with its device groups, or -1.
double LogInAndShow(TFrmClientMain& main) {
    MainClock::time_point pressed{};
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TFrmLoginDialog* dialog = ShownLoginDialog();
        if (!dialog) return;
        poll.stop();
        dialog->edtUserName->setText(QStringLiteral("admin"));
        dialog->edtPassWord->setText(QStringLiteral("admin"));
        pressed = MainClock::now();
        QTest::keyClick(dialog->edtPassWord, Qt::Key_Return);
    });
    poll.start();
    auto loaded = std::make_shared<int>(-1);
    main.LoginAndLoad([loaded](bool ok) { *loaded = ok ? 1 : 0; });
    kvtest::PumpEventsUntil([&] { return *loaded >= 0; }, 30000);
    if (*loaded != 1) return -1;
    main.show();
    if (main.RzGroupBar1->Groups().isEmpty()) return -1;
    return MsSince(pressed);
}

void BM_LoginToShownMainWindow(benchmark::State& state) {
    TBenchServer real;
    if (!real.ok) {
        state.SkipWithError("the real server did not start");
        return;
    }
    TMainFolder folder(real.server.Settings().ClientPort);
    std::vector<double> ms;
    for (auto _ : state) {
        auto main = std::make_unique<TFrmClientMain>();
        ms.push_back(LogInAndShow(*main));
        main.reset();
    }
    const double worst = *std::max_element(ms.begin(), ms.end());
    state.counters["max_ms"] = worst;
    state.counters["ratio_to_3000ms"] = worst / 3000.0;
    if (worst < 0) state.SkipWithError("no login");
}
BENCHMARK(BM_LoginToShownMainWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

// 202 windows asked for on pages of 9 (the 202nd is refused: 201 beds), then
// closed from the middle of the list, each close compacting its page.
void BM_OpenAndCloseMonitoringWindows(benchmark::State& state) {
    RegisterTestWindows();
    TMemPool pool;
    std::map<int, std::unique_ptr<TBedDocument>> docs;
    QTemporaryDir dir;
    TClientConfig config(dir.filePath(QStringLiteral("ClientConfig.ini")));
    config.MonitorCount = 9;
    double openMax = 0, openSum = 0, closeMax = 0, closeSum = 0;
    int opened = 0, closed = 0;
    for (auto _ : state) {
        QTabWidget pages;
        pages.resize(1600, 1000);
        QWidget* base = new QWidget(&pages);
        QWidget* panel = new QWidget(base);
        panel->resize(1600, 960);
        pages.addTab(base, QStringLiteral("胎儿监护区"));
        pages.show();
        TMonitorPlacement::TSetup setup;
        setup.Owner = &pages;
        setup.PageControl = &pages;
        setup.BasePages = {base, nullptr};
        setup.BasePanels = {panel, nullptr};
        setup.TabNames = {QStringLiteral("胎儿监护区"), QString()};
        setup.Config = &config;
        setup.Release = [](QWidget* parked) { parked->deleteLater(); };
        setup.Document = [&](int bed) -> TBedDocument* {
            auto& doc = docs[bed];
            if (!doc) {
                doc = std::make_unique<TBedDocument>(nullptr, nullptr, &pool);
                doc->SetBedNo(static_cast<std::uint8_t>(bed));
            }
            return doc.get();
        };
        TMonitorPlacement placement(std::move(setup));
        for (int bed = 1; bed <= 202; ++bed) {
            const auto t0 = MainClock::now();
            placement.AddMonitorForm(std::min(bed, 201), false);
            QCoreApplication::processEvents();
            const double ms = MsSince(t0);
            openMax = std::max(openMax, ms);
            openSum += ms;
            ++opened;
        }
        while (placement.WindowCount() > 1) {
            const int no = std::max(1, placement.WindowCount() / 2);
            const auto t0 = MainClock::now();
            TestWindow(placement.Window(no))->Closed();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            const double ms = MsSince(t0);
            closeMax = std::max(closeMax, ms);
            closeSum += ms;
            ++closed;
        }
    }
    state.counters["open_mean_ms"] = openSum / std::max(opened, 1);
    state.counters["open_max_ms"] = openMax;
    state.counters["open_ratio_to_50ms"] = openMax / 50.0;
    state.counters["close_mean_ms"] = closeSum / std::max(closed, 1);
    state.counters["close_max_ms"] = closeMax;
    state.counters["close_ratio_to_20ms"] = closeMax / 20.0;
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
}
BENCHMARK(BM_OpenAndCloseMonitoringWindows)->Iterations(3)->Unit(benchmark::kMillisecond);

// The logged-in main window (test windows registered, 201 beds granted)
// while scripted monitors stream 201 beds, one record each every 800 ms.
// With a second argument of 1 a monitoring window of bed 1 awaits the unit's
// answer to its alarm pause (3.2 s, never given) again and again meanwhile.
void BM_HandlersWhile201BedsStream(benchmark::State& state) {
    const int cycles = static_cast<int>(state.range(0));
    const bool awaiting = state.range(1) != 0;
    TBenchServer real;
    if (!real.ok) {
        state.SkipWithError("the real server did not start");
        return;
    }
    RegisterTestWindows();
    TMainFolder folder(real.server.Settings().ClientPort);
    TMessageBoxRecorder boxes;
    auto main = std::make_unique<TFrmClientMain>();
    if (LogInAndShow(*main) < 0) {
        state.SkipWithError("no login");
        return;
    }
    // The beds the private database does not hold: 201 devices of the first
    // group, granted to the role.
    TClientDataSet beds201, granted;
    for (const char* field : {"sys_id", "bed_no", "fhr_num"}) beds201.FieldDefs().Add(field, ftInteger);
    for (const char* field : {"name", "hospital_bed_no", "group_sysid"})
        beds201.FieldDefs().Add(field, ftString, 20);
    beds201.CreateDataSet();
    granted.FieldDefs().Add("role_sysid", ftInteger);
    granted.FieldDefs().Add("device_sysid", ftInteger);
    granted.CreateDataSet();
    for (int b = 1; b <= kIntakeBeds; ++b) {
        beds201.Append();
        beds201.FieldByName("sys_id")->SetAsInteger(1000 + b);
        beds201.FieldByName("bed_no")->SetAsInteger(b);
        beds201.FieldByName("fhr_num")->SetAsInteger(1);
        beds201.FieldByName("group_sysid")->SetAsString(main->RzGroupBar1->Groups().first()->SysId);
        beds201.Post();
        granted.Append();
        granted.FieldByName("role_sysid")->SetAsInteger(1);
        granted.FieldByName("device_sysid")->SetAsInteger(1000 + b);
        granted.Post();
    }
    for (auto [id, table] : {std::pair{7, &beds201}, std::pair{4, &granted}}) {
        const auto reply = BenchTableReply(id, *table);
        main->m_ClientConfig->ReceiveTable(reply.data(), static_cast<int>(reply.size()));
    }
    kvsrv::TScriptedBeds beds(1, kIntakeBeds, 21);
    kvmon::TMonitorConnection monitor;
    if (!monitor.Connect("127.0.0.1", real.server.Settings().MachinePort)) {
        state.SkipWithError("no monitor link");
        return;
    }
    QWidget page;
    QPointer<TfrmMonitorForm> waiting;
    int waits = 0;
    for (auto _ : state) {
        g_Handlers = {};
        g_Handlers.On = true;
        auto next = MainClock::now();
        for (int k = 0; k < cycles; ++k) {
            g_Handlers.Cycle = k;
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(800);
            monitor.Send(beds.Cycle(1));
            monitor.TakeReceived();
            TBedDocument* first = main->Dispatcher()->BedDocument(1);
            if (awaiting && !waiting && first) {
                waiting = new TfrmMonitorForm(main.get(), &page);
                waiting->setGeometry(0, 0, 800, 500);
                page.show();
                waiting->MonitorBed(first);
            }
            if (waiting && g_Handlers.AwaitFrom < 0 && first->IsRecording()) {
                waiting->Image19Click();  // the first pause goes at once
                g_Handlers.AwaitFrom = k;
            }
            // The click comes as a window event does: from the loop, timed as a handler.
            if (g_Handlers.AwaitFrom >= 0 && main->Dispatcher()->PendingRequests()->Count() == 0) {
                ++waits;
                QTimer::singleShot(0, waiting, [w = waiting] { w->Image19Click(); });
            }
            while (MainClock::now() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        g_Handlers.On = false;
    }
    int withDocument = 0, recording = 0, tiles = 0, online = 0;
    for (int b = 1; b <= kIntakeBeds; ++b) {
        TBedDocument* doc = main->Dispatcher()->BedDocument(b);
        withDocument += doc != nullptr;
        recording += doc && doc->IsRecording();
        online += doc && doc->OnLine();
        tiles += main->Placement()->BedTileKind(b) >= 0;
    }
    state.counters["recording"] = recording;
    state.counters["tiles"] = tiles;
    state.counters["online"] = online;
    state.counters["beds_in_client"] = withDocument;
    state.counters["windows"] = main->Placement()->WindowCount() - 1;
    state.counters["events"] = static_cast<double>(g_Handlers.Events);
    state.counters["max_handler_ms"] = g_Handlers.MaxMs;
    state.counters["longest_in_cycle"] = g_Handlers.LongestCycle;
    state.counters["steady_max_ms"] = g_Handlers.SteadyMaxMs;
    state.counters["ratio_to_100ms"] = g_Handlers.MaxMs / 100.0;
    if (awaiting) {
        state.counters["replies_awaited"] = waits;
        state.counters["awaiting_max_ms"] = g_Handlers.AwaitMaxMs;
        state.counters["ratio_to_20ms"] = g_Handlers.AwaitMaxMs / 20.0;
        std::fprintf(stderr, "longest handler while a reply is awaited: %s\n",
                     g_Handlers.AwaitLongest.toUtf8().constData());
        if (waits < 2) state.SkipWithError("the window never awaited a reply");
    }
    std::fprintf(stderr, "longest handler: %s\n", g_Handlers.Longest.toUtf8().constData());
    if (withDocument < kIntakeBeds) state.SkipWithError("not every bed reached the client");
    monitor.Close();
    delete waiting;
    main.reset();
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
}
// 45 cycles of 800 ms; the beds come on line in the first. The target of the
// run with a window awaiting its reply: no handler beyond 20 ms.
BENCHMARK(BM_HandlersWhile201BedsStream)
    ->Args({45, 0})
    ->Args({45, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication app(argc, argv);
    QTemporaryDir folder;
    SetClientProgramFolder(folder.path());
    TLogOptions options;
    options.baseFolder = folder.path().toStdString();
    options.appTitle = "bench_client_main";
    TLog::Configure(options);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
