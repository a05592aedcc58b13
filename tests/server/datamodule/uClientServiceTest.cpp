// The client service end to end: a scripted client on loopback against the
// real database: login, the gate, table reads, searches and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "uClientDataSet.h"
#include "uClientServiceRig.h"
#include "uLogLineCapture.h"
#include "uLogLimiter.h"
#include "uLoginThrottle.h"
#include "uScriptedClient.h"

namespace {

using kvtest::TBytes;
using kvtest::TScriptedClient;

class ClientServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Db = std::make_unique<kvtest::ScratchDatabase>("clientsvc");
        m_Conn = m_Db->Connect();
        m_Rig = std::make_unique<kvtest::TClientServiceRig>(kvtest::ServiceDbSettings(m_Db->Name()));
        ASSERT_TRUE(m_Rig->Ok);
    }
    void TearDown() override {
        m_Rig.reset();
        if (m_Conn) mysql_close(m_Conn);
        m_Db.reset();
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        return kvtest::QueryRows(m_Conn, sql);
    }
    void Exec(const std::string& sql) {
        std::string error;
        ASSERT_TRUE(kvtest::RunScript(m_Conn, sql, &error)) << error;
    }
    // Heartbeat round trip: the connection still works.
    static bool Alive(TScriptedClient& c) {
        return c.Send({2, 19, 42}) && c.WaitForPrefix({2, 19, 42}, 3000);
    }
    // The requests sent before have been carried out: the connection's
    // requests run in order, and this one (sys_config) is answered.
    static bool Settled(TScriptedClient& c) {
        return c.Send({2, 1, 2, 26}) && c.WaitForPrefix({2, 1, 2, 26}, 10000);
    }

    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    MYSQL* m_Conn = nullptr;
    std::unique_ptr<kvtest::TClientServiceRig> m_Rig;
};

