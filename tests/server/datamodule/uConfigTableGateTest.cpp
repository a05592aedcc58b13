// The configuration commands on the real server: each command saves, loads
// and numbers only its own tables, the rights tables change only through
// their owning commands, and the user and action administration needs the
// role's right to administer users.
#include <gtest/gtest.h>

#include "uClientDataSet.h"
#include "uClientServiceFixture.h"
#include "uScriptedClient.h"

namespace {

using kvtest::TBytes;
using kvtest::TScriptedClient;

// Works with two clients on one server: m_Client from the base class, which may administer users
// and maintain reports, and m_Nurse, which may do neither. A test loads a table with Read, changes
// it locally, offers it with Save and then looks into the database with Rows, so that an answer
// byte alone never counts as proof of a change.
class ConfigTableGateTest : public kvtest::TLoggedInServiceTest {
protected:
    ConfigTableGateTest() : TLoggedInServiceTest("cfggate") {}

    void SetUp() override {
        // Has to come first: the rows below go into the database, and the nurse connects to the
        // server, that the base class sets up.
        TLoggedInServiceTest::SetUp();
        // A ward user whose role may change settings but not administer users.
        Exec("INSERT INTO sys_role (sys_id, `name`) VALUES (2, 'ward');"
             "INSERT INTO sys_role_action (role_sysid, action_sysid) VALUES (2, 101), (2, 122);"
             "INSERT INTO sys_user (sys_id, user_name, pass_word, role_id, deleted) VALUES "
             "(2, 'nurse', '" + TScriptedClient::Md5Hex("nurse") + "', '2', 0);");
        // The user row has to exist before this login. It holds the MD5 hex text of the password,
        // while Login takes the plain one.
        ASSERT_TRUE(m_Nurse.Connect(m_Rig->Port()));
        ASSERT_TRUE(m_Nurse.Login("nurse", "nurse"));
    }
    void TearDown() override {
        // The second connection is closed before the base class takes down what it set up, in
        // reverse order of SetUp.
        m_Nurse.Close();
        TLoggedInServiceTest::TearDown();
    }

    // The table as the client reads it through the command.
    static bool Read(TScriptedClient& c, std::uint8_t command, std::uint8_t tableId, TClientDataSet& ds) {
        // The third byte picks the operation: 1 loads, 2 saves, 3 asks for a new id. The answer
        // repeats these four bytes, so the table's stream starts at offset 4.
        if (!c.Send({2, command, 1, tableId})) return false;
        auto r = c.WaitForPrefix({2, command, 1, tableId}, 8000);
        return r && TScriptedClient::ReadStream(r->Bytes, 4, ds);
    }
    // The save's answer byte; -1 without an answer.
    static int Save(TScriptedClient& c, std::uint8_t command, std::uint8_t tableId, const TClientDataSet& ds) {
        // A request that could not be sent also gives -1. Tests therefore compare with 0 for a
        // refusal and 1 for a stored change, and silence passes for neither.
        if (!c.Send(TScriptedClient::SaveRequest(command, tableId, ds))) return -1;
        auto r = c.WaitForPrefix({2, command, 2, tableId}, 8000);
        return r && r->Bytes.size() >= 5 ? r->Bytes[4] : -1;
    }
    // Whether the request is answered: a served request sent after it is
    // answered first, since a connection's requests run in order.
    static bool Answered(TScriptedClient& c, const TBytes& request) {
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns bool.
        EXPECT_TRUE(c.Send(request));
        EXPECT_TRUE(c.Send({2, 12, 1, 21}));
        EXPECT_TRUE(c.WaitForPrefix({2, 12, 1, 21}, 8000)) << "the connection no longer answers";
        // An answer begins with the request's own bytes, so the request serves as the prefix. No
        // waiting is needed: the answer to the later request is already here, and an earlier one
        // would have come before it.
        return c.WaitForPrefix(request, 0).has_value();
    }

