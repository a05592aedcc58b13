// The schema and seed files build a database with every table, key and first
// row that the server relies on.
#include <gtest/gtest.h>

#include "uTestDatabase.h"

namespace {

// One expected table. The key is compared as a whole string with the list MySQL joins, so it takes
// commas without spaces.
struct TableKey {
    const char* table;
    const char* key;  // primary key columns in order, comma separated; "" for none
};

// Names must match the database letter for letter, in their existing spelling. The key test walks
// this list only, so a table that is missing here goes unnoticed there.
const TableKey kTables[] = {
    {"sys_user", "user_name"},
    {"sys_role", "sys_id"},
    {"sys_role_action", "role_sysid,action_sysid"},
    {"sys_role_device", "role_sysid,device_sysid"},
    {"sys_role_report", "role_sysid,reprot_sysid"},
    {"sys_action", "sys_id"},
    {"sys_device", "sys_id"},
    {"dic_event", "sys_id"},
    {"dic_hospital", "sys_id"},
    {"dic_warn", "sys_id"},
    {"dic_device_group", "sys_id"},
    {"doctor", "id"},
    {"sys_config", "definition"},
    {"startup_config", "definition"},
    {"sys_layout_res", "sys_language,frm_name,ctl_name"},
    {"sys_update_file", "file_name"},
    {"sys_id_create", "table_name"},
    {"patient", "p_id"},
    {"document", "doc_id"},
    {"document_data", "doc_id,data_type,order_no"},
    {"document_warn", "doc_id,fhr_no,doc_pos_begin,warn_sysid"},
    {"document_bp_list", "doc_id,doc_pos"},
    {"document_event", "doc_id,doc_pos,event_sysid,fhr_no"},
    {"document_analyse_event", "doc_id,doc_pos,event_sysid,fhr_no"},
    {"document_base_analyse", "doc_id,operator_sysid,analyse_time"},
    // One record keeps many three-category assessments: doc_id selects them but cannot be unique.
    {"document_three_analyse", ""},
    {"sys_report_params", "rp_sysid,name"},
    {"param_document", "doc_id,p_id"},
    {"param_data", "doc_id,data_type,order_no"},
    {"param_bp_list", "doc_id,local_time"},
    {"param_warn", "doc_id,doc_pos_begin,warn_sysid"},
    {"remote_document_not_patient", "doc_id"},
    {"document_not_uploaded", "doc_id"},
    {"sys_log", ""},
};

// The scratch database is created once for the whole suite, while each test opens and closes its
// own connection. Rows that one test inserts or deletes therefore stay that way for the tests
// after it, so a new test should use values of its own, as with doc_id '77' and log_app 's' below.
class SchemaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Db = new kvtest::ScratchDatabase("schema"); }
    static void TearDownTestSuite() {
        delete s_Db;
        // Cleared so that no pointer to the deleted database remains.
        s_Db = nullptr;
    }
    void SetUp() override { m_Conn = s_Db->Connect(); }
    void TearDown() override { mysql_close(m_Conn); }

    // Values come back as strings, numbers included, which is why counts are compared with "1".
    // Reading a missing row with at() throws, and GoogleTest reports that as a failure of the
    // test.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        return kvtest::QueryRows(m_Conn, sql);
    }

    static kvtest::ScratchDatabase* s_Db;
    MYSQL* m_Conn = nullptr;
};

// A static member that is not inline needs this one definition outside the class.
kvtest::ScratchDatabase* SchemaTest::s_Db = nullptr;

TEST_F(SchemaTest, EveryTableExistsWithItsKey) {
    for (const TableKey& t : kTables) {
        SCOPED_TRACE(t.table);
        auto exists = Rows(
            "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
            "AND table_name = '" +
            std::string(t.table) + "'");
        // A missing table ends the whole test here, since asking for its key would tell nothing
        // more.
        ASSERT_EQ(exists.at(0).at(0), "1");
        // The columns are joined in index order, so sys_role_action must give
        // "role_sysid,action_sysid"; the same two columns the other way round would fail.
        auto key = Rows(
            "SELECT GROUP_CONCAT(column_name ORDER BY seq_in_index) FROM information_schema.statistics "
            "WHERE table_schema = DATABASE() AND table_name = '" +
            std::string(t.table) + "' AND index_name = 'PRIMARY'");
        // An aggregate without GROUP BY returns one row even when nothing matches, with NULL in
        // it. A table without a primary key thus arrives as "<null>" and is turned into the empty
        // key of the list.
        std::string got = key.empty() || key[0][0] == "<null>" ? "" : key[0][0];
        EXPECT_EQ(got, t.key);
    }
}

