// The update FTP service and the thread watchdog:
//   RETR and STOR of 100 MB over loopback with curl (target >= 100 MB/s each,
//   resident growth of the serving process <= 16 MB);
//   the update list rebuild after an upload session changed one file of a
//   tree of 1,000 files / 200 MB (target <= 3 s);
//   one watchdog pass with 20 registered names (target <= 0.2 ms CPU).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "uCommandRunner.h"
#include "uFtpService.h"
#include "uMonitorThread.h"

namespace fs = std::filesystem;

namespace {

const char* const kBenchUpPass = "bnchup+123";
constexpr std::size_t kTransferBytes = 100ull * 1024 * 1024;

// Reads this process's own resident set. The FTP service runs in this process while curl runs as a
// child, so curl's memory does not enter the figure. Gives 0 when the status file has no VmRSS
// line.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The same seed gives the same bytes again. Data goes out in 64 KiB blocks and the last write is
// cut to fit, so the size is exact: 200 KiB takes three full blocks and then 8 KiB. An existing
// file is replaced.
void WriteRandomFile(const fs::path& path, std::size_t bytes, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> block(64 * 1024 / 8);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t done = 0; done < bytes; done += block.size() * 8) {
        for (auto& v : block) v = rng();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(bytes - done, block.size() * 8)));
    }
}

// Owns a temporary folder and the service running on it for the length of one benchmark; the
// constructor throws if either cannot be set up.
class TBenchFtp {
public:
    TBenchFtp() {
        std::string pattern = (fs::temp_directory_path() / "kv_ftpbench_XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so the string must be
        // writable and is stored as the folder only afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_Folder = pattern;
        TFtpAccounts accounts;
        accounts.UpPassword = kBenchUpPass;
        m_Service = std::make_unique<TFtpService>(m_Folder.string(), accounts);
        if (!m_Service->Open(0)) throw std::runtime_error("no port");
    }
    ~TBenchFtp() {
        // The service must be gone before its tree is deleted. The error_code overload keeps a
        // failed delete from throwing out of the destructor.
        m_Service.reset();
        std::error_code ec;
        fs::remove_all(m_Folder, ec);
    }
    const fs::path& Folder() const { return m_Folder; }
    TFtpService& Service() { return *m_Service; }
    // Blocks until curl ends, so a caller's timing also includes starting the process. -s hides
    // the progress meter and -S still prints errors.
    bool Curl(const std::vector<std::string>& args) {
        TCommand c;
        c.Program = "curl";
        c.Arguments = {"-s", "-S", "--user", std::string("korvan_up:") + kBenchUpPass};
        c.Arguments.insert(c.Arguments.end(), args.begin(), args.end());
        c.TimeLimit = std::chrono::seconds(120);
        return TProcessRunner().Run(c).Succeeded();
    }
    std::string Url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(m_Service->Port()) + path;
    }

private:
    fs::path m_Folder;
    std::unique_ptr<TFtpService> m_Service;
};

// A transfer of 2 s gives 50 MB/s and a ratio of 0.5. The counters are assigned, not added up, so
// they show the last pass, while the benchmark's own time covers all passes.
void ReportRate(benchmark::State& state, double seconds, long growthKb) {
    const double rate = kTransferBytes / 1048576.0 / seconds;
    state.counters["MB_per_s"] = rate;
    state.counters["ratio_to_100MBps"] = rate / 100.0;
    state.counters["resident_growth_MB"] = growthKb / 1024.0;
}