    // Logged in as nurse with role 2, which holds the actions 101 and 122.
    TScriptedClient m_Nurse;
};

TEST_F(ConfigTableGateTest, ActionsAreSavedOnlyWithTheRightToAdministerUsers) {
    TClientDataSet actions;
    ASSERT_TRUE(Read(m_Client, 15, 6, actions));
    ASSERT_TRUE(actions.Locate("sys_id", 110));
    actions.Edit();
    actions.FieldByName("description")->SetAsString("报表");
    actions.Post();
    // The same changed table is offered by both users, the nurse first. As the administrator's
    // save of it succeeds further down, this refusal can only come from the missing right and not
    // from the data.
    EXPECT_EQ(Save(m_Nurse, 15, 6, actions), 0);
    EXPECT_EQ(Rows("SELECT description FROM sys_action WHERE sys_id = 110")[0][0], "报表查看");
    EXPECT_FALSE(Answered(m_Nurse, {2, 15, 3, 6})) << "no new id without the right";
    EXPECT_EQ(Save(m_Client, 15, 6, actions), 1);
    EXPECT_EQ(Rows("SELECT description FROM sys_action WHERE sys_id = 110")[0][0], "报表");
    // Loading the actions needs a login only.
    TClientDataSet shown;
    EXPECT_TRUE(Read(m_Nurse, 15, 6, shown));
}

// Two valid changes are first offered through commands that do not own their tables, then through
// command 5, which does. The user at work has the right throughout, so the command alone decides.
TEST_F(ConfigTableGateTest, EachCommandChangesOnlyItsOwnTables) {
    // A user row and a role right, offered through foreign commands.
    TClientDataSet users;
    ASSERT_TRUE(Read(m_Client, 5, 1, users));
    ASSERT_TRUE(users.Locate("user_name", "nurse"));
    users.Edit();
    users.FieldByName("role_id")->SetAsString("1");
    users.Post();
    TClientDataSet rights;
    ASSERT_TRUE(Read(m_Client, 5, 3, rights));
    rights.Append();
    rights.FieldByName("role_sysid")->SetAsInteger(2);
    rights.FieldByName("action_sysid")->SetAsInteger(104);
    rights.Post();
    struct TCase {
        std::uint8_t Command;
        std::uint8_t Table;
        const TClientDataSet* Changes;
    };
    // The command and table are cast to int in the message because std::uint8_t would print as a
    // character.
    for (const TCase& c : {TCase{13, 1, &users}, TCase{4, 3, &rights}, TCase{6, 1, &users}, TCase{6, 3, &rights},
                           TCase{12, 3, &rights}, TCase{17, 1, &users}})
        EXPECT_EQ(Save(m_Client, c.Command, c.Table, *c.Changes), 0) << int(c.Command) << "/2/" << int(c.Table);
    // The nurse still has role 2, and the role still has the two actions given to it in SetUp.
    EXPECT_EQ(Rows("SELECT role_id FROM sys_user WHERE user_name = 'nurse'")[0][0], "2");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys_role_action WHERE role_sysid = 2")[0][0], "2");
    // Loads and requests for new ids through a foreign command get no answer at all, unlike a
    // refused save, which is answered with 0.
    for (const TBytes& request : {TBytes{2, 17, 3, 1}, TBytes{2, 6, 3, 2}, TBytes{2, 13, 3, 22},
                                  TBytes{2, 12, 1, 1}, TBytes{2, 16, 1, 21}})
        EXPECT_FALSE(Answered(m_Client, request)) << int(request[1]) << "/" << int(request[2]) << "/"
                                                  << int(request[3]);
    // An unanswered request for a new id must not use up a number either. The counters stand at 1
    // although SetUp added a user and a role with id 2, because those inserts went past the
    // counter.
    EXPECT_EQ(Rows("SELECT max_id FROM sys_id_create WHERE table_name = 'sys_user'")[0][0], "1");
    EXPECT_EQ(Rows("SELECT max_id FROM sys_id_create WHERE table_name = 'sys_role'")[0][0], "1");

    // The owning command, with the right: both land.
    EXPECT_EQ(Save(m_Client, 5, 1, users), 1);
    EXPECT_EQ(Save(m_Client, 5, 3, rights), 1);
    EXPECT_EQ(Rows("SELECT role_id FROM sys_user WHERE user_name = 'nurse'")[0][0], "1");
    EXPECT_TRUE(Answered(m_Client, {2, 5, 3, 1}));
}

// The nurse's load and her request for a new id stay unanswered, while the same load is answered
// for m_Client.
TEST_F(ConfigTableGateTest, UserAdministrationIsClosedToARoleWithoutTheRight) {
    EXPECT_FALSE(Answered(m_Nurse, {2, 5, 1, 1}));
    EXPECT_FALSE(Answered(m_Nurse, {2, 5, 3, 2}));
    EXPECT_TRUE(Answered(m_Client, {2, 5, 1, 1}));
    TClientDataSet roles;
    // Loaded by m_Client, since the nurse gets no answer to this load; she then offers a table she
    // could not have read herself.
    ASSERT_TRUE(Read(m_Client, 5, 2, roles));
    ASSERT_TRUE(roles.Locate("sys_id", 2));
    roles.Edit();
    roles.FieldByName("name")->SetAsString("admins");
    roles.Post();
    EXPECT_EQ(Save(m_Nurse, 5, 2, roles), 0);
    EXPECT_EQ(Rows("SELECT `name` FROM sys_role WHERE sys_id = 2")[0][0], "ward");
}

TEST_F(ConfigTableGateTest, SettingsFormsNeedALoginOnly) {
    // Each client loads its own copy and writes a different value, 165 and then 170. With equal
    // values the second check would pass on what the first client had stored.
    for (TScriptedClient* c : {&m_Client, &m_Nurse}) {
        TClientDataSet warn;
        ASSERT_TRUE(Read(*c, 12, 21, warn));
        ASSERT_TRUE(warn.Locate("sys_id", "fhr_high"));
        warn.Edit();
        warn.FieldByName("warn_value")->SetAsString(c == &m_Client ? "165" : "170");
        warn.Post();
        EXPECT_EQ(Save(*c, 12, 21, warn), 1);
        EXPECT_EQ(Rows("SELECT warn_value FROM dic_warn WHERE sys_id = 'fhr_high'")[0][0],
                  c == &m_Client ? "165" : "170");
    }
    // The device form loads devices and groups, and saves devices only.
    TClientDataSet groups;
    EXPECT_TRUE(Read(m_Nurse, 16, 22, groups));
    groups.Append();
    groups.FieldByName("sys_id")->SetAsInteger(4100);
    groups.FieldByName("device_group_name")->SetAsString("B");
    groups.Post();
    // The same new group is refused by command 16, which had loaded the table, and stored by
    // command 17. Being able to load a table through a command gives no right to save it there.
    EXPECT_EQ(Save(m_Nurse, 16, 22, groups), 0);
    EXPECT_EQ(Save(m_Nurse, 17, 22, groups), 1);
    EXPECT_EQ(Rows("SELECT device_group_name FROM dic_device_group WHERE sys_id = 4100")[0][0], "B");

}

}  // namespace

