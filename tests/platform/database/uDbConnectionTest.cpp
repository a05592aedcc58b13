// The database layer against the private MariaDB: every kind of value goes in
// bound and comes back the same, failures reach the caller with their kind,
// lost connections come back, transactions hold.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "uDbConnection.h"
#include "uDbDataSet.h"
#include "uDbTestSettings.h"
#include "uTestDatabase.h"

namespace {

// The database is shared by the suite, but each test gets a new connection and an empty table, so
// no rows, open transactions or last errors carry over.
class DbConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Db = new kvtest::ScratchDatabase("dbconn", false); }
    static void TearDownTestSuite() {
        delete s_Db;
        s_Db = nullptr;
    }
    void SetUp() override {
        m_Conn = std::make_unique<TDbConnection>(DbTestSettings(*s_Db));
        ASSERT_TRUE(m_Conn->Open()) << m_Conn->LastError().Message;
        ASSERT_TRUE(m_Conn->Exec("DROP TABLE IF EXISTS kinds"));
        // One column for each kind of value the layer tells apart; VARCHAR is reported as Text and
        // TEXT as Memo. InnoDB is needed for the transactions and row locks of the later tests.
        ASSERT_TRUE(
            m_Conn->Exec("CREATE TABLE kinds (id INT NOT NULL PRIMARY KEY, t VARCHAR(40), n BIGINT,"
                         " f DOUBLE, d DATETIME(6), b LONGBLOB, m TEXT) ENGINE=InnoDB"));
    }
    static kvtest::ScratchDatabase* s_Db;
    std::unique_ptr<TDbConnection> m_Conn;
};
kvtest::ScratchDatabase* DbConnectionTest::s_Db = nullptr;

