// Monitor link benchmarks.
//   packets: version-2 real-time packets through framing, sequence check,
//     record handling and the ring write, one core (target >= 100,000/s).
//   garbage: 1 MB without a packet head resynchronised (target <= 20 ms).
//   relay:   201 recording beds, 32 clients: CPU of one 800 ms relay cycle
//     (target <= 10 ms).
//   latency: monitor send to client receipt, p99 on the ring path (target
//     <= 850 ms) and on the direct path (target <= 50 ms).
//   forward: the packets benchmark with forwarding on to a loopback target
//     (target >= 100,000/s).
//   his:     queueing one HIS request on the packet thread (target <= 5 us).
// No argument runs them all; otherwise name the ones to run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CellClient.h"
#include "uBenchRelayLatency.h"
#include "uForwardTarget.h"
#include "uHisQueries.h"
#include "uLog.h"
#include "uMonitorConnection.h"
#include "uMonitorLinkRig.h"
#include "uScriptedClient.h"
#include "uSocketServerClient.h"
#include "uSocketTransData.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvmlt::Bytes;

// CPU time of the calling thread alone, so waiting and work done on other threads are left out. 2
// s and 5,000,000 ns give 2005 ms.
double BenchCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Takes the nearest rank without interpolation: for 20 values and p 0.5 the index is 0.5 * 19 +
// 0.5 = 10. The vector is passed by value, so sorting does not disturb the caller's order; an
// empty one gives 0.
double BenchPercentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

void Report(const char* name, double value, const char* unit, double target, bool higherIsBetter) {
    // The division is turned round so that 1 or more means the target is met in both directions:
    // 16 ms against at most 20 gives 1.25, 80,000/s against at least 100,000 gives 0.80.
    const double ratio = higherIsBetter ? value / target : target / value;
    std::printf("%-34s %12.3f %-9s target %s %g  ratio %.2f %s\n", name, value, unit,
                higherIsBetter ? ">=" : "<=", target, ratio, ratio >= 1 ? "ok" : "MISSED");
}

// The listener's handler on a connection that is fed straight into its ring.
struct BenchFeed {
    // Members are initialised in the order they are declared, and client uses both fd and scratch,
    // so it must stay declared after them. The socket is never connected; bytes get in through
    // Push.
    explicit BenchFeed(kvmlt::TMonitorLinkRig& rig)
        : fd(::socket(AF_INET, SOCK_STREAM, 0)),
          scratch(new unsigned char[CellClient::kRingSize]),
          client(scratch.get(), scratch.get(), "127.0.0.1", static_cast<unsigned>(fd)),
          rig(rig) {
        rig.Socket->OnNetJoin(&client);
    }
    // The handler is told of the leave while client still exists; the members are destroyed after
    // this body.
    ~BenchFeed() { rig.Socket->OnNetLeave(&client); }
    // Puts the bytes into the receive ring and runs the handler on the calling thread, so that
    // thread's CPU clock covers the parsing. The stream has to fit in the ring's free space.
    void Push(const Bytes& stream) {
        client.GetRecvBuffer()->Write(stream.data(), static_cast<int>(stream.size()));
        rig.Socket->OnNetMsg(&client, 0);
    }
    int fd;
    std::unique_ptr<unsigned char[]> scratch;
    CellClient client;
    kvmlt::TMonitorLinkRig& rig;
};

void BenchPackets(bool forward) {
    kvmlt::TMonitorLinkRig rig;
    rig.StartSocket();
    kvmon::TForwardTarget target;
    TSocketTransData trans;
    if (forward) {
        // A failed connection is reported and the run goes on, so the line printed here is the
        // sign that the forwarding figure had no target.
        if (!trans.InitSocket() || !trans.Connect("127.0.0.1", target.Port()))
            std::printf("forward: no target\n");
        rig.Socket->SetSocketTransData(&trans);
    }
    BenchFeed feed(rig);
    Bytes stream;
    int packets = 0;
    // Beds take turns and i / 201 is the sequence number, so each bed counts up without gaps: bed
    // 1 gets 0 at i = 0, 1 at i = 201 and 2 at i = 402. Pushing the stream again starts every bed
    // from 0.
    for (int i = 0; i < 8000; ++i) {
        const int bed = 1 + i % 201;
        const Bytes p = kvmlt::RealTimePacket(static_cast<std::uint8_t>(bed),
                                              static_cast<std::uint8_t>(i / 201), kvbench::RelaySubItems(i));
        stream.insert(stream.end(), p.begin(), p.end());
        ++packets;
    }
    feed.Push(stream);  // creates the 201 bed documents and rings
    const int rounds = 60;
    // The clock starts after the first push, which keeps the creation of documents and rings out
    // of the rate.
    const double cpu0 = BenchCpuMs();
    for (int r = 0; r < rounds; ++r) feed.Push(stream);
    const double ms = BenchCpuMs() - cpu0;
    long long records = 0;
    for (int bed = 1; bed <= 201; ++bed) records += rig.Doc(bed) ? rig.Doc(bed)->RingRecordCount() : 0;
    // The untimed first push also left records, hence rounds + 1: 8000 * 61 = 488,000 expected.
    std::printf("packets: %lld records reached the rings (%d expected)\n", records, packets * (rounds + 1));
    // 480,000 timed packets in 4800 ms of CPU time would be exactly 100,000 a second.
    Report(forward ? "forward: v2 packets/s, forwarding on" : "packets: v2 real-time packets/s",
           packets * rounds / (ms / 1000.0), "packets/s", 100000, true);
    if (forward) {
        // The socket holds the address of trans, which is destroyed before the rig, so it is
        // detached before trans is closed.
        rig.Socket->SetSocketTransData(nullptr);
        std::printf("forward: %zu bytes reached the target, %lld packets dropped\n", target.Received().size(),
                    trans.GetDroppedCount());
        trans.Close();
    }
}