// One new report is offered by the wrong user, through the wrong command and as the wrong table,
// and last by m_Client through command 7. The unnamed namespace is closed by now, but its fixture
// can still be named within the same source file.
TEST_F(ConfigTableGateTest, ReportTablesAreSavedOnlyByTheReportCommandsWithTheRightToMaintainReports) {
    // An empty report table with its columns, and one new report in it.
    ASSERT_TRUE(m_Client.Send({2, 7, 1, 8, 1, 0, 0, 0, 0, 0}));
    // This answer repeats five bytes before the stream, not four, so Read cannot be used and the
    // stream is read from offset 5.
    auto loaded = m_Client.WaitForPrefix({2, 7, 1, 8, 1}, 8000);
    ASSERT_TRUE(loaded);
    TClientDataSet report;
    ASSERT_TRUE(TScriptedClient::ReadStream(loaded->Bytes, 5, report));
    report.Append();
    report.FieldByName("sys_id")->SetAsInteger(7);
    report.FieldByName("name")->SetAsString("周报");
    report.Post();
    struct TCase {
        TScriptedClient* Client;
        std::uint8_t Command;
        std::uint8_t Table;
        const char* Why;
    };
    for (const TCase& c : {TCase{&m_Nurse, 7, 8, "a role without actReportManager"},
                           TCase{&m_Nurse, 8, 8, "the runner's command, without the right"},
                           TCase{&m_Client, 7, 11, "not a report table"}, TCase{&m_Client, 4, 8, "record command"},
                           TCase{&m_Client, 6, 8, "document command"}, TCase{&m_Client, 12, 8, "dictionary command"}})
        EXPECT_EQ(Save(*c.Client, c.Command, c.Table, report), 0) << c.Why;
    // Counted once after the whole loop: no refused save may have left a row behind.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sys_report")[0][0], "0");
    EXPECT_EQ(Save(m_Client, 7, 8, report), 1);
    EXPECT_EQ(Rows("SELECT `name` FROM sys_report WHERE sys_id = 7")[0][0], "周报");
}