TEST_F(SchemaTest, ThreeCategoryAssessmentsAreFoundByRecord) {
    // Sequence number 1 is the leading column of an index, the one a search by record needs. The
    // table has no primary key, so the row found belongs to a secondary index.
    auto first = Rows(
        "SELECT column_name FROM information_schema.statistics WHERE table_schema = DATABASE() "
        "AND table_name = 'document_three_analyse' AND seq_in_index = 1");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0][0], "doc_id");
    // Two assessments of one record are both kept.
    std::string error;
    // The two rows differ only in their time; a unique index on doc_id would reject the second and
    // make the script fail.
    EXPECT_TRUE(
        kvtest::RunScript(m_Conn,
                          "INSERT INTO document_three_analyse (doc_id, saveTime, operator_sysid) "
                          "VALUES ('77', '2026-01-01 10:00:00', '1'), ('77', '2026-01-01 11:00:00', '1')",
                          &error))
        << error;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM document_three_analyse WHERE doc_id = '77'").at(0).at(0), "2");
}

TEST_F(SchemaTest, EveryTableStoresUtf8mb4) {
    auto other = Rows(
        "SELECT table_name, table_collation FROM information_schema.tables "
        "WHERE table_schema = DATABASE() AND table_collation NOT LIKE 'utf8mb4%'");
    // The message reads other[0][0] only when the expectation fails, that is, when there is at
    // least one row.
    EXPECT_TRUE(other.empty()) << other.size() << " tables not in utf8mb4, first: " << other[0][0];
    // A four-byte character and Chinese text survive a round trip.
    ASSERT_TRUE(kvtest::RunScript(m_Conn,
                                  "INSERT INTO sys_log (create_time, log_str, log_app) "
                                  "VALUES (NOW(), '胎心监护 \xF0\x9F\x91\xB6', 's')",
                                  nullptr));
    // The bytes F0 9F 91 B6 form one character that MySQL's three-byte utf8 cannot hold, so
    // getting them back unchanged shows that table and connection both use the full encoding. The
    // filter on log_app picks out the row just inserted.
    auto back = Rows("SELECT log_str FROM sys_log WHERE log_app = 's' ORDER BY create_time DESC LIMIT 1");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0][0], "胎心监护 \xF0\x9F\x91\xB6");
}

