// The dispatcher without a database: the login gate, the heartbeat, the
// catalogue's silent commands, handlers registered by other groups, and the
// web pollers that end before the processor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "CellClient.h"
#include "uClientSessions.h"
#include "uDataProcessorClient.h"
#include "uMemPool.h"
#include "uScriptedClient.h"
#include "uSocketServerClient.h"
#include "uWaitUntil.h"

namespace {

TEST(DataProcessorClient, GateHeartbeatAndRegisteredHandlers) {
    TMemPool pool;
    TClientSessions sessions;
    TDataProcessorClientOptions o;
    o.Pool = &pool;
    o.Sessions = &sessions;
    TDataProcessorClient proc(o);
    std::atomic<int> bedCommands{0};
    CellClient* seen = nullptr;
    // A later group's handler, registered the way those groups do it.
    proc.Commands().Register(3, 5, [&](CellClient* c, MemNode*) {
        seen = c;
        ++bedCommands;
    });
    TSocketServerClient server(&pool, &proc);
    proc.SetSocketServerClient(&server);
    ASSERT_TRUE(server.InitSocket() && server.Bind("127.0.0.1", 0) && server.Listen(64));
    server.StartServer(1);

    kvtest::TScriptedClient c;
    ASSERT_TRUE(c.Connect(server.GetPort()));
    // Before login: the heartbeat is echoed, everything else is dropped.
    ASSERT_TRUE(c.Send({2, 19}));
    auto echo = c.WaitForPrefix({2, 19}, 2000);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->Bytes, (kvtest::TBytes{2, 19}));
    ASSERT_TRUE(c.Send({2, 3, 5, 1, 1, 0}));
    ASSERT_TRUE(c.Send({2, 19, 7}));
    ASSERT_TRUE(c.WaitForPrefix({2, 19, 7}, 2000));
    // The heartbeat is answered on the cell thread, the request by a worker.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return proc.DroppedBeforeLogin() == 1; }, 10000));
    EXPECT_EQ(bedCommands.load(), 0);

    // Logged in (as the login handler marks it): routed; silent commands stay silent.
    auto map = server.GetClientMap();
    ASSERT_EQ(map.size(), 1u);
    sessions.SetLoggedIn(map.begin()->first, "admin", "1", {});
    for (const kvtest::TBytes& m : std::vector<kvtest::TBytes>{{2, 3, 5, 1, 1, 0},
                                                               {2, 21},
                                                               {2},
                                                               {1, 1, 2},
                                                               {2, 11, 1},
                                                               {2, 1, 5},
                                                               {2, 18, 3},
                                                               {2, 20, 1},
                                                               {7, 1}})
        ASSERT_TRUE(c.Send(m));
    ASSERT_TRUE(c.Send({2, 19, 8}));
    ASSERT_TRUE(c.WaitForPrefix({2, 19, 8}, 2000));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return bedCommands.load() == 1; }, 10000));
    EXPECT_EQ(seen, map.begin()->first);
    EXPECT_TRUE(c.Collect(50).empty());

    // A new connection starts logged out.
    c.Close();
    kvtest::TScriptedClient d;
    ASSERT_TRUE(d.Connect(server.GetPort()));
    ASSERT_TRUE(d.Send({2, 3, 5, 1, 1, 0}));
    ASSERT_TRUE(d.Send({2, 19}));
    ASSERT_TRUE(d.WaitForPrefix({2, 19}, 2000));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return proc.DroppedBeforeLogin() == 2; }, 10000));
    EXPECT_EQ(bedCommands.load(), 1);
}

// A request is judged by its own connection's session only: one still waiting
// when its connection left is not carried out (nor counted as before login), and
// a new connection that gets the address of one that was logged in starts out.
TEST(DataProcessorClient, RequestsOfALeftConnectionAreNotJudgedByAnySession) {
    TMemPool pool;
    TClientSessions sessions;
    TDataProcessorClientOptions o;
    o.Pool = &pool;
    o.Sessions = &sessions;
    o.RequestWorkers = 0;  // carried out at once: the order below is the order they are judged in
    TDataProcessorClient proc(o);
    int bedCommands = 0;
    proc.Commands().Register(3, 5, [&](CellClient*, MemNode*) { ++bedCommands; });
    CellClient client(nullptr, nullptr, "127.0.0.1", 0xFFFFFFFFu);
    auto bedCommand = [&] {
        TMemNodeHandle m = TakeMemNode(&pool, 6);
        ASSERT_TRUE(m);
        const unsigned char bytes[] = {2, 3, 5, 1, 1, 0};
        std::memcpy(m->buffer, bytes, sizeof bytes);
        m->use_size = sizeof bytes;
        proc.DoClientDataProcess(&client, m.Get());
    };

    proc.OnClientJoin(&client);
    bedCommand();
    EXPECT_EQ(proc.DroppedBeforeLogin(), 1);
    sessions.SetLoggedIn(&client, "admin", "1", {});
    bedCommand();
    EXPECT_EQ(bedCommands, 1);

    proc.OnClientLeave(&client);
    sessions.SetLoggedIn(&client, "admin", "1", {});  // a login answered late opens nothing
    bedCommand();
    EXPECT_EQ(bedCommands, 1);
    EXPECT_EQ(proc.DroppedBeforeLogin(), 1);

    // The same address for the next connection.
    proc.OnClientJoin(&client);
    EXPECT_FALSE(sessions.IsLoggedIn(&client));
    bedCommand();
    EXPECT_EQ(bedCommands, 1);
    EXPECT_EQ(proc.DroppedBeforeLogin(), 2);
    proc.OnClientLeave(&client);
}

TEST(DataProcessorClient, WebPollersAreJoinedBeforeTheProcessorGoes) {
    TDataProcessorClientOptions o;
    auto proc = std::make_unique<TDataProcessorClient>(o);
    std::atomic<bool> started{false}, finished{false};
    std::atomic<int> runs{0};
    TDataProcessorClient* raw = proc.get();
    proc->StartWebPollers(
        false, [] {},
        [&, raw] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            (void)raw->CreationTime();  // touches the processor
            ++runs;
            finished = true;
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(started.load());
    proc.reset();
    EXPECT_TRUE(finished.load()) << "the run in progress ended before the processor";
    const int after = runs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(runs.load(), after);
}

}  // namespace
