// Client link benchmarks on loopback.
//   broadcast: 201 class-1 messages every 800 ms to 32 clients; CPU time of
//     framing and queueing per cycle (target <= 5 ms) and the clients'
//     latency p99 (target <= 50 ms).
//   heartbeat: echo p99 (target <= 20 ms) while 10 clients read a patient
//     table in a loop, for 100, 500 and 2000 rows, and the requests per
//     second of 32 clients reading 500 rows.
//   relay: live data of 201 beds on the ring path to an idle client, p99
//     (target <= 850 ms), while 10 other clients read 2000-row tables.
// Starts a private MariaDB with scripts/db; with KV_BENCH_DB_DIR set, uses
// the server already running for that folder.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "uBenchRelayLatency.h"
#include "uClientDataSet.h"
#include "uClientSessions.h"
#include "uDataBasePool.h"
#include "uDataProcessorClient.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uScriptedClient.h"
#include "uServerDataModule.h"
#include "uSocketServerClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the calling thread only. Sleeping and the work of other threads add nothing, so the
// difference of two calls is the processor time of the code between them on this thread.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Sorts its own copy, so the caller's order stays as it was, and takes the nearest rank without
// interpolation. With 300 values and p = 0.99 the index is 0.99 * 299 + 0.5 = 296.51, cut to 296,
// the fourth largest. An empty list gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// Uses the same steady clock as the arrival times of the scripted clients. Sender and readers
// share one process, so the two times can be subtracted directly.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The broadcast run only measures sending, so whatever a client might send is dropped.
class NullHandler : public IClientMessageHandler {
public:
    void DoClientDataProcess(CellClient*, MemNode*) override {}
};