TEST_F(DbConnectionTest, EveryKindOfValueRoundTripsBound) {
    // The length is given because a string built from the literal alone would end at its first
    // zero byte.
    const std::string nulBytes("a\0b\0\xff", 5);
    struct Row {
        int id;
        TDbValue t, n, f, d, b, m;
    };
    TDbDateTime nullDate;  // 1899-12-30
    TDbDateTime fine{2024, 2, 29, 23, 59, 58, 123456};
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through one would
    // show. The smallest 64-bit number is written as a subtraction because its positive part does
    // not fit the type. Rows 2 and 3 keep empty values apart from nulls, and row 4 holds SQL text
    // that must stay mere data.
    const Row rows[] = {
        {1, "王'小\"红", int64_t{9007199254740993}, 3.25, fine, TDbValue::Blob(nulBytes), "备注 ' \\ ;"},
        {2, "", int64_t{-9223372036854775807LL - 1}, -0.0, nullDate, TDbValue::Blob(""), ""},
        {3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {4, "x'); DROP TABLE kinds; --", 0, 1e300, TDbDateTime{2000, 1, 1, 0, 0, 0, 0}, TDbValue::Blob("z"),
         "m"},
    };
    for (const Row& r : rows) {
        TDbExecInfo info;
        ASSERT_TRUE(m_Conn->Exec("INSERT INTO kinds VALUES (?, ?, ?, ?, ?, ?, ?)",
                                 {r.id, r.t, r.n, r.f, r.d, r.b, r.m}, &info))
            << m_Conn->LastError().Message;
        EXPECT_EQ(info.AffectedRows, 1u);
    }
    TDbRows got;
    ASSERT_TRUE(m_Conn->Query("SELECT id, t, n, f, d, b, m FROM kinds ORDER BY id", got));
    ASSERT_EQ(got.RowCount(), 4u);
    ASSERT_EQ(got.Columns.size(), 7u);
    EXPECT_EQ(got.Columns[0].Kind, TDbFieldKind::Integer);
    EXPECT_TRUE(got.Columns[0].Key);
    EXPECT_TRUE(got.Columns[0].Required);
    EXPECT_EQ(got.Columns[1].Kind, TDbFieldKind::Text);
    // The size is that of the declaration, 40 characters, not the bytes they may take.
    EXPECT_EQ(got.Columns[1].Size, 40u);
    EXPECT_EQ(got.Columns[3].Kind, TDbFieldKind::Float);
    EXPECT_EQ(got.Columns[4].Kind, TDbFieldKind::DateTime);
    EXPECT_EQ(got.Columns[5].Kind, TDbFieldKind::Blob);
    EXPECT_EQ(got.Columns[6].Kind, TDbFieldKind::Memo);
    for (size_t i = 0; i < 4; ++i) {
        const Row& want = rows[i];
        const auto& row = got.Rows[i];
        EXPECT_EQ(row[0].AsInteger(), want.id);
        EXPECT_EQ(row[1], want.t) << i;
        EXPECT_EQ(row[2], want.n) << i;
        EXPECT_EQ(row[3], want.f) << i;
        EXPECT_EQ(row[4], want.d) << i;
        EXPECT_EQ(row[5], want.b) << i;
        EXPECT_EQ(row[6], want.m) << i;
    }
    // The column was selected as "t" and is asked for as "T": letter case does not matter in the
    // lookup.
    EXPECT_EQ(got.Value(3, "T").AsText(), "x'); DROP TABLE kinds; --");
    // An unknown column name gives a null value instead of an error, so a misspelt name looks like
    // an empty field.
    EXPECT_TRUE(got.Value(0, "no_such_column").IsNull());
    EXPECT_EQ(got.Value(0, "d").AsDateTime().ToString(), "2024-02-29 23:59:58.123456");

    // A select with no row still tells its columns.
    ASSERT_TRUE(m_Conn->Query("SELECT id, t FROM kinds WHERE id = ?", {99}, got));
    EXPECT_EQ(got.RowCount(), 0u);
    EXPECT_EQ(got.Columns.size(), 2u);
}

TEST_F(DbConnectionTest, FailuresTellLastingFromPassing) {
    ASSERT_TRUE(m_Conn->Exec("INSERT INTO kinds (id, t) VALUES (1, 'a')"));
    // Each case is a fault of the statement or its values, which would fail the same way if
    // repeated. 2034 comes from the client library and the other codes from the server; 1406 is an
    // error only in the server's strict mode.
    struct Case {
        const char* sql;
        std::vector<TDbValue> params;
        unsigned code;
    } cases[] = {
        {"INSERT INTO kinds (id) VALUES (?)", {1}, 1062},                              // duplicate key
        {"INSERT INTO kinds (id, t) VALUES (?, ?)", {2, std::string(41, 'x')}, 1406},  // data too long
        {"INSERT INTO kinds (id) VALUES (?)", {nullptr}, 1048},                        // NOT NULL
        {"SELEC 1", {}, 1064},                                                         // syntax
        {"SELECT * FROM no_such_table", {}, 1146},
        {"SELECT ?", {}, 2034},  // a value missing
    };
    for (const auto& c : cases) {
        TDbRows rows;
        TDbStatus st = m_Conn->Query(c.sql, c.params, rows);
        EXPECT_FALSE(st) << c.sql;
        EXPECT_TRUE(st.Lasting()) << c.sql << ": " << st.Describe();
        // Lasting and lost are separate answers: the statement failed, but the connection is still
        // good.
        EXPECT_FALSE(st.ConnectionLost()) << c.sql;
        EXPECT_EQ(st.Code(), c.code) << c.sql << ": " << st.Describe();
        EXPECT_EQ(m_Conn->LastError().Code, c.code);
        EXPECT_TRUE(m_Conn->Connected());
    }
    // The connection goes on working after each of them.
    TDbRows rows;
    ASSERT_TRUE(m_Conn->Query("SELECT COUNT(*) FROM kinds", rows));
    // Only the row inserted at the start is there, so none of the failed inserts stored anything.
    EXPECT_EQ(rows.Rows[0][0].AsInteger(), 1);
    // A successful statement clears the last error, so the code has to be read before the next
    // call.
    EXPECT_EQ(m_Conn->LastError().Code, 0u);
}

TEST_F(DbConnectionTest, LockWaitTimeoutIsPassing) {
    ASSERT_TRUE(m_Conn->Exec("INSERT INTO kinds (id) VALUES (1)"));
    TDbConnection other(DbTestSettings(*s_Db));
    ASSERT_TRUE(other.Open());
    // Holds for this session only and cuts the wait to one second; the server's usual limit is far
    // longer.
    ASSERT_TRUE(other.Exec("SET SESSION innodb_lock_wait_timeout = 1"));
    ASSERT_TRUE(m_Conn->Begin());
    // The update is not committed yet, so its lock on row 1 is held until Commit below.
    ASSERT_TRUE(m_Conn->Exec("UPDATE kinds SET n = 1 WHERE id = 1"));
    TDbStatus st = other.Exec("UPDATE kinds SET n = 2 WHERE id = 1");
    // Passing means the same statement may succeed later, which the last line shows once the lock
    // is gone.
    EXPECT_TRUE(st.Passing()) << st.Describe();
    EXPECT_EQ(st.Code(), 1205u);
    EXPECT_FALSE(st.ConnectionLost());
    ASSERT_TRUE(m_Conn->Commit());
    EXPECT_TRUE(other.Exec("UPDATE kinds SET n = 2 WHERE id = 1"));
}

// Kills the server side of conn from another connection.
void KillFromOutside(TDbConnection& conn, const TDbSettings& settings) {
    TDbRows rows;
    ASSERT_TRUE(conn.Query("SELECT CONNECTION_ID()", rows));
    TDbConnection killer(settings);
    ASSERT_TRUE(killer.Open());
    ASSERT_TRUE(killer.Exec("KILL CONNECTION " + std::to_string(rows.Rows[0][0].AsInteger())));
}

TEST_F(DbConnectionTest, LostConnectionFailsOnceThenComesBack) {
    KillFromOutside(*m_Conn, DbTestSettings(*s_Db));
    TDbRows rows;
    // The first statement after the loss fails instead of being repeated unseen, so the caller
    // learns of it.
    TDbStatus st = m_Conn->Query("SELECT 1", rows);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.Passing()) << st.Describe();
    EXPECT_TRUE(st.ConnectionLost()) << st.Describe();
    EXPECT_FALSE(m_Conn->Connected());
    // The next statement opens the connection again; prepared statements of
    // the old one are not reused.
    ASSERT_TRUE(m_Conn->Query("SELECT 1", rows)) << m_Conn->LastError().Message;
    EXPECT_EQ(rows.Rows[0][0].AsInteger(), 1);
    EXPECT_TRUE(m_Conn->Connected());
}

