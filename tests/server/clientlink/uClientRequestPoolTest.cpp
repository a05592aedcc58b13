// The request workers behind the client link, against real sockets: each
// connection's replies in the order of its requests, a slow request that
// holds back no other connection and no heartbeat, deferred work, and the
// connections that overrun their queue or do not read their replies.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "CellClient.h"
#include "uDataProcessorClient.h"
#include "uLog.h"
#include "uLogCapture.h"
#include "uMemPool.h"
#include "uScriptedClient.h"
#include "uSocketServerClient.h"
#include "uWaitUntil.h"

namespace {

using kvtest::TBytes;
using kvtest::TScriptedClient;

// The data module's place: [2, 4, n] is answered with its own bytes; n = 0
// waits for the test to open the gate, n = 1 defers its reply by 150 ms,
// n = 2 answers with 500,000 bytes.
class TGatedReceiver : public IClientDataReceiver {
public:
    void ReceiveClientData(CellClient* client, MemNode* m) override {
        const TBytes request(m->buffer, m->buffer + m->use_size);
        ++Started;
        if (request.size() >= 3 && request[2] == 0) {
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Opened.wait_for(lock, std::chrono::seconds(20), [&] { return m_Open; });
        }
        if (request.size() >= 3 && request[2] == 1 &&
            TClientRequestPool::DeferCurrent(150, [this, client, request] { Reply(client, request, 0); }))
            return;
        Reply(client, request, request.size() >= 3 && request[2] == 2 ? 500000 : 0);
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Open = true;
        }
        m_Opened.notify_all();
    }
    TSocketServerClient* Server = nullptr;
    TMemPool* Pool = nullptr;
    std::atomic<int> Started{0};

private:
    void Reply(CellClient* client, const TBytes& request, int size) {
        TMemNodeHandle node = TakeMemNode(Pool, size > 0 ? size : static_cast<int>(request.size()));
        std::memcpy(node->buffer, request.data(), request.size());
        Server->SendPacketToClient(client, node.Get());
    }
    std::mutex m_Lock;
    std::condition_variable m_Opened;
    bool m_Open = false;
};

class ClientRequestPoolTest : public ::testing::Test {
protected:
    void Start(int queueLimit) {
        Receiver.Pool = &Pool;
        TDataProcessorClientOptions o;
        o.Pool = &Pool;
        o.DataModule = &Receiver;
        o.RequestQueueLimit = queueLimit;
        Processor = std::make_unique<TDataProcessorClient>(o);
        Server = std::make_unique<TSocketServerClient>(&Pool, Processor.get());
        Processor->SetSocketServerClient(Server.get());
        Receiver.Server = Server.get();
        ASSERT_TRUE(Server->InitSocket() && Server->Bind("127.0.0.1", 0) && Server->Listen(64));
        Server->StartServer(1);
    }
    void TearDown() override {
        Receiver.Open();
        Server.reset();
        Processor.reset();
    }
    static double EchoMs(TScriptedClient& c, std::uint8_t tag) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!c.Send({2, 19, tag})) return 1e9;
        auto r = c.WaitForPrefix({2, 19, tag}, 5000);
        return r ? std::chrono::duration<double, std::milli>(r->Arrived - t0).count() : 1e9;
    }

    TMemPool Pool;
    TGatedReceiver Receiver;
    std::unique_ptr<TDataProcessorClient> Processor;
    std::unique_ptr<TSocketServerClient> Server;
};