// This thread sends while one thread a client receives. The result is 1 only when the set-up
// fails; lost messages and missed targets show up in the printed figures alone.
int RunBroadcast() {
    constexpr int kClients = 32, kMessages = 201, kCycles = 12, kMessageSize = 160;
    TMemPool pool;
    NullHandler handler;
    TSocketServerClient server(&pool, &handler);
    // Port 0 lets the system pick a free port, which GetPort then reports to the clients.
    if (!server.InitSocket() || !server.Bind("127.0.0.1", 0) || !server.Listen(64)) return 1;
    server.StartServer(1);
    std::vector<std::unique_ptr<kvtest::TScriptedClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<kvtest::TScriptedClient>());
        if (!clients.back()->Connect(server.GetPort())) return 1;
    }
    // A client's connect can succeed before the server has entered it in its map, and a broadcast
    // sent then would miss it. Waits up to 300 * 10 ms = 3 s, then goes on with the clients there
    // are; any shortfall shows in the received count.
    for (int i = 0; i < 300 && server.GetClientMap().size() < kClients; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::atomic<bool> run{true};
    std::vector<std::vector<double>> latencies(kClients);
    std::vector<std::thread> readers;
    // Reader i touches only client i and latency list i, and the outer vector has its full size
    // beforehand, so the lists need no lock. They are read again only after the joins.
    for (int i = 0; i < kClients; ++i)
        readers.emplace_back([&, i] {
            while (run.load()) {
                for (kvtest::TReceived& r : clients[static_cast<size_t>(i)]->Collect(20)) {
                    int64_t sent;
                    // The send time lies at byte 8, where the send loop below puts it. It is
                    // copied out because a byte buffer need not be aligned for an int64_t.
                    std::memcpy(&sent, r.Bytes.data() + 8, sizeof sent);
                    const int64_t got =
                        std::chrono::duration_cast<std::chrono::nanoseconds>(r.Arrived.time_since_epoch())
                            .count();
                    latencies[static_cast<size_t>(i)].push_back(static_cast<double>(got - sent) * 1e-6);
                }
            }
        });
    // One node serves all messages. The loop overwrites its bed and send time right after each
    // send, so it relies on SendPacketToAllClient having taken the bytes when it returns.
    MemNode* m = pool.GetMemNode(kMessageSize);
    m->use_size = kMessageSize;
    std::memset(m->buffer, 0x55, kMessageSize);
    m->buffer[0] = 1;
    m->buffer[1] = 1;
    std::vector<double> cpu;
    auto next = Clock::now();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // The deadline moves on from the previous deadline and not from the current time, so the
        // time spent sending does not stretch the cycle. The 12 cycles take 9.6 s.
        next += std::chrono::milliseconds(800);
        const double c0 = ThreadCpuMs();
        for (int k = 0; k < kMessages; ++k) {
            m->buffer[2] = static_cast<unsigned char>(k % 201 + 1);  // bed
            const int64_t t = NowNs();
            std::memcpy(m->buffer + 8, &t, sizeof t);
            server.SendPacketToAllClient(m);
        }
        // Covers what SendPacketToAllClient does on this thread; work done by the server's own
        // threads is not in it.
        cpu.push_back(ThreadCpuMs() - c0);
        std::this_thread::sleep_until(next);
    }
    // Gives the last messages time to arrive before the readers are told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run = false;
    for (auto& t : readers) t.join();
    pool.FreeMemNode(m);
    std::vector<double> all;
    size_t received = 0;
    for (auto& l : latencies) {
        received += l.size();
        all.insert(all.end(), l.begin(), l.end());
    }
    const double cpuMean = [&] {
        double s = 0;
        for (double v : cpu) s += v;
        return s / static_cast<double>(cpu.size());
    }();
    // The ratio printed below is taken from the worst cycle, not from the mean.
    const double cpuMax = *std::max_element(cpu.begin(), cpu.end());
    const double p99 = Percentile(all, 0.99);
    // The expected count is 201 * 32 * 12 = 77184.
    std::printf("broadcast: %d msgs x %d clients per cycle, %zu of %d received\n", kMessages, kClients,
                received, kMessages * kClients * kCycles);
    std::printf(
        "broadcast: framing+queueing CPU per cycle mean %.2f ms, max %.2f ms; target 5 ms; ratio %.2f\n",
        cpuMean, cpuMax, cpuMax / 5.0);
    std::printf("broadcast: client latency p50 %.2f ms, p99 %.2f ms; target 50 ms; ratio %.2f\n",
                Percentile(all, 0.5), p99, p99 / 50.0);
    return 0;
}

// A file that is missing or empty gives an empty string, which the caller's strtoul turns into
// port 0.
std::string BenchFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Returns the status of std::system, 0 on success. Only standard output is discarded, so the
// script's error messages still reach the terminal.
int BenchDbScript(const std::string& args) {
    return std::system((std::string(KV_SOURCE_DIR) + "/scripts/db " + args + " >/dev/null").c_str());
}

// Removes the rows of the previous size first, so the table holds just B0 to B499 of this kind
// after a call with 500. Patients with other ids stay and are read as well. The pool is local and
// gone before the measurement starts.
void FillPatients(const TDbSettings& settings, int rows) {
    TDataBasePool setup(settings);
    (void)setup.ExecSQL("DELETE FROM patient WHERE p_id LIKE 'B%'");
    for (int i = 0; i < rows; ++i)
        (void)setup.ExecSQL(
            "INSERT INTO patient (p_id, name, sex, phone, inpatient_id, create_time) VALUES (?, ?, 'F', ?, "
            "?, NOW())",
            {"B" + std::to_string(i), "name" + std::to_string(i), "1390000" + std::to_string(i),
             "IN" + std::to_string(i)});
}