TEST_F(DbConnectionTest, TransactionsCommitRollBackAndDoNotSurviveALostConnection) {
    {
        // Commit is not called, so the destructor at the end of the block undoes the insert.
        TDbTransaction tx(*m_Conn);
        ASSERT_TRUE(tx.Started());
        ASSERT_TRUE(m_Conn->Exec("INSERT INTO kinds (id) VALUES (1)"));
    }  // rolled back
    ASSERT_TRUE(m_Conn->Begin());
    ASSERT_TRUE(m_Conn->Exec("INSERT INTO kinds (id) VALUES (2)"));
    // The refused call leaves the running transaction alone: the commit after it still stores row
    // 2. The server itself would commit the open transaction on a second start.
    EXPECT_FALSE(m_Conn->Begin()) << "no nested transactions";
    ASSERT_TRUE(m_Conn->Commit());
    TDbRows rows;
    ASSERT_TRUE(m_Conn->Query("SELECT id FROM kinds", rows));
    // Row 1 was rolled back, so only row 2 is left.
    ASSERT_EQ(rows.RowCount(), 1u);
    EXPECT_EQ(rows.Rows[0][0].AsInteger(), 2);

    // A transaction whose connection is lost must not go on in automatic
    // commit on a new connection.
    ASSERT_TRUE(m_Conn->Begin());
    ASSERT_TRUE(m_Conn->Exec("INSERT INTO kinds (id) VALUES (3)"));
    KillFromOutside(*m_Conn, DbTestSettings(*s_Db));
    EXPECT_TRUE(m_Conn->Exec("INSERT INTO kinds (id) VALUES (4)").ConnectionLost());
    // The connection refuses further statements while the lost transaction is still open on the
    // caller's side. If it reconnected here, row 5 would be stored on its own without rows 3 and
    // 4.
    TDbStatus st = m_Conn->Exec("INSERT INTO kinds (id) VALUES (5)");
    EXPECT_TRUE(st.Passing()) << st.Describe();
    EXPECT_FALSE(m_Conn->Commit());
    // Ends the lost transaction although the server has already dropped it; only then may the next
    // statement open a new connection.
    EXPECT_TRUE(m_Conn->Rollback());
    ASSERT_TRUE(m_Conn->Query("SELECT id FROM kinds ORDER BY id", rows));
    ASSERT_EQ(rows.RowCount(), 1u) << "rows 3, 4 and 5 never stored";
}

