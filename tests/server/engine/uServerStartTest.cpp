// The server program as it starts and stops: its listeners, the single
// instance, the database proof and the stop signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>

#include "uScriptedClient.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace {

using kvsrv::TServerProgram;

// Each test runs the server as a separate process against a configuration written first, then
// judges it from outside by its exit code, its log text and whether its ports accept connections.
// The tests that need a working server create a scratch database, while the last two point the
// settings at a port where nothing listens. A test writes the configuration before it starts the
// process, and waits for a listening port or a log line before it sends SIGTERM. CountOf counts
// matches that don't overlap, so "aa" occurs twice in "aaaa"; the text searched for must not be
// empty, or the search would never advance.
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(ServerStart, OpensBothPortsServesALoginAndStopsOnSigterm) {
    kvtest::ScratchDatabase db("srvstart");
    TServerProgram server("start");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();

    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    EXPECT_TRUE(client.Login("admin", "admin"));
    client.Close();

    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.WaitExit(30000), 0);
    // Read only after the process has ended, so the lines written during shutdown are in the text.
    const std::string log = server.LogText();
    EXPECT_NE(log.find("server running"), std::string::npos) << log;
    EXPECT_NE(log.find("TServerEngine::Shutdown stopped"), std::string::npos) << log;
    EXPECT_FALSE(kvsrv::PortAccepts(server.Settings().ClientPort));
}

// The client port opens as the last step of the start: a login sent the
// moment the port takes a connection is answered, start after start.
TEST(ServerStart, ALoginAtTheFirstAcceptIsAlwaysAnswered) {
    kvtest::ScratchDatabase db("srvfirst");
    TServerProgram server("first");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    for (int round = 0; round < 8; ++round) {
        const pid_t pid = server.Start();
        ASSERT_GT(pid, 0);
        kvtest::TScriptedClient client;
        // Tries every millisecond: the first connection the kernel takes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The check on the process ends the loop early when the server dies during its start,
        // instead of using up the 30 seconds.
        while (!client.Connect(server.Settings().ClientPort) && server.Running(pid) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(client.Connected()) << "round " << round << "\n" << server.LogText();
        EXPECT_TRUE(client.Login("admin", "admin", 15000)) << "round " << round;
        client.Close();
        ASSERT_TRUE(server.Signal(SIGTERM, pid));
        // The process must be gone before the next round, since a start beside a running server
        // ends at once and would never serve the login.
        ASSERT_EQ(server.WaitExit(30000, pid), 0) << "round " << round;
    }
}

TEST(ServerStart, ASecondInstanceEndsAtOnceWithOneInfoLine) {
    kvtest::ScratchDatabase db("srvsecond");
    TServerProgram server("second");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    const pid_t first = server.Start();
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    // Counted once the first server listens, so that its own log file is already included and the
    // one extra file belongs to the second start.
    const size_t logsBefore = server.LogFiles().size();

    const pid_t second = server.Start();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(server.WaitExit(10000, second), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE(server.Running(first));
    EXPECT_TRUE(kvsrv::PortAccepts(server.Settings().ClientPort));

    // The second start wrote a log file of its own with one INFO line.
    const std::vector<std::string> logs = server.LogFiles();
    ASSERT_EQ(logs.size(), logsBefore + 1);
    const std::string own = server.ReadFile(logs.back());
    // One newline means one finished line, so any further output of the second start fails here.
    EXPECT_EQ(CountOf(own, "\n"), 1) << own;
    EXPECT_NE(own.find("INFO:CMX730T_Server another server runs"), std::string::npos) << own;

    server.Signal(SIGTERM, first);
    EXPECT_EQ(server.WaitExit(30000, first), 0);
}

TEST(ServerStart, WithoutDatabaseItTriesAsSetThenEndsWithTheDatabaseError) {
    TServerProgram server("nodb");
    kvsrv::TServerSettings s = TServerProgram::ForDatabase("kvtest_none");
    s.DbPort = static_cast<unsigned>(kvsrv::FreePort());  // nothing listens there
    s.DbStartTries = 3;
    s.DbStartPauseMs = 300;
    server.WriteConfig(s);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_GT(server.Start(), 0);
    const int code = server.WaitExit(60000);
    const auto took = std::chrono::steady_clock::now() - t0;

    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    // Three tries have two pauses between them, so the run lasts at least 2 * 300 = 600 ms.
    EXPECT_GE(took, std::chrono::milliseconds(2 * 300));
    const std::string log = server.LogText();
    EXPECT_EQ(CountOf(log, "database try "), 3) << log;
    EXPECT_NE(log.find("ERROR:TfrmServerMainBaseForm::FormCreate 数据库加载错误,请检查数据库是否正确安装！"),
              std::string::npos)
        << log;
    // No listener was opened.
    EXPECT_EQ(log.find("server running"), std::string::npos);
    EXPECT_FALSE(kvsrv::PortAccepts(s.ClientPort));
    EXPECT_FALSE(kvsrv::PortAccepts(s.MachinePort));
}

TEST(ServerStart, AStopSignalWhileWaitingForTheDatabaseEndsTheStartAtOnce) {
    TServerProgram server("nodbstop");
    kvsrv::TServerSettings s = TServerProgram::ForDatabase("kvtest_none");
    s.DbPort = static_cast<unsigned>(kvsrv::FreePort());
    s.DbStartTries = 100;
    // A hundred tries a second apart would pause for about 99 seconds, so an exit within the 10
    // seconds allowed below must come from the signal.
    s.DbStartPauseMs = 1000;
    server.WriteConfig(s);
    ASSERT_GT(server.Start(), 0);
    // Waiting for the first try puts the signal inside the retry phase, not before the server has
    // got that far.
    ASSERT_TRUE(kvsrv::WaitUntil(
        [&] { return server.LogText().find("database try 1 of 100") != std::string::npos; }, 20000));
    ASSERT_TRUE(server.Signal(SIGTERM));
    // A requested stop ends with code 0 even though no database was reached, unlike running out of
    // tries.
    EXPECT_EQ(server.WaitExit(10000), 0);
}

}  // namespace