TEST_F(SchemaTest, SeedRowsAreThere) {
    // The placeholder patient that records without a patient point to.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM patient WHERE p_id = '1000'").at(0).at(0), "1");
    // Every table with a table id has its id counter.
    for (const char* counted : {"document", "patient"}) {
        // The count has to be exactly 1: a missing counter fails, and so does a doubled one.
        SCOPED_TRACE(counted);
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys_id_create WHERE table_name = '" + std::string(counted) + "'")
                      .at(0)
                      .at(0),
                  "1");
    }
    // The automatic recording settings the server derives its cycles from.
    for (const char* def : {"AutoBeginTime", "AutoStopTime"}) {
        SCOPED_TRACE(def);
        EXPECT_EQ(
            Rows("SELECT COUNT(*) FROM sys_config WHERE definition = '" + std::string(def) + "'").at(0).at(0),
            "1");
    }
    // For these two tables it is enough that they are not empty, so the text is converted to a
    // number and compared with 0.
    EXPECT_GT(std::stoi(Rows("SELECT COUNT(*) FROM dic_event").at(0).at(0)), 0);
    EXPECT_GT(std::stoi(Rows("SELECT COUNT(*) FROM startup_config").at(0).at(0)), 0);
    // Every alarm the bed document raises has its dictionary row.
    for (const char* warn : {"fhr_high", "fhr_low"}) {
        SCOPED_TRACE(warn);
        EXPECT_EQ(
            Rows("SELECT COUNT(*) FROM dic_warn WHERE sys_id = '" + std::string(warn) + "'").at(0).at(0),
            "1");
    }
    // A first administrator who can log in: a live user with an MD5 password and a role that exists.
    auto admin = Rows(
        "SELECT u.pass_word, r.sys_id FROM sys_user u JOIN sys_role r ON r.sys_id = u.role_id "
        "WHERE u.deleted <> 1");
    // The join drops users whose role does not exist, and the condition drops deleted ones, also
    // those where deleted is NULL, because that comparison is not true in SQL. At least one user
    // must remain; only the first is examined.
    ASSERT_FALSE(admin.empty());
    // An MD5 value written in hexadecimal has 32 digits. Lower-case letters would fail the next
    // check, so the seed must store upper case.
    EXPECT_EQ(admin[0][0].size(), 32u);
    EXPECT_EQ(admin[0][0].find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// Takes the database back to actions up to 117, runs the seed over it and expects the later
// actions, their grants to role 1 and the counter to be complete again. Existing rows make this
// different from seeding an empty database: the seed has to add what is missing and leave the
// rest.
TEST_F(SchemaTest, EverySeededActionIsGrantedToTheAdministratorAndCountedOnAnOlderDatabaseToo) {
    // A database seeded before the monitoring window's actions came.
    std::string error;
    ASSERT_TRUE(kvtest::RunScript(m_Conn,
                                  "DELETE FROM sys_role_action WHERE action_sysid > 117;"
                                  "DELETE FROM sys_action WHERE sys_id > 117;"
                                  "UPDATE sys_id_create SET max_id = 117 WHERE table_name = 'sys_action';",
                                  &error))
        << error;
    ASSERT_TRUE(
        kvtest::RunScript(m_Conn, kvtest::ReadTextFile(kvtest::SourcePath("resources/sql/seed.sql")), &error))
        << error;
    for (const char* action :
         {"actSysConfig", "actAlarmTest", "actMonitorStart", "actMonitorPrint", "actMonitorMachineControl",
          "actMonitorAnalyse", "actMonitorSet", "actMonitorPartogram", "actDocumentDelete"}) {
        SCOPED_TRACE(action);
        // The join counts pairs of action and grant, so 1 means that the name exists once and is
        // granted once; without the grant the count would be 0.
        EXPECT_EQ(
            Rows("SELECT COUNT(*) FROM sys_action a JOIN sys_role_action r ON r.action_sysid = a.sys_id "
                 "AND r.role_sysid = 1 WHERE a.`name` = '" +
                 std::string(action) + "'")
                .at(0)
                .at(0),
            "1");
    }
    // Looks for actions without a grant. The role condition belongs in the ON clause: there, an
    // ungranted action stays in the result with NULL on the right and is counted, while in WHERE
    // it would be filtered out and the test could not fail.
    EXPECT_EQ(
        Rows("SELECT COUNT(*) FROM sys_action a LEFT JOIN sys_role_action r ON r.action_sysid = a.sys_id "
             "AND r.role_sysid = 1 WHERE r.role_sysid IS NULL")
            .at(0)
            .at(0),
        "0");
    // The next id handed out is free.
    EXPECT_EQ(Rows("SELECT max_id FROM sys_id_create WHERE table_name = 'sys_action'").at(0).at(0),
              Rows("SELECT MAX(sys_id) FROM sys_action").at(0).at(0));
    // A counter a site has raised stays.
    ASSERT_TRUE(kvtest::RunScript(
        m_Conn, "UPDATE sys_id_create SET max_id = 500 WHERE table_name = 'sys_action';", &error))
        << error;
    // The counter at 500 now lies above the highest action id. The seed may raise a counter that
    // is too low, as it did from 117, but must not pull this one down, or ids already handed out
    // at the site could come again.
    ASSERT_TRUE(
        kvtest::RunScript(m_Conn, kvtest::ReadTextFile(kvtest::SourcePath("resources/sql/seed.sql")), &error))
        << error;
    EXPECT_EQ(Rows("SELECT max_id FROM sys_id_create WHERE table_name = 'sys_action'").at(0).at(0), "500");
}

// The other tests find seed rows without running the script, so the database arrives seeded and
// this is a further run. An insert that collided with an existing key would make RunScript fail,
// with the reason in error.
TEST_F(SchemaTest, SeedIsRepeatable) {
    std::string error;
    EXPECT_TRUE(
        kvtest::RunScript(m_Conn, kvtest::ReadTextFile(kvtest::SourcePath("resources/sql/seed.sql")), &error))
        << error;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM patient WHERE p_id = '1000'").at(0).at(0), "1");
}

}  // namespace