TEST_F(ClientServiceTest, LoginOfTheSeededAdministratorAndRefusedLogins) {
    Exec(
        "INSERT INTO sys_user (sys_id, user_name, pass_word, role_id, deleted, login_times) VALUES "
        "(2, 'gone', '" +
        TScriptedClient::Md5Hex("pw") +
        "', '1', 1, 0);"
        "INSERT INTO sys_role_action (role_sysid, action_sysid) VALUES (1, 11), (1, 12);");
    TScriptedClient c;
    ASSERT_TRUE(c.Connect(m_Rig->Port()));
    // A table request before login gets nothing.
    ASSERT_TRUE(c.Send({2, 1, 2, 21}));
    EXPECT_TRUE(Alive(c));
    EXPECT_TRUE(c.Queue().empty());

    const std::string before = Rows("SELECT login_times FROM sys_user WHERE user_name = 'admin'")[0][0];
    ASSERT_TRUE(c.Send(TScriptedClient::LoginMessage("admin", "admin")));
    auto first = c.WaitFor([](const TBytes&) { return true; }, 5000);
    ASSERT_TRUE(first);
    ASSERT_GE(first->Bytes.size(), 4u);
    EXPECT_EQ(TBytes(first->Bytes.begin(), first->Bytes.begin() + 4), (TBytes{2, 1, 1, 3}))
        << "rights come first";
    TClientDataSet rights;
    ASSERT_TRUE(TScriptedClient::ReadStream(first->Bytes, 4, rights));
    // The seeded rights of the main window's 17 commands, the monitoring
    // window's 6, the user administration's 10, the archive's delete, the
    // editor's edit and the two added here.
    EXPECT_EQ(rights.RecordCount(), 17 + 6 + 10 + 1 + 1 + 2);
    auto second = c.WaitForPrefix({2, 1, 1, 1, 15, 1, 1}, 5000);
    ASSERT_TRUE(second);
    TClientDataSet user;
    ASSERT_TRUE(TScriptedClient::ReadStream(second->Bytes, 7, user));
    ASSERT_EQ(user.RecordCount(), 1);
    EXPECT_EQ(user.FieldByName("user_name")->AsString(), "admin");
    ASSERT_NE(user.FindField("pass_word"), nullptr);
    EXPECT_TRUE(user.FieldByName("pass_word")->IsNull()) << "the digest never leaves the server";
    EXPECT_EQ(std::stoi(Rows("SELECT login_times FROM sys_user WHERE user_name = 'admin'")[0][0]),
              std::stoi(before) + 1);

    // Logged in: the table read is answered; sys_user comes without pass_word.
    ASSERT_TRUE(c.Send({2, 1, 2, 1}));
    auto users = c.WaitForPrefix({2, 1, 2, 1}, 5000);
    ASSERT_TRUE(users);
    TClientDataSet all;
    ASSERT_TRUE(TScriptedClient::ReadStream(users->Bytes, 4, all));
    EXPECT_EQ(all.RecordCount(), 2);
    for (all.First(); !all.Eof(); all.Next()) EXPECT_TRUE(all.FieldByName("pass_word")->IsNull());

    // Wrong password, deleted user, unknown user: the same answer, no rights, and logged out.
    for (auto [name, pw] : {std::pair{"admin", "wrong"}, {"gone", "pw"}, {"nobody", "x"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(c.Send(TScriptedClient::LoginMessage(name, pw)));
        auto r = c.WaitForPrefix({2, 1, 1, 1, 15, 1, 1}, 5000);
        ASSERT_TRUE(r);
        TClientDataSet ds;
        ASSERT_TRUE(TScriptedClient::ReadStream(r->Bytes, 7, ds));
        EXPECT_EQ(ds.RecordCount(), 0);
        EXPECT_NE(ds.FindField("user_name"), nullptr) << "the fields of sys_user, no row";
        EXPECT_FALSE(c.WaitForPrefix({2, 1, 1, 3}, 0));
        ASSERT_TRUE(c.Send({2, 1, 2, 21}));
        EXPECT_TRUE(Alive(c));
        EXPECT_FALSE(c.WaitForPrefix({2, 1, 2, 21}, 0)) << "logged out again";
    }
    EXPECT_EQ(Rows("SELECT login_times FROM sys_user WHERE user_name = 'gone'")[0][0], "1");
    EXPECT_TRUE(c.Login("admin", "admin"));
}

TEST_F(ClientServiceTest, TwentyWrongLoginsAreSlowedAndAParallelClientsHeartbeatIsNot) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    TLoginThrottle::TOptions quick;
    quick.FirstDelay = milliseconds(250);
    quick.MaxDelay = milliseconds(1000);
    m_Rig->DataModule->LoginThrottle().SetOptions(quick);
    // The limiter's minute is moved on by the test, not waited for.
    fwtest::TLimiterClock minute;
    fwtest::TLogCapture log;

    TScriptedClient member;
    ASSERT_TRUE(member.Connect(m_Rig->Port()));
    ASSERT_TRUE(member.Login("admin", "admin"));
    const int before = std::stoi(Rows("SELECT login_times FROM sys_user WHERE user_name = 'admin'")[0][0]);

    TScriptedClient guesser;
    ASSERT_TRUE(guesser.Connect(m_Rig->Port()));
    constexpr int kGuesses = 20;
    for (int i = 0; i < kGuesses; ++i)
        ASSERT_TRUE(guesser.Send(TScriptedClient::LoginMessage("admin", "guess" + std::to_string(i))));
    const Clock::time_point sent = Clock::now();
    std::vector<Clock::time_point> answered;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < kGuesses; ++i) {
            auto r = guesser.WaitForPrefix({2, 1, 1, 1, 15, 1, 1}, 30000);
            if (!r) break;
            answered.push_back(r->Arrived);
        }
        done = true;
    });
    // Meanwhile the other client's heartbeat is answered as always.
    Clock::duration slowest{};
    int beats = 0;
    while (!done) {
        const Clock::time_point t0 = Clock::now();
        ASSERT_TRUE(member.Send({2, 19, static_cast<std::uint8_t>(beats)}));
        ASSERT_TRUE(member.WaitForPrefix({2, 19, static_cast<std::uint8_t>(beats)}, 5000)) << beats;
        slowest = std::max(slowest, Clock::now() - t0);
        ++beats;
        member.Collect(100);
    }
    reader.join();
    ASSERT_EQ(static_cast<int>(answered.size()), kGuesses);
    EXPECT_GE(beats, 20);
    EXPECT_LT(slowest, milliseconds(750)) << "a heartbeat waited behind the logins";
    EXPECT_LT(answered[3] - sent, milliseconds(2000)) << "the first four are answered at once";
    // From the fifth each answer waits twice as long as the one before, up to the most. All were
    // sent at once, so the waits add up from the send: a late answer (a loaded machine, a
    // sanitizer) may shorten the gap to the next one, but never brings any answer sooner.
    Clock::duration expected = quick.FirstDelay;
    Clock::duration waited{};
    for (int i = 4; i < kGuesses; ++i) {
        waited += expected;
        EXPECT_GE(answered[i] - sent, waited - milliseconds(100)) << i;
        expected = std::min(2 * expected, quick.MaxDelay);
    }
    EXPECT_LT(answered.back() - sent, milliseconds(250 + 500 + 14 * 1000 + 10000));
    EXPECT_EQ(m_Rig->DataModule->LoginThrottle().WrongInARow("127.0.0.1"), kGuesses);
    EXPECT_EQ(std::stoi(Rows("SELECT login_times FROM sys_user WHERE user_name = 'admin'")[0][0]),
              before + kGuesses);

    // A right login waits its turn and ends the row.
    EXPECT_TRUE(guesser.Login("admin", "admin", 10000));
    EXPECT_EQ(m_Rig->DataModule->LoginThrottle().WrongInARow("127.0.0.1"), 0);

    // One line for the twenty, and a minute later one line with the count.
    EXPECT_EQ(log.Count("login refused: user \"admin\" from 127.0.0.1"), 1) << log.Text();
    minute.Pass(std::chrono::seconds(61));
    EXPECT_EQ(log.Count("login refused: 19 more from 127.0.0.1 in the last 60 s"), 1) << log.Text();
}