TEST(DbConnectionOpen, UnreachableServerAndWrongPasswordFailClearly) {
    kvtest::ScratchDatabase db("dbopen", false);
    TDbSettings bad = DbTestSettings(db);
    bad.Password = "wrong-password";
    TDbConnection conn(bad);
    TDbStatus st = conn.Open();
    EXPECT_FALSE(st);
    // Trying again with the same password cannot help, so this is lasting, while the unreachable
    // server below may come back and is passing.
    EXPECT_TRUE(st.Lasting()) << st.Describe();
    // The password must not appear in the message, which may end up in a log or on the screen.
    EXPECT_EQ(st.Message().find("wrong-password"), std::string::npos);
    EXPECT_FALSE(conn.Connected());

    TDbSettings nowhere = DbTestSettings(db);
    nowhere.Port = 1;  // nothing listens there
    TDbConnection conn2(nowhere);
    TDbRows rows;
    // No Open before it: a statement opens the connection itself, and the failure to connect comes
    // back as the statement's status.
    st = conn2.Query("SELECT 1", rows);
    EXPECT_FALSE(st);
    EXPECT_TRUE(st.Passing()) << st.Describe();
}

TEST(DbDateTimeText, ParsesWhatTheDatabaseWrites) {
    TDbDateTime d;
    ASSERT_TRUE(TDbDateTime::Parse("1899-12-30", d));
    // The zero date is the same as a default-built value, so a parsed 1899-12-30 and an unset
    // TDbDateTime compare equal.
    EXPECT_EQ(d, TDbDateTime{});
    ASSERT_TRUE(TDbDateTime::Parse("2024-02-29 08:05:09.5", d));
    // The fraction is read as a decimal part and not as a count: .5 is 500000 microseconds.
    EXPECT_EQ(d, (TDbDateTime{2024, 2, 29, 8, 5, 9, 500000}));
    // A leap day in a common year, month 13, hour 24, single digits, no date at all, and a time
    // without minutes.
    for (const char* bad :
         {"2023-02-29", "2024-13-01", "2024-01-01 24:00:00", "2024-1-1", "x", "2024-01-01 10"})
        EXPECT_FALSE(TDbDateTime::Parse(bad, d)) << bad;
}

}  // namespace

namespace {

TEST_F(DbConnectionTest, AColumnTheDatabaseNumbersIsNotRequiredOfANewRow) {
    // A temporary table is seen only by this connection and goes with it, so it needs no clean-up.
    ASSERT_TRUE(m_Conn->Exec("CREATE TEMPORARY TABLE numbered (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                             "code INT NOT NULL, note VARCHAR(8))",
                             {}))
        << m_Conn->LastError().Message;
    TDbRows got;
    ASSERT_TRUE(m_Conn->Query("SELECT id, code, note FROM numbered", got));
    ASSERT_EQ(got.Columns.size(), 3u);
    // The column is NOT NULL, yet an insert may leave it out because the server fills it in. The
    // id of kinds, which is not numbered, is reported as required.
    EXPECT_FALSE(got.Columns[0].Required);
    EXPECT_TRUE(got.Columns[0].Key);
    EXPECT_TRUE(got.Columns[1].Required);
    EXPECT_FALSE(got.Columns[2].Required);
}

