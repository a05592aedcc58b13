/*
 * Exercises TcpClient against a real listening socket on the loopback address, with the test
 * playing the peer through plain socket calls. Received bytes travel from the peer's send through
 * OnRun to the sink's OnReceive, which gathers them for comparison. The client needs InitSocket
 * before Connect and repeated OnRun calls after it. OnRun returns false once the connection has
 * ended, whether the peer closed it or another thread called Close.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "TcpClient.h"
#include "uFrameworkTestSupport.h"

using fwtest::WaitFor;

namespace {

struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 4);
        // The address was bound with port 0, so the kernel picked a free port, and getsockname is
        // how the test learns which one.
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
    int Accept() { return ::accept(fd, nullptr, nullptr); }
};

struct Sink : INetClientEvent {
    std::mutex mutex;
    std::string bytes;
    void OnReceive(const char* data, int length) override {
        std::lock_guard<std::mutex> guard(mutex);
        // Appends, because TCP may deliver "xyz" in more than one piece.
        bytes.append(data, static_cast<size_t>(length));
    }
    std::string Bytes() {
        std::lock_guard<std::mutex> guard(mutex);
        return bytes;
    }
};

}  // namespace

TEST(TcpClient, ConnectFailsWithoutSocketAndOnAClosedPort) {
    TcpClient client;
    EXPECT_EQ(client.Connect("127.0.0.1", 1), -1);
    EXPECT_EQ(client.SendData("x", 1), -1);
    EXPECT_FALSE(client.OnRun());

    int closedPort;
    {
        // The listener closes at the end of this block and leaves a port number on which nothing
        // listens, so the connect below is refused.
        Listener gone;
        closedPort = gone.port;
    }
    ASSERT_TRUE(client.InitSocket());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Connect("127.0.0.1", closedPort), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(TcpClient::kConnectTimeoutMs + 500));
    EXPECT_EQ(client.Connect("not an address", closedPort), -1);
    client.Close();
    EXPECT_FALSE(client.IsRun());
}

TEST(TcpClient, ReceivesSendsAndEndsWhenThePeerCloses) {
    Listener server;
    // Declared before the client, so it is destroyed after the client that was given its address.
    Sink sink;
    TcpClient client;
    client.SetNetEvent(&sink);
    client.SetSelectTimeout(false, 0, 0);
    ASSERT_TRUE(client.InitSocket());
    ASSERT_TRUE(client.InitSocket()) << "an open client starts over with a new socket";
    ASSERT_EQ(client.Connect("127.0.0.1", server.port), 0);
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);

    EXPECT_TRUE(client.OnRun()) << "nothing readable: true at once";
    EXPECT_EQ(client.SendData(nullptr, 3), -1);
    EXPECT_EQ(client.SendData("abc", 0), -1);
    EXPECT_EQ(client.SendData("abc", 3), 3);
    char buf[3];
    ASSERT_EQ(::recv(peer, buf, 3, MSG_WAITALL), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");

    ASSERT_EQ(::send(peer, "xyz", 3, 0), 3);
    ASSERT_TRUE(WaitFor([&] {
        client.OnRun();
        return sink.Bytes() == "xyz";
    }));
    ::close(peer);
    EXPECT_TRUE(WaitFor([&] { return !client.OnRun(); }));
    EXPECT_FALSE(client.IsRun());
}

TEST(TcpClient, CloseFromAnotherThreadEndsABlockingReceiveLoop) {
    Listener server;
    TcpClient client;
    client.SetSelectTimeout(true, 0, 0);
    ASSERT_TRUE(client.InitSocket());
    ASSERT_EQ(client.Connect("127.0.0.1", server.port), 0);
    const int peer = server.Accept();
    ASSERT_GE(peer, 0);

    std::atomic<bool> ended{false};
    std::thread loop([&] {
        int steps = 0;
        // The step limit tells blocking from spinning: if OnRun returned true at once, a thousand
        // steps would soon be used up and ended would be set before Close is called.
        while (client.OnRun() && ++steps < 1000) {
        }
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ended);
    client.Close();
    EXPECT_TRUE(WaitFor([&] { return ended.load(); }, 2000));
    loop.join();
    EXPECT_FALSE(client.IsRun());
    char c;
    EXPECT_EQ(::recv(peer, &c, 1, 0), 0) << "the peer sees the connection end";
    ::close(peer);

    // The client can be used again.
    ASSERT_TRUE(client.InitSocket());
    // Needs no Accept, because the kernel completes the handshake for connections that wait in the
    // listen queue.
    EXPECT_EQ(client.Connect("127.0.0.1", server.port), 0);
    client.Close();
}
