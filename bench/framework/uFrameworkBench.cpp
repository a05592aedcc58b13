// Fan-out, throughput, idle cost of the TCP server framework and the
// callers' wait on the logger. Each benchmark prints its figure and the ratio
// to its target (below 1 is better for costs, above 1 for throughput).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "CellClient.h"
#include "TcpServer.h"
#include "uLog.h"

namespace {

// Runs the real server on the loopback interface with plain sockets as clients, and the real
// logger in a temporary folder. The benchmarks wait until the server knows all the clients, so
// connecting stays outside the figures. The relay and idle costs are CPU time of the whole
// process, with the relay's reading thread subtracted, while throughput and the logger's wait are
// elapsed time. In both sending benchmarks a pass ends when the clients have received the data,
// not when the server has queued it.
double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A server that throws away what it receives and notes who joined. The destructor closes it here,
// while the overrides and the members they use still exist, because the server's threads call
// them.
class DrainServer : public TcpServer {
public:
    ~DrainServer() override { Close(); }
    bool StartOnLoopback() {
        // Port 0 lets the system choose a free port, which clients then get from GetPort. The
        // steps stop at the first failure.
        if (!InitSocket() || !Bind("127.0.0.1", 0) || !Listen(64)) return false;
        Start(1);
        return true;
    }
    void OnNetJoin(CellClient* client) override {
        // The callback and WaitForJoins run on different threads, so both take the mutex.
        std::lock_guard<std::mutex> guard(mutex);
        sockets.push_back(client->GetSocket());
    }
    void OnNetLeave(CellClient*) override {}
    void OnNetMsg(CellClient* client, int) override {
        auto* ring = client->GetRecvBuffer();
        // Empties the ring, so that unread data cannot fill it up.
        ring->Discard(ring->GetDataSize());
    }
    std::mutex mutex;
    // Grows with each join and is not reduced on leave: its size counts the joins so far, not the
    // present clients.
    std::vector<unsigned> sockets;
};

// Returns a blocking socket that the caller must close, or -1 if the connection fails. Port and
// address are put into network byte order.
int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until n clients have joined and the server can find each of them, and gives up after 5,000
// sleeps of 1 ms, at least 5 s.
bool WaitForJoins(DrainServer& server, size_t n) {
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> guard(server.mutex);
            if (server.sockets.size() >= n) {
                // A noted join is not enough: the benchmarks send by socket number, so the
                // server's own lookup must know it too. If one is missing, the jump leaves the
                // block and releases the mutex, so joins can go on during the sleep.
                for (unsigned s : server.sockets)
                    if (!server.FindClient(s)) goto notYet;
                return true;
            }
        }
    notYet:
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The relay of one 800 ms cycle: 201 beds' messages of 100 bytes to 32 clients through one cell.
void BM_RelayCycle(benchmark::State& state) {
    // One cycle is 201 x 100 = 20,100 bytes for each client, 643,200 bytes for all 32.
    constexpr int kClients = 32;
    constexpr int kMessages = 201;
    constexpr int kSize = 100;
    DrainServer server;
    if (!server.StartOnLoopback()) {
        state.SkipWithError("listener failed");
        return;
    }
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) fds.push_back(ConnectLoopback(server.GetPort()));
    if (!WaitForJoins(server, kClients)) {
        state.SkipWithError("clients not joined");
        return;
    }

