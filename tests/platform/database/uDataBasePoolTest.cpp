// The connection pool against the private MariaDB: connections in turn,
// growth, no connection held by two threads, failures that free their
// connection, and a database that goes away and comes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "uDataBasePool.h"
#include "uDbTestSettings.h"
#include "uIniFile.h"
#include "uPrivateDbServer.h"
#include "uTestDatabase.h"

namespace fs = std::filesystem;

namespace {

TDbSettings PoolTestSettings(const std::string& database) {
    return DbTestSettings(database);
}

// Asks the server which connection this is, so that two handles can be told to share one. It
// returns a value, so EXPECT is used where ASSERT would not compile; -1 stands for no row.
int64_t ConnectionIdOf(TDbConnection* conn) {
    TDbRows rows;
    EXPECT_TRUE(conn->Query("SELECT CONNECTION_ID()", rows));
    return rows.RowCount() ? rows.Rows[0][0].AsInteger() : -1;
}

class DataBasePoolTest : public ::testing::Test {
protected:
    // One database for all tests of the suite, so a table made by one test is still there for the
    // next.
    static void SetUpTestSuite() { s_Db = new kvtest::ScratchDatabase("dbpool", false); }
    static void TearDownTestSuite() {
        delete s_Db;
        s_Db = nullptr;
    }
    static kvtest::ScratchDatabase* s_Db;
};
kvtest::ScratchDatabase* DataBasePoolTest::s_Db = nullptr;

TEST_F(DataBasePoolTest, OpensFiveOnFirstUseAndHandsThemOutInTurn) {
    TDataBasePool pool(PoolTestSettings(s_Db->Name()));
    EXPECT_EQ(pool.Count(), 0) << "nothing opened before the first use";
    std::vector<int64_t> ids;
    // Each handle goes back at the end of its round, so only one connection is in use at a time:
    // the pool has no reason to grow, yet the turn moves on with every use.
    for (int i = 0; i < 6; ++i) {
        TPooledConnection c(pool);
        ASSERT_TRUE(c);
        ids.push_back(ConnectionIdOf(c.Get()));
    }
    EXPECT_EQ(pool.Count(), 5);
    // Opened in list order, so the server numbered them in that order: the
    // first call gives the second, then the third, fourth, fifth and first.
    std::vector<int64_t> sorted(ids.begin(), ids.begin() + 5);
    // Only the first five numbers are sorted, because the sixth repeats an earlier one. The sorted
    // order stands for the pool's list order, which the numbers alone do not show.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{sorted[1], sorted[2], sorted[3], sorted[4], sorted[0], sorted[1]}));
}

TEST_F(DataBasePoolTest, GrowsWhenAllAreBusyAndNeverShrinks) {
    TDataBasePool pool(PoolTestSettings(s_Db->Name()));
    // The handles have to outlive their loop round, or each connection would be free again before
    // the next is asked for.
    std::vector<std::unique_ptr<TPooledConnection>> held;
    std::set<TDbConnection*> distinct;
    // Seven is two more than the pool opens at first, so it has to grow twice.
    for (int i = 0; i < 7; ++i) {
        held.push_back(std::make_unique<TPooledConnection>(pool));
        ASSERT_TRUE(*held.back());
        distinct.insert(held.back()->Get());
    }
    EXPECT_EQ(distinct.size(), 7u);
    EXPECT_EQ(pool.Count(), 7);
    EXPECT_EQ(pool.InUseCount(), 7);
    // Destroying the handles frees the connections but closes none: the pool still counts seven.
    held.clear();
    EXPECT_EQ(pool.InUseCount(), 0);
    EXPECT_EQ(pool.Count(), 7);
}

TEST_F(DataBasePoolTest, BadStatementFailsAndFreesItsConnection) {
    TDataBasePool pool(PoolTestSettings(s_Db->Name()));
    ASSERT_TRUE(pool.ExecSQL("CREATE TABLE IF NOT EXISTS pool_t (id INT PRIMARY KEY)"));
    // The table may be left from an earlier run in the same database, so it is emptied to make the
    // single row inserted next certain.
    ASSERT_TRUE(pool.ExecSQL("DELETE FROM pool_t"));
    ASSERT_TRUE(pool.ExecSQL("INSERT INTO pool_t VALUES (?)", {1}));
    // A duplicate key, a missing table and a syntax error: repeating the statement would help with
    // none of them, hence Lasting.
    for (const char* bad :
         {"INSERT INTO pool_t VALUES (1)", "UPDATE no_such_table SET x = 1", "DELET FROM pool_t"}) {
        TDbStatus st = pool.ExecSQL(bad);
        EXPECT_FALSE(st) << bad;
        EXPECT_TRUE(st.Lasting()) << bad << ": " << st.Describe();
        EXPECT_EQ(pool.InUseCount(), 0) << bad;
    }
    TDbExecInfo info;
    ASSERT_TRUE(pool.ExecSQL("INSERT INTO pool_t VALUES (?)", {2}, &info));
    EXPECT_EQ(info.AffectedRows, 1u);
    // The statements ran one after another and the failed ones gave their connections back, so the
    // first five were enough.
    EXPECT_EQ(pool.Count(), 5);

    int64_t id = 0;
    {
        // Declared before the pool, so that the pool is destroyed first and the database after it.
        kvtest::ScratchDatabase withSchema("dbpoolid");
        TDataBasePool idPool(PoolTestSettings(withSchema.Name()));
        ASSERT_TRUE(idPool.TakeNewId("document", id));
        int64_t next = 0;
        ASSERT_TRUE(idPool.TakeNewId("document", next));
        // Two calls in a row have to give neighbouring numbers, even though the pool may use a
        // different connection for each.
        EXPECT_EQ(next, id + 1);
        // A failure while taking a number also has to free its connection, which the next line
        // checks.
        EXPECT_TRUE(idPool.TakeNewId("no_such_table", next).Lasting());
        EXPECT_EQ(idPool.InUseCount(), 0);
    }
}

TEST_F(DataBasePoolTest, EightThreadsNeverShareAConnection) {
    TDataBasePool pool(PoolTestSettings(s_Db->Name()));
    constexpr int kThreads = 8, kRounds = 2000;
    // Guards the map itself, not the counts in it, which are atomic.
    std::mutex mapLock;
    std::map<TDbConnection*, std::atomic<int>> holders;
    std::atomic<int> shared{0}, failed{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                TPooledConnection handle(pool);
                TDbConnection* c = handle.Get();
                if (!c) {
                    ++failed;
                    // A null handle counts as a failure and is not used further; the round ends
                    // here.
                    continue;
                }
                std::atomic<int>* mine;
                {
                    std::lock_guard g(mapLock);
                    // Makes a count of 0 for a connection not seen before. Entries of a std::map
                    // do not move when others are added, so the pointer stays good after the lock
                    // is released.
                    mine = &holders[c];
                }
                // fetch_add gives the value before the addition: the first holder sees 0, and a
                // second one at the same time would see 1 and be counted.
                if (mine->fetch_add(1) != 0) ++shared;
                TDbRows rows;
                if (!c->Query("SELECT 1", rows))
                    ++failed;
                else if (rows.RowCount() != 1 || rows.Rows[0][0].AsInteger() != 1)
                    ++wrong;
                // Has to come before the handle is destroyed at the end of the round. Otherwise
                // another thread could take the freed connection while the count still stood at 1,
                // and a correct pool would seem to share it.
                mine->fetch_sub(1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(pool.InUseCount(), 0);
    EXPECT_GE(pool.Count(), 5);
    EXPECT_LE(pool.Count(), kThreads) << "grows only to what is used at once";
}

TEST_F(DataBasePoolTest, SettingsComeFromTheServerSettingsFile) {
    // The process number keeps test programs that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kv_poolini_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const kvtest::DbServer& s = kvtest::DbServer::Get();
    {
        // The inner block closes the file, and so writes it out, before the settings are read.
        std::ofstream ini(dir / "ServerConfig.ini");
        ini << "[Database]\nDbHost=127.0.0.1\nDbPort=" << s.port << "\nDbName=" << s_Db->Name()
            << "\nDbUser=" << s.user << "\nDbPassword=" << s.password << "\n";
    }
    TDataBasePool pool(TDataBasePool::SettingsFromFolder(dir.string()));
    EXPECT_TRUE(pool.ExecSQL("SELECT 1")) << "connects with the file's account";

    // Missing keys take the delivered values; the password has none.
    {
        // Truncating removes the host, database, user and password of the first version; the port
        // is present but is no number, so it has to fall back as a missing one does.
        std::ofstream ini(dir / "ServerConfig.ini", std::ios::trunc);
        ini << "[Database]\nDbPort=notaport\n";
    }
    pool.SetSettings(TDataBasePool::SettingsFromFolder(dir.string()));
    // The folder still holds exactly one entry, the settings file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "reading the settings writes nothing beside them";
    const TDbSettings& got = pool.Settings();
    EXPECT_EQ(got.Host, "127.0.0.1");
    EXPECT_EQ(got.Port, 3307u);
    EXPECT_EQ(got.Database, "kvdb");
    EXPECT_EQ(got.User, "kvserver");
    EXPECT_EQ(got.Password, "");
    TIniFile ini((dir / "ServerConfig.ini").string());
    // The second argument picks the reader's account, whose user name has a default of its own.
    TDbSettings reader = TDataBasePool::SettingsFromIni(ini, true);
    EXPECT_EQ(reader.User, "kvreader");
    fs::remove_all(dir);
}

TEST(DataBasePoolRestart, DatabaseGoneGivesFailuresThenWorkingConnections) {
    // This test stops its server, so it runs one of its own instead of the one the other tests
    // use.
    kvtest::PrivateDbServer server("pooldb");
    ASSERT_TRUE(server.Ok());
    TDbSettings settings = PoolTestSettings("kvdb");
    // Only the port changes; host and account stay those of the test settings.
    settings.Port = server.Port();
    TDataBasePool pool(settings);
    // Ten statements go twice round the five connections, so each is open when the server stops
    // and has to notice the loss.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.ExecSQL("SELECT 1"));
    auto held = std::make_unique<TPooledConnection>(pool);  // held across the restart
    ASSERT_TRUE(*held);

    ASSERT_TRUE(server.Stop());
    // Far more tries than there are connections, so a connection that has already noticed the loss
    // is asked again too.
    for (int i = 0; i < 20; ++i) {
        TDbStatus st = pool.ExecSQL("SELECT 1");
        EXPECT_FALSE(st);
        EXPECT_TRUE(st.Passing()) << st.Describe();
    }
    TDbRows rows;
    // The held connection reports the loss itself, but its handle is not given back, so it remains
    // the one connection in use below.
    EXPECT_TRUE((*held)->Query("SELECT 1", rows).ConnectionLost());
    EXPECT_EQ(pool.InUseCount(), 1) << "failures give their connections back";

    ASSERT_TRUE(server.Start());
    // Each stale connection may fail once more; then all of them work.
    int failures = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The statement runs before the clock is looked at, so the loop ends at the first success; at
    // the deadline it ends without one, and the checks below fail.
    while (!pool.ExecSQL("SELECT 1") && std::chrono::steady_clock::now() < deadline) {
        ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One failure for each connection, and five more for the time the server needs to start
    // answering.
    EXPECT_LE(failures, pool.Count() + 5);
    // Three full turns, so that each free connection is used and not just the one that worked
    // first.
    for (int i = 0; i < 3 * pool.Count(); ++i) EXPECT_TRUE(pool.ExecSQL("SELECT 1")) << i;
    EXPECT_TRUE((*held)->Query("SELECT 1", rows)) << "the held connection opens again too";
    held.reset();
    EXPECT_EQ(pool.InUseCount(), 0);
}

}  // namespace