// Clients that log in and read the patient table in a loop until stopped.
class TTableReaders {
public:
    TTableReaders(int port, int count) {
        for (int i = 0; i < count; ++i)
            m_Threads.emplace_back([this, port] {
                kvtest::TScriptedClient c;
                // A reader that cannot connect or log in ends quietly, and the load is then one
                // client lighter.
                if (!c.Connect(port) || !c.Login("admin", "admin")) return;
                while (m_Run.load()) {
                    if (!c.Send({2, 2, 3, 10})) return;
                    // The next request waits for the answer or the 5000 timeout, so a reader does
                    // not flood the server. Only answered requests are counted.
                    if (c.WaitForPrefix({2, 2, 3, 10}, 5000)) ++m_Reads;
                }
            });
    }
    // The threads use this object's members through "this", so they are joined before the members
    // go. A reader waiting for an answer can hold this up until its timeout.
    ~TTableReaders() {
        m_Run = false;
        for (auto& t : m_Threads) t.join();
    }
    long Reads() const { return m_Reads.load(); }

private:
    std::atomic<bool> m_Run{true};
    std::atomic<long> m_Reads{0};
    std::vector<std::thread> m_Threads;
};

// Builds the whole client service for one table size and returns the echo p99 in ms, or -1 when
// the socket cannot be set up. readsPerSecond is written only if the heartbeat client logs in, so
// the caller sets it beforehand.
double HeartbeatUnderLoad(const TDbSettings& settings, int rows, int readerCount, double* readsPerSecond) {
    FillPatients(settings, rows);

    TMemPool pool;
    TClientSessions sessions;
    TServerDataModule dm(&pool, std::make_unique<TDataBasePool>(settings), &sessions);
    TDataProcessorClientOptions o;
    o.Pool = &pool;
    o.DataModule = &dm;
    o.Sessions = &sessions;
    TDataProcessorClient proc(o);
    TSocketServerClient server(&pool, &proc);
    // The server needs the processor at construction, while the processor and the data module need
    // the server. The circle is closed here, before StartServer lets requests in.
    dm.SetSocketServerClient(&server);
    proc.SetSocketServerClient(&server);
    if (!server.InitSocket() || !server.Bind("127.0.0.1", 0) || !server.Listen(64)) return -1;
    server.StartServer(1);

    auto readers = std::make_unique<TTableReaders>(server.GetPort(), readerCount);
    kvtest::TScriptedClient hb;
    std::vector<double> echo;
    if (hb.Connect(server.GetPort()) && hb.Login("admin", "admin")) {
        // Lets the readers log in and build up the load before the first echo is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = Clock::now();
        for (int i = 0; i < 300; ++i) {
            const auto t0 = Clock::now();
            hb.Send({2, 19});
            // Uses the arrival time noted by the client, so the delay until this thread goes on is
            // not counted. An echo not seen within the timeout adds no sample.
            if (auto r = hb.WaitForPrefix({2, 19}, 2000))
                echo.push_back(std::chrono::duration<double, std::milli>(r->Arrived - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        *readsPerSecond = static_cast<double>(readers->Reads()) /
                          std::chrono::duration<double>(Clock::now() - start).count();
    }
    // The readers stop while the server still runs, so their last requests can be answered.
    readers.reset();
    return Percentile(echo, 0.99);
}

// Live data on the ring path to an idle client of the full client service
// while 10 other clients read 2000-row tables from it.
void RelayUnderLoad(const TDbSettings& settings) {
    FillPatients(settings, 2000);
    TMemPool pool;
    TClientSessions sessions;
    TServerDataModule dm(&pool, std::make_unique<TDataBasePool>(settings), &sessions);
    TDataProcessorClientOptions o;
    o.Pool = &pool;
    o.DataModule = &dm;
    o.Sessions = &sessions;
    // KV_BENCH_INLINE=1: every request on the cell thread, as before the request workers.
    const char* inlineRequests = std::getenv("KV_BENCH_INLINE");
    if (inlineRequests && *inlineRequests == '1') o.RequestWorkers = 0;
    TDataProcessorClient proc(o);
    TSocketServerClient server(&pool, &proc);
    dm.SetSocketServerClient(&server);
    proc.SetSocketServerClient(&server);
    if (!server.InitSocket() || !server.Bind("127.0.0.1", 0) || !server.Listen(64)) return;
    server.StartServer(1);
    // Declared after the server and so destroyed before it, which ends the reader threads while
    // the server still exists.
    TTableReaders readers(server.GetPort(), 10);
    const kvbench::TRelayLatency r = kvbench::MeasureRelayLatency(server, false, 201, 12);
    const double p99 = kvbench::RelayPercentile(r.Ms, 0.99);
    std::printf(
        "relay: ring path to an idle client while 10 clients read 2000 rows (%ld reads): p50 %.2f ms, p99 "
        "%.2f "
        "ms, %zu of %d samples; target 850 ms; ratio %.2f\n",
        readers.Reads(), kvbench::RelayPercentile(r.Ms, 0.5), p99, r.Ms.size(), r.Expected, p99 / 850.0);
}

// Runs either the relay or the heartbeat measurement, as both need the same database. An empty
// KV_BENCH_DB_DIR counts as not set.
int RunHeartbeat(bool relay) {
    std::string dir;
    bool own = false;
    if (const char* env = std::getenv("KV_BENCH_DB_DIR"); env && *env) {
        dir = env;
    } else {
        // The process id in the name keeps two runs at the same time apart.
        dir = (std::filesystem::temp_directory_path() / ("kv_benchlink_" + std::to_string(::getpid())))
                  .string();
        own = true;
        if (BenchDbScript("start " + dir + " --port auto") != 0) {
            std::fprintf(stderr, "bench_clientlink: could not start a private MariaDB in %s\n", dir.c_str());
            return 1;
        }
    }
    TIniFile ini(std::string(KV_SOURCE_DIR) + "/resources/config/ServerConfig.ini");
    TDbSettings settings = TDataBasePool::SettingsFromIni(ini);
    // The account comes from the delivered settings, but host and port are replaced, so the
    // benchmark reaches the local server whatever the file names. The port is read from the
    // database folder because "--port auto" leaves the choice to the script.
    settings.Host = "127.0.0.1";
    settings.Port = static_cast<unsigned>(std::strtoul(BenchFirstLine(dir + "/port").c_str(), nullptr, 10));
    if (relay) {
        RelayUnderLoad(settings);
    } else {
        for (int rows : {100, 500, 2000}) {
            double rps = 0;
            const double p99 = HeartbeatUnderLoad(settings, rows, 10, &rps);
            std::printf(
                "heartbeat: %4d-row patient table read by 10 clients (%.0f reads/s): echo p99 %.2f ms; "
                "target 20 ms; ratio %.2f\n",
                rows, rps, p99, p99 / 20.0);
        }
        double rps = 0;
        const double p99 = HeartbeatUnderLoad(settings, 500, 32, &rps);
        std::printf(
            "throughput: 500-row patient table read by 32 clients: %.0f requests/s (echo p99 %.2f ms)\n", rps,
            p99);
    }
    // A server named by KV_BENCH_DB_DIR is left running. An own one is stopped first and its
    // folder deleted afterwards, as it works on the files in there.
    if (own) {
        BenchDbScript("stop " + dir);
        std::filesystem::remove_all(dir);
    }
    return 0;
}

}  // namespace

// One word picks a single run; without it all three follow each other, and a failed one does not
// keep the next from starting. An unknown word runs nothing and returns 0.
int main(int argc, char** argv) {
    TLog::GetInstance()->SetLevel(LOG_INFO);
    const std::string which = argc > 1 ? argv[1] : "all";
    int rc = 0;
    if (which == "all" || which == "broadcast") rc |= RunBroadcast();
    if (which == "all" || which == "heartbeat") rc |= RunHeartbeat(false);
    if (which == "all" || which == "relay") rc |= RunHeartbeat(true);
    return rc;
}