    // One thread reads all clients, as the far ends would: the benchmark measures the server.
    std::mutex mutex;
    std::condition_variable done;
    // The bytes each client should have received since the start. It grows from cycle to cycle and
    // is not reset, so no counter has to be cleared between cycles.
    std::atomic<long long> target{0};
    long long completed = 0;
    std::atomic<bool> stop{false};
    std::atomic<double> readerCpu{0.0};
    std::thread reader([&] {
        std::vector<long long> received(kClients, 0);
        std::vector<pollfd> pfds;
        for (int fd : fds) pfds.push_back(pollfd{fd, POLLIN, 0});
        std::vector<char> buf(65536);
        while (!stop.load()) {
            // The timeout of 100 ms lets the thread notice stop when no more data comes.
            if (::poll(pfds.data(), pfds.size(), 100) <= 0) continue;
            for (int i = 0; i < kClients; ++i) {
                if (!(pfds[i].revents & POLLIN)) continue;
                // Does not block, so one client cannot hold up the reading of the others.
                const ssize_t n = ::recv(fds[i], buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0) received[i] += n;
            }
            // Read once, so that the value compared and the value reported as completed are the
            // same even if the next cycle raises the target meanwhile.
            const long long t = target.load();
            if (std::all_of(received.begin(), received.end(), [&](long long r) { return r >= t; })) {
                // The change is made under the mutex the waiter uses; otherwise a notification
                // could fall between its check and its sleep and be lost.
                std::lock_guard<std::mutex> guard(mutex);
                completed = t;
                done.notify_all();
            }
        }
        // This clock belongs to the calling thread, so the reader has to read it itself before it
        // ends.
        readerCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    });

    std::vector<unsigned char> message(kSize, 0x5A);
    // Reader threads' CPU is the clients' cost: measure the process minus the readers at the end.
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    long long cycles = 0;
    for (auto _ : state) {
        const long long want = target.load() + static_cast<long long>(kMessages) * kSize;
        // Raised before sending. If it came later, the reader could take in the last bytes against
        // the old target, and with no further data to wake it the cycle would not be reported.
        target = want;
        for (int m = 0; m < kMessages; ++m) server.SendToAll(message.data(), kSize);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return completed >= want; });
        ++cycles;
    }
    stop = true;
    // After the join readerCpu holds its final value.
    reader.join();
    // What remains includes this thread's SendToAll calls, which are part of the relay's cost.
    const double serverCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart - readerCpu.load();
    for (int fd : fds) ::close(fd);
    // Example: 1.5 s of CPU over 500 cycles is 3 ms a cycle, a ratio of 0.6.
    const double msPerCycle = serverCpu * 1000.0 / static_cast<double>(cycles ? cycles : 1);
    state.counters["server_cpu_ms_per_cycle"] = msPerCycle;
    state.counters["ratio_to_5ms"] = msPerCycle / 5.0;
}
BENCHMARK(BM_RelayCycle)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