TEST_F(DbConnectionTest, ResultsFillADataSetAndItsValuesBindBack) {
    const std::string nulBytes("a\0b\0\xff", 5);
    ASSERT_TRUE(m_Conn->Exec(
        "INSERT INTO kinds VALUES (?, ?, ?, ?, ?, ?, ?)",
        {1, "王'小\"红", int64_t{9007199254740993}, 2.5, TDbDateTime{}, TDbValue::Blob(nulBytes), "长文本"}));
    ASSERT_TRUE(m_Conn->Exec("INSERT INTO kinds (id, d) VALUES (?, ?)",
                             {2, TDbDateTime{2024, 5, 6, 7, 8, 9, 250000}}));
    TClientDataSet ds;
    ASSERT_TRUE(QueryDataSet(*m_Conn, "SELECT * FROM kinds ORDER BY id", ds));
    ASSERT_EQ(ds.RecordCount(), 2);
    // Records count from 1, and filling the dataset leaves it on the first one.
    EXPECT_EQ(ds.RecNo(), 1);
    // Loaded rows do not count as changes.
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.FieldByName("id")->DataType(), ftInteger);
    EXPECT_TRUE(ds.FieldDefs()[0].Required);
    EXPECT_EQ(ds.FieldByName("t")->DataType(), ftString);
    EXPECT_EQ(ds.FieldByName("t")->Size(), 40);
    EXPECT_EQ(ds.FieldByName("n")->DataType(), ftLargeint);
    EXPECT_EQ(ds.FieldByName("f")->DataType(), ftFloat);
    EXPECT_EQ(ds.FieldByName("d")->DataType(), ftDateTime);
    EXPECT_EQ(ds.FieldByName("b")->DataType(), ftBlob);
    EXPECT_EQ(ds.FieldByName("m")->DataType(), ftMemo);
    EXPECT_EQ(ds.FieldByName("t")->AsString(), QString::fromUtf8("王'小\"红"));
    EXPECT_EQ(ds.FieldByName("n")->AsLargeInt(), 9007199254740993);
    EXPECT_EQ(ds.FieldByName("f")->AsFloat(), 2.5);
    // The zero date becomes 0.0 in the dataset, so null has to be checked apart from the value.
    EXPECT_FALSE(ds.FieldByName("d")->IsNull());
    EXPECT_EQ(ds.FieldByName("d")->AsDateTime(), 0.0) << "1899-12-30";
    EXPECT_EQ(ds.FieldByName("b")->AsBytes(), QByteArray(nulBytes.data(), 5));
    EXPECT_EQ(ds.FieldByName("m")->AsString(), QString::fromUtf8("长文本"));
    ds.Next();
    EXPECT_TRUE(ds.FieldByName("t")->IsNull());
    EXPECT_TRUE(ds.FieldByName("b")->IsNull());
    // The stored quarter of a second is left out of the text.
    EXPECT_EQ(DateTimeToText(ds.FieldByName("d")->AsDateTime()), "2024-05-06 07:08:09");

    // The dataset's values go back in bound, unchanged.
    ds.First();
    std::vector<TDbValue> values;
    for (int i = 0; i < ds.FieldCount(); ++i) values.push_back(DbValueFromField(*ds.Fields(i)));
    // A new key, because id 1 is already taken; the two selects below leave out id, so the rows
    // can be compared whole.
    values[0] = 3;
    ASSERT_TRUE(m_Conn->Exec("INSERT INTO kinds VALUES (?, ?, ?, ?, ?, ?, ?)", values));
    TDbRows a, b;
    ASSERT_TRUE(m_Conn->Query("SELECT t, n, f, d, b, m FROM kinds WHERE id = 1", a));
    ASSERT_TRUE(m_Conn->Query("SELECT t, n, f, d, b, m FROM kinds WHERE id = 3", b));
    EXPECT_EQ(a.Rows, b.Rows);

    // A failed select leaves the dataset as it was.
    EXPECT_FALSE(QueryDataSet(*m_Conn, "SELECT * FROM no_such_table", ds));
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldCount(), 7);

    // An empty result keeps its fields.
    ASSERT_TRUE(QueryDataSet(*m_Conn, "SELECT id, t FROM kinds WHERE id = ?", {99}, ds));
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.FieldCount(), 2);
}

}  // namespace
