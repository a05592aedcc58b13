// Test console benchmarks.
//   load:     200 sub-monitors x 5 packets a second from 4 collectors over
//             loopback for 60 s (or the seconds given): event-loop latency
//             p99 (target <= 50 ms), CPU of the window's thread (target <=
//             20 % of a core), run-log bytes a second (reported).
//   report:   signal report with every ring full (target <= 1 s).
//   warnings: 100,000 warnings (target <= 3 s, memory growth <= 100 MB).
// No argument runs them all; otherwise name the one to run.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uConsoleLog.h"
#include "uConsolePackets.h"
#include "uLinkbench.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorConnection.h"

namespace {

// Counts only the calling thread, which keeps the sender threads out of the window's figure. Both
// readings of a difference must therefore come from the same thread.
double LinkbenchCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// The first two numbers in statm are the total and the resident size in pages, so the second is
// multiplied by the page size. This needs Linux's /proc.
double LinkbenchResidentMb() {
    long pages = 0, resident = 0;
    std::ifstream in("/proc/self/statm");
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void Report(const char* name, double value, const char* unit, double target, bool higherIsBetter) {
    // Either direction is arranged so that 1 or more means the target is met: 25 ms against at
    // most 50 ms gives 2.00.
    const double ratio = higherIsBetter ? value / target : (value > 0 ? target / value : 999.0);
    std::printf("%-34s %12.3f %-9s target %s %g  ratio %.2f %s\n", name, value, unit,
                higherIsBetter ? ">=" : "<=", target, ratio, ratio >= 1.0 ? "ok" : "MISSED");
}

// A console window in its own temporary folder. The folder is declared before the form, so the
// form is destroyed first and its folder is still there while it closes.
struct TConsoleRig {
    QTemporaryDir folder;
    std::unique_ptr<TfrmLinkbench> form;
    TConsoleRig() {
        // Changes the working directory of the whole process, so relative paths also end up in the
        // temporary folder.
        QDir::setCurrent(folder.path());
        QFile options(folder.path() + "/Options.ini");
        options.open(QIODevice::WriteOnly);
        options.write("[System]\nLanguage=1033\nSocketPort=0\n");
        // Closing flushes the buffered text to disk before the form is built on this folder.
        options.close();
        form = std::make_unique<TfrmLinkbench>(folder.path(), [](const QString&) { return true; });
    }
};

void RunLoad(int seconds) {
    TConsoleRig rig;
    TfrmLinkbench& form = *rig.form;
    const int port = form.ListenPort();
    constexpr int kCollectors = 4;
    constexpr int kPerCollector = 50;
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0};
    std::vector<std::thread> senders;
    // One thread and one connection for each collector. The number c is captured by value because
    // the loop goes on changing it; everything else is captured by reference and has to live until
    // the threads are joined.
    for (int c = 0; c < kCollectors; ++c)
        senders.emplace_back([&, c] {
            kvmon::TMonitorConnection link;
            if (!link.Connect("127.0.0.1", port)) return;
            // A running number for each sub-monitor; as a byte it goes from 255 back to 0.
            std::vector<uint8_t> index(kPerCollector, 0);
            auto next = std::chrono::steady_clock::now();
            // 5 packets a second per sub-monitor: every 200 ms one packet of each.
            while (!stop.load()) {
                kvmon::Bytes burst;
                for (int k = 0; k < kPerCollector; ++k) {
                    // Collector 0 sends as sub-monitors 1 to 50 and collector 3 as 151 to 200, so
                    // no number is used twice and all fit in a byte.
                    const auto p = kvmon::BuildConsoleData(0, static_cast<uint8_t>(c * kPerCollector + k + 1),
                                                           index[k]++, 0, 0, 8, kvmon::Bytes(40, 0x33));
                    burst.insert(burst.end(), p.begin(), p.end());
                }
                link.Send(burst);
                sent += kPerCollector;
                // The next time is counted from the last planned one, not from now, so the work of
                // building a burst does not lower the rate. Four collectors with 50 packets every
                // 200 ms make 1000 packets a second.
                next += std::chrono::milliseconds(200);
                std::this_thread::sleep_until(next);
            }
        });

    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 10;
    QTimer probe;
    // Qt's default coarse timers may shift their interval to save wakeups, which would show up as
    // latency here.
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        lateness.push_back(static_cast<double>(std::max<qint64>(0, now - expected)));
        // The next tick is expected 10 ms after the actual one, so a stall is counted once. A tick
        // due at 110 ms that comes at 150 ms is 40 ms late, and the next is due at 160 ms.
        expected = now + 10;
    });
    probe.start();
    const double cpu0 = LinkbenchCpuMs();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, [] { QApplication::quit(); });
    QApplication::exec();
    const double wallMs = static_cast<double>(wall.elapsed());
    const double cpuMs = LinkbenchCpuMs() - cpu0;
    // The senders use stop and sent by reference, so they must be joined before this function
    // returns. A sleeping sender sees the flag at its next 200 ms mark. The clocks were read
    // before, so this wait is not counted.
    stop = true;
    for (std::thread& t : senders) t.join();
    std::sort(lateness.begin(), lateness.end());
    // The index is cut to a whole number: 6000 sorted values give 0.99 x 5999 = 5939.01, hence
    // element 5939.
    const double p99 = lateness.empty() ? 0 : lateness[static_cast<size_t>(0.99 * (lateness.size() - 1))];
    const double logBytes =
        static_cast<double>(QFileInfo(QString::fromStdString(form.Log().RunLogPath())).size());
    long long errors = 0;
    // Adds up the numbers shown in the window itself. Each EditError edit must exist under this
    // name, as the pointer found is used without a check.
    for (int n = 1; n <= kSubMonitorCount; ++n)
        errors += form.findChild<QLineEdit*>(QString("EditError%1").arg(n))->text().toLongLong();
    std::printf("load: %d s, %lld packets sent, %lld counted as lost or wrong\n", seconds, sent.load(),
                errors);
    Report("event loop latency p99", p99, "ms", 50, false);
    Report("window thread CPU", cpuMs / wallMs * 100.0, "% core", 20, false);
    std::printf("%-34s %12.0f bytes/s\n", "run log", logBytes * 1000.0 / wallMs);
}