// One connection, queued in 256 KiB pieces, read by a loopback client.
void BM_OneConnectionThroughput(benchmark::State& state) {
    DrainServer server;
    if (!server.StartOnLoopback()) {
        state.SkipWithError("listener failed");
        return;
    }
    const int fd = ConnectLoopback(server.GetPort());
    if (!WaitForJoins(server, 1)) {
        state.SkipWithError("client not joined");
        return;
    }
    // The sole client, present because WaitForJoins has succeeded.
    const unsigned socket = server.sockets[0];
    std::atomic<long long> received{0};
    std::thread reader([&] {
        std::vector<char> buf(1 << 20);
        for (;;) {
            const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
            // Zero or an error ends the thread; the shutdown after the loop brings this about.
            if (n <= 0) break;
            received += n;
        }
    });
    constexpr int kPiece = 256 * 1024;
    // 256 MiB, that is 1,024 pieces.
    constexpr long long kPerIteration = 256LL << 20;
    std::vector<unsigned char> piece(kPiece, 0xA5);
    long long queued = 0;
    for (auto _ : state) {
        for (long long sent = 0; sent < kPerIteration;) {
            // There are three outcomes: the whole piece is taken, -1 means try the same piece
            // again, and anything else ends the sending.
            const int n = server.SendToClient(socket, piece.data(), kPiece);
            if (n == kPiece) {
                sent += n;
            } else if (n == -1) {
                // A short sleep gives the server time to send before the next try, without
                // spinning on a core.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            } else {
                state.SkipWithError("send refused");
                break;
            }
        }
        // Counts what was queued over all passes, as the reader's total also runs on. The pass
        // then waits for the reader to catch up, so data still on its way counts as not delivered.
        queued += kPerIteration;
        while (received.load() < queued) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown wakes the blocked reader so that the join can return. The descriptor is closed
    // after that, when no thread uses it any more.
    reader.join();
    ::close(fd);
    state.SetBytesProcessed(queued);
    const double mbPerSecond = 0;  // filled in by the reporter from bytes_per_second
    (void)mbPerSecond;
    // kIsRate divides by the measured time, which UseRealTime makes wall time; one pass is about
    // 268 MB.
    state.counters["MB_per_s"] =
        benchmark::Counter(static_cast<double>(queued) / 1e6, benchmark::Counter::kIsRate);
    // Above 1 is better here: a pass of 0.8 s is about 336 MB/s, a ratio of 1.12.
    state.counters["ratio_to_300MBps"] =
        benchmark::Counter(static_cast<double>(queued) / 300e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneConnectionThroughput)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// 50 connections that send nothing: the server's whole process cost over 3 s.
void BM_IdleConnections(benchmark::State& state) {
    DrainServer server;
    if (!server.StartOnLoopback()) {
        state.SkipWithError("listener failed");
        return;
    }
    std::vector<int> fds;
    for (int i = 0; i < 50; ++i) fds.push_back(ConnectLoopback(server.GetPort()));
    if (!WaitForJoins(server, 50)) {
        state.SkipWithError("clients not joined");
        return;
    }
    TLog::GetInstance();  // its writer thread is part of an idle server too
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // CPU and wall time are taken over the same sleep. This thread does nothing meanwhile, so
        // the CPU used is that of the server, the logger and other background threads.
        const double c0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        cpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    for (int fd : fds) ::close(fd);
    // Example: 0.015 s of CPU over 3 s is 0.5% of one core, a ratio of 0.5.
    const double percent = cpu / wall * 100.0;
    state.counters["percent_of_a_core"] = percent;
    state.counters["ratio_to_1pct"] = percent / 1.0;
}
BENCHMARK(BM_IdleConnections)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 8 threads x 100,000 lines: how long one caller waits for its line to be taken.
void BM_LoggerCallerWait(benchmark::State& state) {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/kv_bench_log_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    constexpr int kThreads = 8;
    constexpr int kLines = 100000;
    std::vector<double> waits;
    long long dropped = 0;
    for (auto _ : state) {
        // Lives for one pass and is destroyed at its end, before the folder is removed below.
        TLog log(TLogOptions{pattern, "app_server", 30});
        // Each thread has its own row of full length, so storing a time needs no lock and no
        // allocation that would disturb the measurement.
        std::vector<std::vector<double>> perThread(kThreads, std::vector<double>(kLines));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) {
                    const auto a = std::chrono::steady_clock::now();
                    log.LevelLogF(LOG_DEBUG, "CellServer::OnClientLeave",
                                  "cellServer:%d,clients:%p,clientFd:%d line %d", 0, static_cast<void*>(&log),
                                  t, i);
                    perThread[t][i] =
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a)
                            .count();
                }
            });
        for (auto& th : threads) th.join();
        // Reported together with the waits, since a dropped line may cost its caller little and
        // would make the figures look better than they are.
        dropped += log.GetDroppedLines();
        for (auto& v : perThread) waits.insert(waits.end(), v.begin(), v.end());
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    std::sort(waits.begin(), waits.end());
    // Takes the value at a position in the sorted list, rounded down: for 800,000 waits and 0.99
    // it is index 791,999. The waits must be sorted first.
    auto pct = [&](double p) {
        return waits[static_cast<size_t>(p * static_cast<double>(waits.size() - 1))];
    };
    state.counters["p99_us"] = pct(0.99);
    state.counters["p99.9_us"] = pct(0.999);
    state.counters["max_us"] = waits.back();
    // The waits are in microseconds, so dividing by 1,000 compares them with 1 ms.
    state.counters["ratio_p99_to_1ms"] = pct(0.99) / 1000.0;
    state.counters["dropped_lines"] = static_cast<double>(dropped);
    // With fewer cores than the 8 threads a wait also holds time spent off the processor, so the
    // count is needed to judge the figures.
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_LoggerCallerWait)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