TEST_F(ClientServiceTest, TableReadsEqualTheDatabaseRows) {
    TScriptedClient c;
    ASSERT_TRUE(c.Connect(m_Rig->Port()));
    ASSERT_TRUE(c.Login("admin", "admin"));
    struct Read {
        TBytes Request;
        const char* Table;
    };
    const Read reads[] = {
        {{2, 1, 2, 21}, "dic_warn"},         {{2, 1, 2, 13}, "sys_id_create"}, {{2, 6, 1, 26}, "sys_config"},
        {{2, 2, 3, 22}, "dic_device_group"}, {{2, 1, 2, 104}, "param_doc_id"},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.Table);
        ASSERT_TRUE(c.Send(r.Request));
        auto reply = c.WaitForPrefix(r.Request, 5000);
        ASSERT_TRUE(reply);
        TClientDataSet ds;
        ASSERT_TRUE(TScriptedClient::ReadStream(reply->Bytes, 4, ds));
        // The size prefix is the inflated packet's length (checked by the reader); compare the rows.
        auto db = Rows(std::string("SELECT * FROM ") + r.Table);
        std::vector<std::vector<std::string>> got;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::vector<std::string> row;
            for (int f = 0; f < ds.FieldCount(); ++f) {
                const TField* field = ds.Fields(f);
                row.push_back(field->IsNull() ? "<null>" : field->AsString().toStdString());
            }
            got.push_back(row);
        }
        std::sort(db.begin(), db.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, db);
        EXPECT_FALSE(got.empty() && std::string(r.Table) != "param_doc_id");
    }
    // An empty table: its fields and no row.
    ASSERT_TRUE(c.Send({2, 1, 2, 15}));
    auto empty = c.WaitForPrefix({2, 1, 2, 15}, 5000);
    ASSERT_TRUE(empty);
    TClientDataSet bp;
    ASSERT_TRUE(TScriptedClient::ReadStream(empty->Bytes, 4, bp));
    EXPECT_EQ(bp.RecordCount(), 0);
    EXPECT_NE(bp.FindField("sbp"), nullptr);

    // New ids come from the counter, one after the other.
    ASSERT_TRUE(c.Send({2, 17, 3, 22}));
    auto id1 = c.WaitForPrefix({2, 17, 3, 22}, 5000);
    ASSERT_TRUE(c.Send({2, 17, 3, 22}));
    auto id2 = c.WaitForPrefix({2, 17, 3, 22}, 5000);
    ASSERT_TRUE(id1 && id2);
    ASSERT_EQ(id1->Bytes.size(), 8u);
    auto idOf = [](const TBytes& b) { return b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24); };
    EXPECT_EQ(idOf(id2->Bytes), idOf(id1->Bytes) + 1);
    EXPECT_EQ(std::stoi(Rows("SELECT max_id FROM sys_id_create WHERE table_name = 'dic_device_group'")[0][0]),
              idOf(id2->Bytes));
}

