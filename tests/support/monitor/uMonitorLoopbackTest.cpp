/*
 * Runs the monitor test tools against real sockets on the loopback interface: the connection
 * class, the demo generator inside this process and the scripted program as a child. Tests that
 * exchange data start a small listener first, hand its port to the sender and look at what was
 * recorded. The listener reads on its own thread, so the tests work on copies taken under its
 * lock. Demo traffic is decoded here without the packet builders, so that a mistake in those
 * cannot hide itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "uDemoMonitor.h"
#include "uMonitorConnection.h"

extern char** environ;

using namespace kvmon;
using namespace std::chrono_literals;

namespace {

// Stands in for the server's monitor port: accepts one controller, records
// every read and can answer.
class TinyMonitorListener {
public:
    TinyMonitorListener() {
        m_Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 from the zeroed address lets the kernel choose a free port, so parallel runs do
        // not collide; getsockname reads the choice back.
        bind(m_Listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(m_Listen, 4);
        socklen_t len = sizeof(addr);
        getsockname(m_Listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_Port = ntohs(addr.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    // Joins before closing, because Serve polls and reads these descriptors until it sees m_Stop,
    // after about one 50 ms poll.
    ~TinyMonitorListener() {
        m_Stop = true;
        m_Thread.join();
        if (m_Peer >= 0) close(m_Peer);
        close(m_Listen);
    }
    int Port() const { return m_Port; }
    Bytes Bytes_() const {
        std::lock_guard lock(m_Mutex);
        return m_Bytes;
    }
    bool WaitFor(size_t count, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Bytes_().size() >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return Bytes_().size() >= count;
    }
    // Allows up to 2 s (200 x 10 ms) for the accept, since a connect can succeed before Serve has
    // called accept4. MSG_NOSIGNAL makes a vanished peer a failed send instead of a SIGPIPE; a
    // partial send also counts as failure.
    bool Answer(const Bytes& bytes) {
        for (int i = 0; i < 200 && m_Peer < 0; ++i) std::this_thread::sleep_for(10ms);
        return m_Peer >= 0 &&
               send(m_Peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

private:
    void Serve() {
        uint8_t buffer[65536];
        while (!m_Stop) {
            // Watches the peer once there is one, else the listening socket, so one controller is
            // served at a time and a second waits in the backlog. The 50 ms limit lets the loop
            // notice m_Stop.
            pollfd p{m_Peer >= 0 ? m_Peer.load() : m_Listen, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            if (m_Peer < 0) {
                m_Peer = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            const ssize_t n = recv(m_Peer, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                close(m_Peer);
                m_Peer = -1;  // the next controller may connect
                continue;
            }
            std::lock_guard lock(m_Mutex);
            m_Bytes.insert(m_Bytes.end(), buffer, buffer + n);
        }
    }

    int m_Listen = -1;
    // -1 while no controller is connected; atomic because Serve sets it and Answer reads it from
    // the test thread.
    std::atomic<int> m_Peer{-1};
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    Bytes m_Bytes;
};

// -1 in status or fhr means that the record carried no such sub-item.
struct DemoRecordSeen {
    int machine = 0;
    int packetIndex = 0;
    int status = -1;
    int fhr = -1;
};

// Reads the demo stream by the wire layout alone; fails the test on any
// byte that does not fit it.
std::vector<DemoRecordSeen> ReadDemoStream(const Bytes& stream) {
    std::vector<DemoRecordSeen> seen;
    size_t pos = 0;
    while (pos < stream.size()) {
        // The length byte holds the length minus one, so 0x17 stands for 24 bytes, and even 0
        // moves the loop on.
        const size_t length = stream[pos] + 1u;
        if (pos + length > stream.size()) break;  // the last packet may be cut by the stop
        const uint8_t* p = stream.data() + pos;
        EXPECT_EQ(p[1], 0xFE);
        EXPECT_EQ(p[3], 0x84);
        EXPECT_EQ(p[4], 0xFE);
        EXPECT_EQ(p[6], 0x01);
        EXPECT_EQ(p[8], 0x00);
        const uint8_t* m = p + 10;
        const size_t messageLength = length - 10;
        EXPECT_EQ(m[0], 0x81);
        EXPECT_EQ(m[1], 0x11);
        EXPECT_EQ(m[2], 1);
        // A single item fills the message: 81 11 01, two length bytes, low one first, and then the
        // item, hence the 5 checked below.
        const size_t itemLength = m[3] | m[4] << 8;
        EXPECT_EQ(itemLength + 5, messageLength);
        const uint8_t* item = m + 5;
        EXPECT_EQ(item[0], p[5]);  // bed number = machine id
        DemoRecordSeen r{p[5], p[7], -1, -1};
        // Skips the bed and the sub-item count. With 15 01 01 and 11 01 8C as sub-items, at goes
        // 2, 5, 8 and the closing byte makes itemLength 9.
        size_t at = 2;
        for (int i = 0; i < item[1]; ++i) {
            const uint8_t tag = item[at];
            size_t len = item[at + 1];
            size_t head = 2;
            if (tag >= 0x80) {
                len |= size_t{item[at + 2]} << 8;
                head = 3;
            }
            if (tag == 0x15) r.status = item[at + head];
            if (tag == 0x11) r.fhr = item[at + head];
            at += head + len;
            EXPECT_LT(at, itemLength);
        }
        EXPECT_EQ(at + 1, itemLength);  // one closing byte after the sub-items
        seen.push_back(r);
        pos += length;
    }
    return seen;
}

}  // namespace

TEST(MonitorLoopback, ConnectionSendsChunksAndRecordsAnswers) {
    TinyMonitorListener listener;
    TMonitorConnection connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1", listener.Port()));

    // 17 bytes of short packet and 10 of status packet make 27, sent as 4, 16 and 7 bytes: both
    // cuts fall inside a packet head.
    const Bytes stream = Merge({BuildShortPacketV1(3, 1, ShortRecordV1{}), BuildNetStatusPacket(3, 1, 2)});
    ASSERT_TRUE(connection.SendChunks(SplitAt(stream, {4, 20}), 20ms));
    ASSERT_TRUE(listener.WaitFor(stream.size(), 3000ms));
    EXPECT_EQ(listener.Bytes_(), stream);

    const Bytes announce = {0x06, 0xFD, 0xFE, 0x84, 0xFD, 0xFE, 0x1A};
    ASSERT_TRUE(listener.Answer(announce));
    ASSERT_TRUE(connection.WaitForBytes(announce.size(), 3000ms));
    EXPECT_EQ(connection.Received(), announce);
    EXPECT_EQ(connection.TakeReceived(), announce);
    EXPECT_TRUE(connection.Received().empty());

    connection.Close();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(connection.Send(stream));
}

TEST(MonitorLoopback, ConnectToClosedPortFails) {
    int port = 0;
    {
        TinyMonitorListener gone;
        port = gone.Port();
    }
    TMonitorConnection connection;
    EXPECT_FALSE(connection.Connect("127.0.0.1", port, 500ms));
}

TEST(MonitorLoopback, DemoStreamIsWellFramedForThreeBeds) {
    TinyMonitorListener listener;
    DemoOptions options;
    options.port = listener.Port();
    options.beds = 3;
    options.bedBase = 4;
    TDemoMonitor demo(options);
    std::atomic<bool> stop{false};
    std::thread runner([&] { demo.Run(stop, nullptr); });
    std::this_thread::sleep_for(3000ms);
    stop = true;
    runner.join();

    const auto seen = ReadDemoStream(listener.Bytes_());
    std::map<int, std::vector<DemoRecordSeen>> byBed;
    for (const auto& r : seen) byBed[r.machine].push_back(r);
    ASSERT_EQ(byBed.size(), 3u);
    for (int bed = 4; bed <= 6; ++bed) {
        // A bed that never sent gets an empty list here and fails the lower bound. 3000 ms at 800
        // ms a record is 3.75, so 3 to 5 leaves room for timing.
        const auto& records = byBed[bed];
        EXPECT_GE(records.size(), 3u) << bed;  // one every 800 ms
        EXPECT_LE(records.size(), 5u) << bed;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].packetIndex, static_cast<int>(i));
            EXPECT_EQ(records[i].status, 1);
            EXPECT_GE(records[i].fhr, 60);
            EXPECT_LE(records[i].fhr, 210);
        }
    }
}

TEST(MonitorLoopback, DemoRejectsBedsOutsideTheNetwork) {
    DemoOptions options;
    options.bedBase = 200;
    options.beds = 3;
    EXPECT_THROW(TDemoMonitor{options}, std::invalid_argument);
}

namespace {

int RunScriptedMonitor(const std::vector<std::string>& args, pid_t* pid, bool quiet = false) {
    // posix_spawn wants writable char pointers ending in a null one; program and copy own the text
    // and must outlive the call.
    std::vector<char*> argv;
    std::string program = KV_SCRIPTED_MONITOR_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    const int rc = posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Exit code of the child within the limit, -1 when it is still running.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        // WNOHANG gives 0 while the child runs. Death by a signal is reported as 128, apart from
        // the codes 0 and 2 that the tests expect. After any result but -1 from here the child is
        // reaped, so its id must not be signalled again.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

}  // namespace

TEST(MonitorLoopback, ProgramSendsDemoUntilTermThenExitsCleanly) {
    TinyMonitorListener listener;
    pid_t pid = 0;
    ASSERT_EQ(RunScriptedMonitor({"--host", "127.0.0.1", "--port", std::to_string(listener.Port()), "--beds",
                                  "2", "--bed-base", "7", "--demo"},
                                 &pid),
              0);
    // Kept rather than asserted at once: a failed ASSERT would leave the test with the child still
    // running.
    const bool sent = listener.WaitFor(2 * 50, 5000ms);
    kill(pid, SIGTERM);
    const int code = WaitExit(pid, 5000ms);
    if (code == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(code, 0);
    const auto seen = ReadDemoStream(listener.Bytes_());
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].machine, 7);
    EXPECT_EQ(seen[1].machine, 8);
}

TEST(MonitorLoopback, ProgramExplainsItsOptions) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"--beds", "x", "--demo"}, {}}) {
        pid_t pid = 0;
        ASSERT_EQ(RunScriptedMonitor(args, &pid, true), 0);
        const int code = WaitExit(pid, 5000ms);
        // Only --help has one argument and must exit with 0; a bad bed count and an empty command
        // line must exit with 2.
        EXPECT_EQ(code, args.size() == 1 ? 0 : 2);
    }
}