TEST_F(ClientRequestPoolTest, RepliesKeepTheirOrderAndASlowRequestHoldsBackNoOtherClient) {
    Start(256);
    TScriptedClient a, b;
    ASSERT_TRUE(a.Connect(Server->GetPort()) && b.Connect(Server->GetPort()));
    // a's first request hangs in the data module; twenty more wait behind it.
    ASSERT_TRUE(a.Send({2, 4, 0, 0}));
    for (std::uint8_t i = 1; i <= 20; ++i) ASSERT_TRUE(a.Send({2, 4, 3, i}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Receiver.Started.load() >= 1; }, 10000));

    // Meanwhile the other client is answered, and both heartbeats come back.
    ASSERT_TRUE(b.Send({2, 4, 3, 99}));
    EXPECT_TRUE(b.WaitForPrefix({2, 4, 3, 99}, 5000));
    EXPECT_LT(EchoMs(b, 1), 1000.0);
    EXPECT_LT(EchoMs(a, 2), 1000.0) << "the heartbeat never waits behind the connection's requests";
    EXPECT_EQ(Receiver.Started.load(), 2) << "a's later requests wait for its first";

    Receiver.Open();
    std::vector<std::uint8_t> order;
    for (int i = 0; i <= 20; ++i) {
        auto r = a.WaitFor([](const TBytes& m) { return m.size() >= 4 && m[1] == 4; }, 10000);
        ASSERT_TRUE(r);
        order.push_back(r->Bytes[3]);
    }
    std::vector<std::uint8_t> expected{0};
    for (std::uint8_t i = 1; i <= 20; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST_F(ClientRequestPoolTest, DeferredWorkKeepsTheConnectionsOrderAndHoldsNoThread) {
    Start(256);
    Receiver.Open();
    TScriptedClient a, b;
    ASSERT_TRUE(a.Connect(Server->GetPort()) && b.Connect(Server->GetPort()));
    ASSERT_TRUE(a.Send({2, 4, 1, 1}));  // answered 150 ms later
    ASSERT_TRUE(a.Send({2, 4, 3, 2}));
    // Far more deferred requests than workers: none of them holds a thread.
    std::vector<std::unique_ptr<TScriptedClient>> others;
    for (int i = 0; i < 12; ++i) {
        others.push_back(std::make_unique<TScriptedClient>());
        ASSERT_TRUE(others.back()->Connect(Server->GetPort()));
        ASSERT_TRUE(others.back()->Send({2, 4, 1, static_cast<std::uint8_t>(10 + i)}));
    }
    ASSERT_TRUE(b.Send({2, 4, 3, 3}));
    auto quick = b.WaitForPrefix({2, 4, 3, 3}, 5000);
    ASSERT_TRUE(quick);
    auto first = a.WaitFor([](const TBytes& m) { return m.size() >= 4 && m[1] == 4; }, 5000);
    auto second = a.WaitFor([](const TBytes& m) { return m.size() >= 4 && m[1] == 4; }, 5000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Bytes[3], 1);
    EXPECT_EQ(second->Bytes[3], 2);
    EXPECT_LT(quick->Arrived, first->Arrived) << "b did not wait for a's deferred reply";
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(others[static_cast<size_t>(i)]->WaitForPrefix({2, 4, 1}, 5000));
}

// Many connections defer at once: several idle workers wait for the same
// due time, and the one that wakes first takes that timer out.
TEST_F(ClientRequestPoolTest, ManyClientsDeferringAtOnceAreEachAnsweredInOrder) {
    Start(256);
    Receiver.Open();
    constexpr int kClients = 24;
    constexpr int kRequests = 8;
    std::vector<std::unique_ptr<TScriptedClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TScriptedClient>());
        ASSERT_TRUE(clients.back()->Connect(Server->GetPort()));
    }
    // Deferred and plain requests mixed, all sent before the first reply is due.
    for (auto& c : clients)
        for (std::uint8_t k = 0; k < kRequests; ++k)
            ASSERT_TRUE(c->Send({2, 4, static_cast<std::uint8_t>(k % 3 == 2 ? 3 : 1), k}));
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        std::vector<std::uint8_t> order;
        for (int k = 0; k < kRequests; ++k) {
            auto r = clients[static_cast<size_t>(i)]->WaitFor(
                [](const TBytes& m) { return m.size() >= 4 && m[1] == 4; }, 20000);
            ASSERT_TRUE(r);
            order.push_back(r->Bytes[3]);
        }
        std::vector<std::uint8_t> expected;
        for (std::uint8_t k = 0; k < kRequests; ++k) expected.push_back(k);
        EXPECT_EQ(order, expected);
    }
}

TEST_F(ClientRequestPoolTest, AConnectionThatOverrunsItsQueueIsClosedWithItsAddressInTheLog) {
    Start(8);
    TScriptedClient a, b;
    ASSERT_TRUE(a.Connect(Server->GetPort()) && b.Connect(Server->GetPort()));
    ASSERT_TRUE(a.Send({2, 4, 0, 0}));  // hangs: the rest piles up
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Receiver.Started.load() >= 1; }, 10000));
    for (std::uint8_t i = 1; i <= 30; ++i) a.Send({2, 4, 3, i});
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Server->GetClientMap().size() == 1; }, 10000));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            return kvtest::CapturedLogText().find("127.0.0.1 keeps 8 requests waiting: connection closed") !=
                   std::string::npos;
        },
        10000));
    // The other client is still served, also while a's request still hangs.
    EXPECT_LT(EchoMs(b, 5), 1000.0);
    ASSERT_TRUE(b.Send({2, 4, 3, 7}));
    Receiver.Open();  // a's running request ends on a connection that has gone
    EXPECT_TRUE(b.WaitForPrefix({2, 4, 3, 7}, 5000));
}

TEST_F(ClientRequestPoolTest, AClientThatNeverReadsIsClosedAndTheOthersKeepTheirHeartbeat) {
    Start(256);
    Receiver.Open();
    TScriptedClient idle, b;
    ASSERT_TRUE(idle.Connect(Server->GetPort()) && b.Connect(Server->GetPort()));
    // 60 replies of 500,000 bytes: far beyond its send ring and the socket's buffers.
    for (int i = 0; i < 60 && idle.Send({2, 4, 2, static_cast<std::uint8_t>(i)}); ++i) {
    }
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Server->GetClientMap().size() == 1; }, 20000));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::CapturedLogText().find("send ring of 127.0.0.1 full") != std::string::npos; },
        10000));
    double worst = 0;
    for (std::uint8_t i = 0; i < 20; ++i) worst = std::max(worst, EchoMs(b, i));
    EXPECT_LT(worst, 200.0);
}

}  // namespace
