// Maintenance tools: the update list of 2,000 files (500 MB) against md5sum
// over the same files (target: at most 1.3 times md5sum's time, peak
// resident at most 64 MB), and finding a program's processes among 1,000
// (target: 20 ms).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "uProcesses.h"
#include "uUpdateList.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
// 524,288,000 / 2,000 = 262,144 bytes, that is 256 KiB a file. It divides by 8, so the fill loop
// below, which writes 8 bytes at a time, reaches the end of the block.
constexpr std::size_t kFileBytes = 500ull * 1024 * 1024 / kFiles;
constexpr int kProcesses = 1000;

// The update folder of the benchmark, made once: 2,000 files in 20 folders.
class TBenchTree {
public:
    TBenchTree() {
        // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and
        // m_Root is taken only after it has succeeded.
        std::string pattern = (fs::temp_directory_path() / "kv_toolsbench_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_Root = pattern;
        fs::copy_file(fs::path(KV_SOURCE_DIR) / "resources" / "updatefile" / kUpdateListName,
                      m_Root / kUpdateListName);
        // The fixed seed gives the same file contents in every run, so results can be compared.
        std::mt19937_64 rng(7);
        std::vector<char> block(kFileBytes);
        for (int i = 0; i < kFiles; ++i) {
            // File 45 goes to folder5, for example, so each folder gets 100 files.
            const fs::path folder = m_Root / ("folder" + std::to_string(i % 20));
            fs::create_directories(folder);
            for (std::size_t j = 0; j + 8 <= block.size(); j += 8)
                *reinterpret_cast<std::uint64_t*>(&block[j]) = rng();
            const fs::path file = folder / ("file" + std::to_string(i) + ".bin");
            std::ofstream(file, std::ios::binary)
                .write(block.data(), static_cast<std::streamsize>(block.size()));
            // Only the generated files are listed for md5sum; the copied update list is not among
            // them.
            m_Files << QString::fromStdString(file.string());
        }
    }
    ~TBenchTree() {
        // The error code keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(m_Root, ec);
    }
    const fs::path& Root() const { return m_Root; }
    const QStringList& Files() const { return m_Files; }

private:
    fs::path m_Root;
    QStringList m_Files;
};

// Built at the first call, so a run that filters out the update list benchmark does not write the
// 500 MB. The destructor removes the folder when the program exits normally.
TBenchTree& BenchTree() {
    static TBenchTree tree;
    return tree;
}

// The time includes starting the md5sum process. Its output goes to the null device, so printing
// 2,000 lines costs next to nothing, and -1 waits without a time limit.
double Md5sumMs() {
    QProcess md5sum;
    md5sum.setStandardOutputFile(QProcess::nullDevice());
    const auto t0 = std::chrono::steady_clock::now();
    md5sum.start("md5sum", BenchTree().Files());
    md5sum.waitForFinished(-1);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_UpdateListOf2000Files(benchmark::State& state) {
    TBenchTree& tree = BenchTree();
    Md5sumMs();  // both read from a warm page cache
    double oursMs = 0, theirsMs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(RebuildUpdateList(tree.Root().string(), {kUpdateListName}));
        oursMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Run within the same iteration, so both sides meet the same load on the machine. The
        // library's own time column covers both; the counters below tell them apart.
        theirsMs += Md5sumMs();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double n = static_cast<double>(state.iterations());
    state.counters["list_ms"] = oursMs / n;
    state.counters["md5sum_ms"] = theirsMs / n;
    state.counters["ratio_to_md5sum"] = oursMs / theirsMs;
    // 1 means exactly at the target: a ratio to md5sum of 1.17 gives 0.9 here.
    state.counters["ratio_to_1.3x"] = oursMs / theirsMs / 1.3;
    // Linux gives ru_maxrss in kB. RUSAGE_SELF leaves out the md5sum children, but the peak covers
    // the whole life of this process, so making the files and any benchmark run before count too.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["ratio_to_64MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0 / 64.0;
}
BENCHMARK(BM_UpdateListOf2000Files)->Iterations(3)->Unit(benchmark::kMillisecond);

// Children that wait until killed, so /proc holds at least 1,000 processes.
class TBenchProcesses {
public:
    // Counts the entries of /proc whose name starts with a digit, one for each process, and forks
    // only the difference: with 300 present, 700 children; with 1,000 or more, none.
    TBenchProcesses() {
        int present = 0;
        for (const auto& e : fs::directory_iterator("/proc"))
            present += std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0])) ? 1 : 0;
        for (int i = present; i < kProcesses; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::pause();
                ::_exit(0);
            }
            // A failed fork returns -1, which must not get into the list: kill(-1) would signal
            // every process this user may signal.
            if (pid > 0) m_Children.push_back(pid);
        }
    }
    ~TBenchProcesses() {
        // All are killed before the first wait, so they end side by side. The waits then clear
        // them from the process table.
        for (pid_t pid : m_Children) ::kill(pid, SIGKILL);
        for (pid_t pid : m_Children) ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> m_Children;
};

void BM_FindProcessesAmong1000(benchmark::State& state) {
    // Made outside the timed loop and kept until the function returns, so neither forking nor
    // killing is measured.
    TBenchProcesses processes;
    char self[4096] = {};
    // readlink does not end the text with a zero, so its length is taken from n; a failure gives
    // an empty path. The children were forked without an exec and so have the same path.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t found = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        found = FindProcesses(path).size();
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    const double ms = totalMs / static_cast<double>(state.iterations());
    state.counters["found"] = static_cast<double>(found);  // the bench and its children
    state.counters["ms"] = ms;
    state.counters["ratio_to_20ms"] = ms / 20.0;
}
BENCHMARK(BM_FindProcessesAmong1000)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