void BenchHis() {
    TMemPool pool;
    THisQueryLinks l;
    l.Pool = &pool;
    l.WebState = [] { return 0; };  // answered at once: the queue keeps draining
    // False for every bed, so a request finds no bed data here.
    l.BedOf = [](int, std::uint8_t&, std::uint8_t&) { return false; };
    THisQueries his(std::move(l));
    // The 8 is the length of the text after it, A1234567.
    std::vector<std::uint8_t> m = {0x81, 0x75, 5, 1, 8, 'A', '1', '2', '3', '4', '5', '6', '7'};
    MemNode node{m.data(), static_cast<int32_t>(m.size()), static_cast<int32_t>(m.size()), 1, nullptr};
    const int n = 100000;
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) his.PorcessReqHISInfo(&node, 7);
    // Wall time for all calls divided by their number, in microseconds.
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    // A dropped request is not queued, so the average has to be read together with this count.
    std::printf("his: %lld of %d requests dropped on a full queue\n", his.DroppedCount(), n);
    Report("his: queueing one request", us, "us", 5, false);
}

void BenchGarbage() {
    kvmlt::TMonitorLinkRig rig;
    rig.StartSocket();
    BenchFeed feed(rig);
    // A fixed seed gives the same bytes in every run, which keeps results comparable.
    std::mt19937 random(5);
    Bytes junk(1000000);
    for (auto& b : junk) {
        b = static_cast<std::uint8_t>(random());
        if (b == 0x84) b = 0x48;  // no head anywhere
    }
    std::vector<double> times;
    for (int r = 0; r < 20; ++r) {
        const double t0 = BenchCpuMs();
        feed.Push(junk);
        times.push_back(BenchCpuMs() - t0);
        // Empties whatever the handler left in the ring, outside the timed part, so the next round
        // starts with the same state and has room for the full megabyte.
        feed.client.GetRecvBuffer()->Discard(feed.client.GetRecvBuffer()->GetDataSize());
    }
    Report("garbage: 1 MB resynchronised", BenchPercentile(times, 0.5), "ms", 20, false);
}

// Plain sockets that read and drop what the client port sends.
struct BenchSinks {
    BenchSinks(int port, int n) {
        for (int i = 0; i < n; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A socket joins the list only if it connected, so fds.size() is the number of clients
            // the server should see.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) fds.push_back(fd);
        }
        // The thread starts after the list is complete, and the list does not change while it
        // runs, so it needs no lock; stop is the one member written meanwhile and is atomic.
        reader = std::thread([this] {
            std::vector<char> buf(65536);
            // One thread serves all the sockets: MSG_DONTWAIT returns at once from an empty one,
            // and each is read until nothing is left. It spins without sleeping, but on its own
            // CPU clock.
            while (!stop)
                for (int fd : fds)
                    while (::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
                    }
        });
    }
    // The reader must have ended before the descriptors are closed, or it could read from a closed
    // one.
    ~BenchSinks() {
        stop = true;
        reader.join();
        for (int fd : fds) ::close(fd);
    }
    std::vector<int> fds;
    std::atomic<bool> stop{false};
    std::thread reader;
};

