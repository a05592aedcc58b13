// Adapter job benchmarks over a pty pair.
//   upgrade: 64 KiB of firmware to the scripted adapter (its own process,
//            answering at once): wall time (target <= 1.1 x (64 x 300 ms +
//            500 ms)), console CPU (target <= 5 % of the wall time).
//   stops:   50 stops at random moments of set, query and upgrade jobs: time
//            from the stop request to the thread's end, p99 (target <= 350 ms).
// No argument runs both; otherwise name the one to run.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "uAdapterConfigThread.h"
#include "uScriptedAdapter.h"

// POSIX leaves this declaration to the program. RunUpgrade passes it on so that the child gets the
// same environment as the benchmark.
extern char** environ;

namespace {

// Drops the thread's output except for the lines given to AppendRev, which are searched for the
// success message. The lock lets AppendRev and Success run on different threads.
class TQuietView : public IAdapterView {
public:
    void AppendSend(const QString&) override {}
    void AppendRev(const QString& line) override {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Last = line;
        // The flag is set once and not cleared by later lines. It hangs on this exact text: if the
        // message changes, the upgrade is reported as FAILED even when all bytes arrive.
        if (line.contains(QString::fromUtf8("在线升级成功!"))) m_Success = true;
    }
    void SetLabel24(const QString&) override {}
    void SetLabel26(const QString&) override {}
    void ShowMode(int) override {}
    void ShowBaudItem(int) override {}
    void ShowSubId(const QString&) override {}
    void ShowRev(const QString&) override {}
    bool Success() {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Success;
    }

private:
    std::mutex m_Lock;
    QString m_Last;
    bool m_Success = false;
};

// Sums the CPU time of all threads of this process, so the job's own thread counts, while the
// adapter program, a separate process, does not.
double AdapterBenchProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

void Report(const char* name, double value, const char* unit, double target) {
    // Target over value, so 1 or more is within target: 280 ms against 350 ms gives 1.25. A value
    // of zero would divide by zero and gets 999 instead.
    const double ratio = value > 0 ? target / value : 999.0;
    std::printf("%-34s %12.3f %-9s target <= %g  ratio %.2f %s\n", name, value, unit, target, ratio,
                ratio >= 1.0 ? "ok" : "MISSED");
}

// The fixed seed gives the same bytes in each run. The caller still has to set PortName and Job.
AdapterParamer AdapterBenchFirmware(int size) {
    std::mt19937 gen(5);
    QByteArray data(size, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    AdapterParamer p;
    p.FileName = "bench.bin";
    p.FileSize = size;
    p.FileData = std::make_shared<QByteArray>(data);
    return p;
}

void RunUpgrade(const char* adapterProgram) {
    QTemporaryDir dir;
    kvadapter::TPtyPair pty(dir.path().toStdString());
    if (!pty.Ready()) {
        std::printf("upgrade: no pty pair (socat)\n");
        return;
    }
    const std::string out = dir.path().toStdString() + "/received.bin";
    const char* argv[] = {adapterProgram, pty.Adapter().c_str(), out.c_str(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number directly; on failure there is no child to wait for.
    if (posix_spawn(&pid, adapterProgram, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        std::printf("upgrade: %s cannot be started\n", adapterProgram);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the adapter opens its end
    AdapterParamer p = AdapterBenchFirmware(65536);
    p.PortName = QString::fromStdString(pty.Console());
    p.Job = kJobUpgrade;
    auto view = std::make_shared<TQuietView>();
    // Taken after the firmware is made, so that work is not charged to the console.
    const double cpu0 = AdapterBenchProcessCpuMs();
    QElapsedTimer wall;
    wall.start();
    {
        // The inner block destroys the thread before the clocks are read, so its teardown is part
        // of both figures.
        AdapterConfigThread thread(view, p, TAdapterTimings{}, std::make_shared<std::timed_mutex>());
        thread.start();
        thread.wait(120000);
    }
    const double wallMs = static_cast<double>(wall.elapsed());
    const double cpuMs = AdapterBenchProcessCpuMs() - cpu0;
    int status = 0;
    // The file's size is read only after the adapter process has ended and can write no more.
    waitpid(pid, &status, 0);
    // Opening at the end makes tellg return the file's size; -1 stands for a file that could not
    // be opened.
    std::ifstream in(out, std::ios::binary | std::ios::ate);
    const long received = in ? static_cast<long>(in.tellg()) : -1;
    std::printf("upgrade: 64 KiB, %s, %ld bytes received\n", view->Success() ? "success" : "FAILED",
                received);
    // 64 x 0.3 s + 0.5 s = 19.7 s, and 1.1 times that is about 21.7 s.
    Report("upgrade wall time", wallMs / 1000.0, "s", 1.1 * (64 * 0.3 + 0.5));
    Report("console CPU of the wall time", cpuMs / wallMs * 100.0, "%", 5);
}

void RunStops() {
    QTemporaryDir dir;
    kvadapter::TPtyPair pty(dir.path().toStdString());
    if (!pty.Ready()) {
        std::printf("stops: no pty pair (socat)\n");
        return;
    }
    std::mt19937 gen(17);
    std::vector<double> times;
    // All 50 threads get this same mutex, unlike the upgrade run, which makes its own.
    auto lock = std::make_shared<std::timed_mutex>();
    const int jobs[3] = {kJobSet, kJobQuery, kJobUpgrade};
    for (int i = 0; i < 50; ++i) {
        kvadapter::TScriptedAdapter adapter;
        if (!adapter.Open(pty.Adapter())) return;
        AdapterParamer p = AdapterBenchFirmware(65536);
        p.PortName = QString::fromStdString(pty.Console());
        // The jobs take turns: 17 set, 17 query and 16 upgrade jobs in 50 rounds.
        p.Job = jobs[i % 3];
        auto view = std::make_shared<TQuietView>();
        AdapterConfigThread thread(view, p, TAdapterTimings{}, lock);
        thread.start();
        // The fixed seed repeats the same 50 delays in each run, from 0 to 2500 ms, so stops land
        // at different stages of a job.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2500)(gen)));
        QElapsedTimer t;
        t.start();
        // Qt only sets a flag here; the time measured is what the thread needs to notice it and
        // return from its run.
        thread.requestInterruption();
        thread.wait();
        times.push_back(static_cast<double>(t.elapsed()));
    }
    std::sort(times.begin(), times.end());
    // With 50 times the index is 0.99 x 49 = 48.51, cut to 48: the second largest. The largest is
    // printed on its own below.
    Report("stop to thread end p99", times[static_cast<size_t>(0.99 * (times.size() - 1))], "ms", 350);
    std::printf("%-34s %12.3f ms\n", "stop to thread end max", times.back());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string which = argc > 1 ? argv[1] : "";
    // A name that matches neither test runs nothing and still returns 0.
    if (which.empty() || which == "stops") RunStops();
    if (which.empty() || which == "upgrade") RunUpgrade(KV_SCRIPTED_ADAPTER_PATH);
    return 0;
}