void RunReport() {
    TConsoleRig rig;
    TfrmLinkbench& form = *rig.form;
    // Sends 100 replies more than a ring holds, so each ring is full and has begun to overwrite.
    // The reply's number is cut to a byte and starts again at 0 after 255.
    for (int n = 1; n <= kSubMonitorCount; ++n)
        for (int i = 0; i < kSignalRingSize + 100; ++i) {
            const auto p = kvmon::BuildSignalReply(static_cast<uint8_t>(n), static_cast<uint8_t>(i), 12);
            form.DispatchCommand(p.data(), static_cast<int>(p.size()) - 1);
        }
    QElapsedTimer t;
    t.start();
    form.BitBtn_StatisticsClick();
    // Handles events the click has queued, such as repaints, while the clock still runs.
    QApplication::processEvents();
    Report("signal report, every ring full", static_cast<double>(t.elapsed()) / 1000.0, "s", 1, false);
}

void RunWarnings() {
    TConsoleRig rig;
    TfrmLinkbench& form = *rig.form;
    // Read after the window is built, so only the growth caused by the warnings is reported.
    const double mb0 = LinkbenchResidentMb();
    QElapsedTimer t;
    t.start();
    // The numbers go round from 1 to 200, so each one gets 500 warnings.
    for (int i = 0; i < 100000; ++i)
        form.PostWarningNumber(i % 200 + 1, "Monitoring device", "Package lost",
                               "Hope No. is: 6 Current No. is: 8");
    QApplication::processEvents();
    Report("100,000 warnings", static_cast<double>(t.elapsed()) / 1000.0, "s", 3, false);
    Report("memory growth", LinkbenchResidentMb() - mb0, "MB", 100, false);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication, which picks its platform plugin when constructed. A
    // platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TMessageBoxRecorder boxes;
    const std::string which = argc > 1 ? argv[1] : "";
    if (which.empty() || which == "report") RunReport();
    if (which.empty() || which == "warnings") RunWarnings();
    // The second argument is the number of seconds; atoi turns text that is no number into 0,
    // which ends the load at once.
    if (which.empty() || which == "load") RunLoad(argc > 2 ? std::atoi(argv[2]) : 60);
    return 0;
}