void BenchRelay() {
    kvmlt::TMonitorLinkRig rig;
    kvmlt::TNoClientHandler handler;
    TSocketServerClient clients(&rig.Pool, &handler);
    if (!clients.InitSocket()) throw std::runtime_error("bench setup failed: clients.InitSocket()");
    if (!clients.Bind("127.0.0.1", 0))
        throw std::runtime_error("bench setup failed: clients.Bind(\"127.0.0.1\", 0)");
    if (!clients.Listen(64)) throw std::runtime_error("bench setup failed: clients.Listen(64)");
    clients.StartServer(1);
    kvmlt::TClientServerBroadcast broadcast(&clients);
    rig.ClientServer = &broadcast;
    BenchSinks sinks(clients.GetPort(), 32);
    // Cycles measured before all the clients are registered would relay to fewer of them. The wait
    // is limited, and the number connected is printed with the results.
    kvmlt::WaitUntil([&] { return clients.GetClientMap().size() == sinks.fds.size(); }, 3000);
    int sample = 0;
    // Gives every bed one packet with the same sequence number and moves on to the next, so each
    // bed's sequence stays unbroken from one call to the next.
    auto feedAll = [&] {
        for (int bed = 1; bed <= 201; ++bed)
            rig.Feed(kvmlt::RealTimePacket(static_cast<std::uint8_t>(bed), static_cast<std::uint8_t>(sample),
                                           kvbench::RelaySubItems(sample)));
        ++sample;
    };
    // The packets have to come before StartRecord, which is called on each bed's document without
    // a null check. The extra relay passes run before timing starts.
    for (int i = 0; i < 6; ++i) feedAll();
    for (int i = 0; i < 8; ++i) rig.Processor->CircleSendData();
    for (int bed = 1; bed <= 201; ++bed)
        if (!rig.Doc(bed)->StartRecord()) throw std::runtime_error("bench setup failed: doc->StartRecord()");
    std::vector<double> times;
    for (int cycle = 0; cycle < 60; ++cycle) {
        feedAll();
        // Feeding and sleeping lie outside the two clock readings, so a sample holds just the
        // relay pass on this thread.
        const double t0 = BenchCpuMs();
        rig.Processor->CircleSendData();
        times.push_back(BenchCpuMs() - t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the cell sends meanwhile
    }
    std::printf("relay: %zu clients connected\n", clients.GetClientMap().size());
    Report("relay: cycle CPU, 201 beds (p50)", BenchPercentile(times, 0.5), "ms", 10, false);
    Report("relay: cycle CPU, 201 beds (max)", *std::max_element(times.begin(), times.end()), "ms", 10,
           false);
}

void BenchLatency(bool direct, int beds, int cycles) {
    // Declared before clients so that it is destroyed after them, as they use its pool.
    kvmlt::TMonitorLinkRig owner;  // the pool of the client listener
    kvmlt::TNoClientHandler handler;
    TSocketServerClient clients(&owner.Pool, &handler);
    if (!clients.InitSocket()) throw std::runtime_error("bench setup failed: clients.InitSocket()");
    if (!clients.Bind("127.0.0.1", 0))
        throw std::runtime_error("bench setup failed: clients.Bind(\"127.0.0.1\", 0)");
    if (!clients.Listen(64)) throw std::runtime_error("bench setup failed: clients.Listen(64)");
    clients.StartServer(1);
    const kvbench::TRelayLatency r = kvbench::MeasureRelayLatency(clients, direct, beds, cycles);
    char name[64];
    std::snprintf(name, sizeof name, "latency: %s path p99 (%zu)", direct ? "direct" : "ring", r.Ms.size());
    // Both figures come from the samples received; the number in the name and the line below show
    // how many that was.
    Report(name, BenchPercentile(r.Ms, 0.99), "ms", direct ? 50 : 850, false);
    std::printf("  p50 %.2f ms, max %.2f ms, %zu of %d samples received\n", BenchPercentile(r.Ms, 0.5),
                r.Ms.empty() ? 0 : *std::max_element(r.Ms.begin(), r.Ms.end()), r.Ms.size(), r.Expected);
    clients.Close();
}

// Names must match exactly. Once an argument is given, a benchmark not named is skipped, so a
// misspelt name runs nothing.
bool Wants(int argc, char** argv, const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == name) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering shows each result as soon as it is printed, even when the output goes to a
    // pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TLog::GetInstance()->SetLevel(LOG_WARN);
    if (Wants(argc, argv, "packets")) BenchPackets(false);
    if (Wants(argc, argv, "forward")) BenchPackets(true);
    if (Wants(argc, argv, "his")) BenchHis();
    if (Wants(argc, argv, "garbage")) BenchGarbage();
    if (Wants(argc, argv, "relay")) BenchRelay();
    if (Wants(argc, argv, "latency")) {
        BenchLatency(false, 201, 12);
        BenchLatency(true, 201, 40);
    }
    return 0;
}
