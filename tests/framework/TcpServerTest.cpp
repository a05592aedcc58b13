/*
 * Runs a TcpServer on a loopback port and talks to it through plain blocking sockets. A recording
 * subclass turns join, leave and message events into counters and per-socket strings under one
 * mutex, and the tests poll these with WaitFor because the events come from the server's own
 * threads. Tests that send to a client first wait for its join, look up its socket by join index
 * and then wait until FindClient returns it. The last test queues data on a CellClient that has no
 * server or connection behind it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "CellClient.h"
#include "CellServer.h"
#include "TcpServer.h"
#include "uFrameworkTestSupport.h"

using fwtest::WaitFor;

namespace {

// Records every event; drains the receive rings into per-socket byte strings.
class RecordingServer : public TcpServer {
public:
    // Closes here, while the overrides and the members they use still exist. Once this destructor
    // has finished, virtual calls no longer reach this class and the mutex and maps are gone.
    ~RecordingServer() override { Close(); }

    bool StartOnLoopback() {
        // The steps depend on each other, so the first failure ends the chain and Start is not
        // reached. Port 0 lets the kernel choose, and the tests ask GetPort for the result.
        if (!InitSocket() || !Bind("127.0.0.1", 0) || !Listen(64)) return false;
        Start(1);
        return true;
    }

    void OnNetJoin(CellClient* client) override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        ++joins;
        sockets.push_back(client->GetSocket());
    }
    void OnNetLeave(CellClient* client) override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        ++leaves;
        leftSockets.push_back(client->GetSocket());
    }
    // Empties the ring into a local buffer before taking the lock, so the mutex is held just for
    // the append. One message may arrive over several events, which is why the bytes are added to
    // the socket's string.
    void OnNetMsg(CellClient* client, int cellIndex) override {
        auto* ring = client->GetRecvBuffer();
        std::vector<unsigned char> buf(static_cast<size_t>(ring->GetDataSize()));
        const int n = ring->Read(buf.data(), static_cast<int>(buf.size()));
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (n > 0)
            received[client->GetSocket()].append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
    }

    int Joins() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return joins;
    }
    int Leaves() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return leaves;
    }
    // The index is the order of joining. Callers wait for enough joins first, since at() throws
    // for an index that has not joined yet.
    unsigned SocketAt(size_t i) {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return sockets.at(i);
    }
    std::string Received(unsigned socket) {
        std::lock_guard<std::mutex> guard(m_Mutex);
        // Gives an empty string for a socket that has sent nothing, because operator[] creates the
        // missing entry.
        return received[socket];
    }

private:
    std::mutex m_Mutex;
    int joins = 0;
    int leaves = 0;
    std::vector<unsigned> sockets;
    std::vector<unsigned> leftSockets;
    std::map<unsigned, std::string> received;
};

// Returns a connected blocking socket that the caller closes, or -1. The five second receive
// timeout keeps a test from hanging when expected data does not come.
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
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

}  // namespace

TEST(TcpServer, HundredClientsServedAndTheNextWaitsUntilOneLeaves) {
    RecordingServer server;
    ASSERT_TRUE(server.StartOnLoopback());
    std::vector<int> clients;
    for (int i = 0; i < TcpServer::kDefaultMaxClients; ++i) {
        clients.push_back(ConnectLoopback(server.GetPort()));
        ASSERT_GE(clients.back(), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return server.Joins() == 100; }));

    // The kernel completes the handshake; the framework leaves it in the listen queue.
    const int extra = ConnectLoopback(server.GetPort());
    ASSERT_GE(extra, 0);
    ASSERT_EQ(::send(extra, "late", 4, MSG_NOSIGNAL), 4);
    // Leaves the server time to take the extra connection wrongly; without the pause the two
    // checks below could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.Joins(), 100);
    EXPECT_EQ(server.GetClientCount(), 100);

    // Every served client can reach the server.
    ASSERT_EQ(::send(clients[42], "hello", 5, MSG_NOSIGNAL), 5);
    // The clients connected one after another, so join index 42 belongs to clients[42].
    const unsigned socket42 = server.SocketAt(42);
    EXPECT_TRUE(WaitFor([&] { return server.Received(socket42) == "hello"; }));

    ::close(clients[0]);
    EXPECT_TRUE(WaitFor([&] { return server.Joins() == 101; }));
    EXPECT_EQ(server.Leaves(), 1);
    // The freed socket number may be used again for the late client. That does not disturb the
    // check below, because clients[0] sent nothing and its string is still empty.
    const unsigned lateSocket = server.SocketAt(100);
    EXPECT_TRUE(WaitFor([&] { return server.Received(lateSocket) == "late"; }));

    // With clients[0] already gone, these 99 and the extra one bring the leaves to 101.
    for (size_t i = 1; i < clients.size(); ++i) ::close(clients[i]);
    ::close(extra);
    EXPECT_TRUE(WaitFor([&] { return server.Leaves() == 101; }));
}

TEST(TcpServer, PeerCloseRaisesOneLeaveAndLaterSendsAreRefused) {
    RecordingServer server;
    ASSERT_TRUE(server.StartOnLoopback());
    const int fd = ConnectLoopback(server.GetPort());
    ASSERT_TRUE(WaitFor([&] { return server.Joins() == 1; }));
    const unsigned socket = server.SocketAt(0);
    // Joined connections are served from the cell's next pass on.
    ASSERT_TRUE(WaitFor([&] { return server.FindClient(socket) != nullptr; }));

    EXPECT_EQ(server.SendToClient(socket, "ping", 4), 4);
    char buf[8] = {};
    ASSERT_TRUE(WaitFor([&] {
        // MSG_PEEK leaves the bytes in the socket, so each retry counts from the start until all
        // four are there. MSG_DONTWAIT makes an early try return -1 instead of blocking inside the
        // poll.
        const ssize_t n = ::recv(fd, buf, 4, MSG_PEEK | MSG_DONTWAIT);
        return n == 4;
    }));
    EXPECT_EQ(std::string(buf, 4), "ping");

    ::close(fd);
    ASSERT_TRUE(WaitFor([&] { return server.Leaves() == 1; }));
    // A second leave event for the same close would have to show up within this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.Leaves(), 1);
    EXPECT_EQ(server.SendToClient(socket, "late", 4), CellServer::kNoClient);
    EXPECT_EQ(server.FindClient(socket), nullptr);
    // Nobody is connected any more, so these two calls just have to return.
    server.SendToAll("all", 3);
    server.SendToFirst("first", 5);
    EXPECT_EQ(server.SendToClient(0xFFFFFFF0u, "x", 1), CellServer::kNoClient);
}

TEST(TcpServer, FourMiBInPiecesReachASlowReaderCompleteAndInOrder) {
    RecordingServer server;
    ASSERT_TRUE(server.StartOnLoopback());
    const int fd = ConnectLoopback(server.GetPort());
    ASSERT_TRUE(WaitFor([&] { return server.Joins() == 1; }));
    const unsigned socket = server.SocketAt(0);
    // Joined connections are served from the cell's next pass on.
    ASSERT_TRUE(WaitFor([&] { return server.FindClient(socket) != nullptr; }));

    constexpr size_t kTotal = 4u << 20;
    std::vector<unsigned char> data(kTotal);
    // The low byte of i * 131 repeats every 256 bytes, and the shifted term changes it every 2048:
    // byte 0 is 0 and byte 2048 is 1. The whole pattern repeats only after 512 KiB, so a lost or
    // swapped block shows up in the final comparison.
    for (size_t i = 0; i < kTotal; ++i) data[i] = static_cast<unsigned char>((i * 131u) ^ (i >> 11));
    const int pieces[] = {1 << 20, 1, 65536, 1 << 20, 300000, 7, 1 << 19};

    std::atomic<bool> producerOk{true};
    std::thread producer([&] {
        size_t offset = 0;
        size_t k = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (offset < kTotal && std::chrono::steady_clock::now() < end) {
            // The seven sizes add up to 2986984 bytes, so the list starts over. After 1 MiB, 1 and
            // 65536 more, 93207 bytes are left, and the next 1 MiB piece is cut to that, which
            // makes eleven pieces.
            const int piece =
                static_cast<int>(std::min<size_t>(static_cast<size_t>(pieces[k % 7]), kTotal - offset));
            // A piece is queued whole or refused whole. After -1 neither offset nor k moves, so
            // the same piece is offered again; a partial count would break the byte order and ends
            // the producer as a failure.
            const int n = server.SendToClient(socket, data.data() + offset, piece);
            if (n == -1) {  // ring full: retry when the cell has sent some of it
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (n != piece) {
                producerOk = false;
                return;
            }
            offset += static_cast<size_t>(piece);
            ++k;
        }
        producerOk = offset == kTotal;
    });

    // A slow reader: the server's socket fills and sends come back short.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<unsigned char> got;
    got.reserve(kTotal);
    std::vector<unsigned char> buf(16384);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < kTotal && std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got.insert(got.end(), buf.begin(), buf.begin() + n);
        // True when this read reached or crossed a multiple of 256 KiB: going from 262000 to
        // 263000 bytes leaves a remainder of 856, which is below the 1000 just read. That gives 16
        // pauses over the 4 MiB.
        if (got.size() % (256 * 1024) < static_cast<size_t>(n))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Joined before the ASSERT below, which may return from the test; destroying a thread that is
    // still joinable would terminate the program.
    producer.join();
    EXPECT_TRUE(producerOk);
    ASSERT_EQ(got.size(), kTotal);
    EXPECT_TRUE(got == data);
    ::close(fd);
}

TEST(TcpServer, BroadcastToAClientThatNeverReadsReportsTheRefusal) {
    RecordingServer server;
    ASSERT_TRUE(server.StartOnLoopback());
    const int reader = ConnectLoopback(server.GetPort());
    const int stuck = ConnectLoopback(server.GetPort());
    ASSERT_TRUE(WaitFor([&] { return server.Joins() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return server.FindClient(server.SocketAt(1)) != nullptr; }));

    // The stuck peer reads nothing: once the kernel's buffers and its send ring
    // are full, a broadcast is refused for it and the caller is told so. The
    // reader takes each broadcast whole before the next, so its ring never fills
    // however late the cell's thread gets to run.
    std::vector<unsigned char> block(256 * 1024, 0x5A);
    std::vector<unsigned char> buf(1 << 20);
    int refused = 0;
    size_t sent = 0;
    size_t got = 0;
    // Stops at the first refusal. The limit of 400 blocks, 100 MiB in all, ends the loop if no
    // refusal ever comes.
    for (int i = 0; i < 400 && refused == 0; ++i) {
        refused = server.SendToAll(block.data(), static_cast<int>(block.size()));
        sent += block.size();
        while (got < sent) {
            const ssize_t n = ::recv(reader, buf.data(), buf.size(), 0);  // bounded by SO_RCVTIMEO
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ASSERT_EQ(got, sent) << "the reading peer got every broadcast";
    }
    // SendToAll returns how many clients refused the block, which here is the stuck one alone.
    EXPECT_EQ(refused, 1);
    ::close(reader);
    ::close(stuck);
}

TEST(CellClient, SendDataQueuesWholeMessagesOnly) {
    // No connection sends anything from this client, so whatever SendData accepts stays pending
    // and can be counted.
    CellClient client(nullptr, nullptr, "127.0.0.1", 0xFFFFFFFFu);
    std::vector<unsigned char> big(CellClient::kRingSize, 7);
    struct Case {
        const char* name;
        const void* data;
        int length;
        int expect;
        int pendingAfter;
    };
    // The rows run in order on one client and build on each other. With 10 bytes pending,
    // kRingSize - 9 is one byte too many and is refused with -1, while kRingSize - 10 fills the
    // ring exactly. Unusable arguments give 0 instead of -1.
    const Case cases[] = {
        {"null pointer", nullptr, 10, 0, 0},
        {"zero length", big.data(), 0, 0, 0},
        {"negative length", big.data(), -5, 0, 0},
        {"ten bytes", big.data(), 10, 10, 10},
        {"more than the free space", big.data(), CellClient::kRingSize - 9, -1, 10},
        {"exactly the free space", big.data(), CellClient::kRingSize - 10, CellClient::kRingSize - 10,
         CellClient::kRingSize},
        {"one more byte", big.data(), 1, -1, CellClient::kRingSize},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client.SendData(c.data, c.length), c.expect) << c.name;
        EXPECT_EQ(client.GetSendPending(), c.pendingAfter) << c.name;
    }
}