void BM_FtpRetr100MB(benchmark::State& state) {
    TBenchFtp ftp;
    WriteRandomFile(ftp.Service().Root() + "/big.bin", kTransferBytes, 1);
    const fs::path out = ftp.Folder() / "got.bin";
    for (auto _ : state) {
        // Sampled anew in each pass, so the growth belongs to that one transfer and not to writing
        // the test file.
        const long before = ResidentKb();
        const auto t0 = std::chrono::steady_clock::now();
        if (!ftp.Curl({"-o", out.string(), ftp.Url("/big.bin")})) state.SkipWithError("RETR failed");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        ReportRate(state, s, ResidentKb() - before);
    }
}
// UseManualTime makes the library take the value given to SetIterationTime, which leaves the
// memory readings out of the time.
BENCHMARK(BM_FtpRetr100MB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FtpStor100MB(benchmark::State& state) {
    TBenchFtp ftp;
    const fs::path local = ftp.Folder() / "local.bin";
    WriteRandomFile(local, kTransferBytes, 2);
    for (auto _ : state) {
        const long before = ResidentKb();
        const auto t0 = std::chrono::steady_clock::now();
        if (!ftp.Curl({"-T", local.string(), ftp.Url("/FTP/up.bin")})) state.SkipWithError("STOR failed");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        ReportRate(state, s, ResidentKb() - before);
    }
}
BENCHMARK(BM_FtpStor100MB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the end of an upload session costs: the whole tree is read again.
void BM_RebuildAfterOneChangedFile(benchmark::State& state) {
    TBenchFtp ftp;
    const fs::path root = ftp.Service().Root();
    for (int i = 0; i < 1000; ++i) {
        // Spreads the files over ten folders of 100 each; file 0 falls in lib0, which is where the
        // loop below rewrites it.
        const fs::path folder = root / ("lib" + std::to_string(i % 10));
        fs::create_directories(folder);
        WriteRandomFile(folder / ("f" + std::to_string(i) + ".so"), 200 * 1024,
                        static_cast<std::uint64_t>(i));
    }
    // Builds the list once before timing, so that each timed rebuild follows a change to a single
    // file.
    ftp.Service().RebuildUpdateList();
    int round = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Seeds from 5001 up differ from the 0 to 999 used for the tree, so the content changes in
        // every round while the size stays the same.
        WriteRandomFile(root / "lib0" / "f0.so", 200 * 1024, static_cast<std::uint64_t>(5000 + ++round));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!ftp.Service().RebuildUpdateList()) state.SkipWithError("rebuild failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Mean seconds per round over the target: five rounds taking 6 s in total give 1.2 s each and
    // a ratio of 0.4.
    state.counters["ratio_to_3s"] = seconds / round / 3.0;
}
BENCHMARK(BM_RebuildAfterOneChangedFile)->Iterations(5)->Unit(benchmark::kMillisecond);

// Answers the watchdog with constants and does nothing on save or load, so a measured pass
// contains no storage work of the host.
struct TBenchHost : IWatchdogHost {
    bool WatchdogReady() override { return true; }
    void SaveStartupTime(const QDateTime&) override {}
    void LoadRestartSettings() override {}
    TRestartSettings RestartSettings() override {
        TRestartSettings s;
        s.restartMode = "2";
        s.restartTime = "03:00:00";
        s.restartSysMode = "17";
        return s;
    }
    int BedsOnLine() override { return 40; }
    void SaveUnsavedSamples() override {}
};

void BM_WatchdogPass20Names(benchmark::State& state) {
    // The process id keeps the blocks of two simultaneous runs apart.
    const std::string name = "/kv_bench_watchdog_" + std::to_string(::getpid());
    const int fd = ::shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
    // A new shared memory object has length zero; it needs a size before the mapped counter can be
    // touched.
    if (fd < 0 || ::ftruncate(fd, 4096) != 0) {
        state.SkipWithError("no shared memory");
        return;
    }
    auto* counter =
        static_cast<std::uint32_t*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    TBenchHost host;
    TMonitorThreadOptions o;
    o.BlockName = name;
    o.Host = &host;
    TMonitorThread dog(o);
    // Registration happens once, before the loop, so only the passes over the 20 names are
    // measured.
    for (int i = 0; i < 20; ++i) dog.Register("WorkerThread" + std::to_string(i), 800 + i);
    double cpuMs = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        ++*counter;  // the keeper is alive
        timespec a{}, b{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        benchmark::DoNotOptimize(dog.Pass());
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        // The nanosecond difference may be negative when a second boundary is crossed; the seconds
        // term makes up for it. From 1 s 999,900,000 ns to 2 s 100,000 ns is 1000 - 999.8 = 0.2
        // ms.
        cpuMs += (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
        ++passes;
    }
    // Mean CPU time per pass over the target, so 0.1 ms gives 0.5.
    state.counters["ratio_to_0.2ms_cpu"] = passes ? cpuMs / passes / 0.2 : 0;
    ::munmap(counter, 4096);
    ::shm_unlink(name.c_str());
}
// With no fixed iteration count the library may call the function several times with growing
// counts; each call creates its block and unlinks it at the end.
BENCHMARK(BM_WatchdogPass20Names)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