TEST_F(ClientServiceTest, SearchesAndHostileInputLeaveTheDatabaseIntact) {
    Exec(
        "INSERT INTO patient (p_id, name) VALUES ('501', 'Li'), ('502', 'Wang');"
        "INSERT INTO document (doc_id, p_id, happen_time, deleted) VALUES "
        "('7001', '501', '2024-03-05 10:00:00', 0), ('7002', '502', '2024-03-06 10:00:00', 0),"
        "('7003', '502', '2024-03-07 10:00:00', 1), ('7a''x', '502', '2024-03-08 10:00:00', 0);"
        "INSERT INTO dic_warn (sys_id, warn_value) VALUES ('fhr_high', 160) "
        "ON DUPLICATE KEY UPDATE warn_value = 160;");
    TScriptedClient c;
    ASSERT_TRUE(c.Connect(m_Rig->Port()));
    ASSERT_TRUE(c.Login("admin", "admin"));
    auto search = [&](std::uint8_t mode, const std::string& text) -> std::optional<TClientDataSet*> {
        TBytes m{2, 4, 1, mode};
        const TBytes t = TScriptedClient::Utf16(text);
        m.insert(m.end(), t.begin(), t.end());
        EXPECT_TRUE(c.Send(m));
        auto r = c.WaitForPrefix({2, 4, 1}, 1500);
        if (!r) return std::nullopt;
        auto* ds = new TClientDataSet;
        EXPECT_TRUE(TScriptedClient::ReadStream(r->Bytes, 3, *ds));
        return ds;
    };
    {
        auto r = search(0, "doc_id like '700%'");
        ASSERT_TRUE(r);
        std::unique_ptr<TClientDataSet> ds(*r);
        EXPECT_EQ(ds->RecordCount(), 2) << "the deleted record is left out";
        ds->First();
        EXPECT_EQ(ds->FieldByName("doc_id")->AsString(), "7002") << "newest first";
        EXPECT_EQ(ds->FieldByName("name")->AsString(), "Wang");
    }
    {
        auto r = search(8, "and doc_id like '7a''x'");
        ASSERT_TRUE(r);
        std::unique_ptr<TClientDataSet> ds(*r);
        EXPECT_EQ(ds->RecordCount(), 1) << "a quote in the pattern is matched as it is";
    }
    {
        auto r = search(0, "happen_time between '2024-03-05 00:00:00' and '2024-03-05 23:59:59'");
        ASSERT_TRUE(r);
        std::unique_ptr<TClientDataSet> ds(*r);
        EXPECT_EQ(ds->RecordCount(), 1);
    }
    // Refused forms get no reply and run nothing.
    for (const char* hostile : {"'; DROP TABLE patient; --", "doc_id like '%'; DROP TABLE patient; --'",
                                "1=1 or doc_id like '%'"}) {
        EXPECT_FALSE(search(0, hostile)) << hostile;
    }
    // Mode 1: the two permitted updates, rebuilt with bound values; anything else is not run.
    auto update = [&](const std::string& text) {
        TBytes m{2, 4, 1, 1};
        const TBytes t = TScriptedClient::Utf16(text);
        m.insert(m.end(), t.begin(), t.end());
        ASSERT_TRUE(c.Send(m));
        ASSERT_TRUE(Settled(c));
    };
    update("update document set p_id = '1000' where doc_id = 7001");
    update("update dic_warn set warn_value = 150 where sys_id = 'fhr_high'");
    update("update document set p_id = '1000' where doc_id = 7002 or 1=1");
    update("'; DROP TABLE patient; --");
    EXPECT_EQ(Rows("SELECT p_id FROM document WHERE doc_id = '7001'")[0][0], "1000");
    EXPECT_EQ(Rows("SELECT p_id FROM document WHERE doc_id = '7002'")[0][0], "502");
    EXPECT_EQ(Rows("SELECT warn_value FROM dic_warn WHERE sys_id = 'fhr_high'")[0][0], "150");

    // Table ids outside the list get nothing.
    for (std::uint8_t id : {0, 40, 108, 200}) ASSERT_TRUE(c.Send({2, 1, 2, id}));
    ASSERT_TRUE(c.Send({2, 5, 1, 250}));
    EXPECT_TRUE(Alive(c));
    EXPECT_TRUE(c.Queue().empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM patient WHERE p_id IN ('501', '502')")[0][0], "2");

    // One table of a record, and the counter request of table 13.
    ASSERT_TRUE(c.Send({2, 4, 3, 11, 0x59, 0x1B, 0, 0}));  // 7001
    auto rec = c.WaitForPrefix({2, 4, 3, 11}, 5000);
    ASSERT_TRUE(rec);
    TClientDataSet doc;
    ASSERT_TRUE(TScriptedClient::ReadStream(rec->Bytes, 4, doc));
    EXPECT_EQ(doc.RecordCount(), 1);
    ASSERT_TRUE(c.Send({2, 4, 3, 13, 11, 0, 0, 0}));
    auto ctr = c.WaitForPrefix({2, 4, 3, 13}, 5000);
    ASSERT_TRUE(ctr);
    TClientDataSet counter;
    ASSERT_TRUE(TScriptedClient::ReadStream(ctr->Bytes, 4, counter));
    ASSERT_EQ(counter.RecordCount(), 1);
    EXPECT_EQ(counter.FieldByName("max_id")->AsString().toStdString(),
              Rows("SELECT max_id FROM sys_id_create WHERE table_name = 'document'")[0][0]);
}

}  // namespace
