// The real server program's query wiring: report statements on the read-only
// account, the web states in patient queries, the patient data change audit.
#include <gtest/gtest.h>
#include <signal.h>

#include "uClientDataSet.h"
#include "uScriptedClient.h"
#include "uServerProgram.h"
#include "uTestDatabase.h"

namespace {

using kvsrv::TServerProgram;
using kvtest::TBytes;
using kvtest::TScriptedClient;

// Sends the server one kind of client request after another over a single login and checks each by
// its own evidence. Statements are judged by the data set in the reply and by a direct count in
// the database, the patient query by two bytes of its reply, and the change record by a line in
// the log.
TEST(ServerQueries, ReportStatementsRunReadOnlyAndChangesAreAudited) {
    kvtest::ScratchDatabase db("srvqueries");
    TServerProgram server("queries");
    server.WriteConfig(TServerProgram::ForDatabase(db.Name()));
    ASSERT_GT(server.Start(), 0);
    ASSERT_TRUE(server.WaitListening()) << server.LogText();
    TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));

    ASSERT_TRUE(client.Send(TScriptedClient::WithText({2, 7, 3, 1}, "select user_name from sys_user")));
    auto users = client.WaitForPrefix({2, 7, 3, 1}, 10000);
    ASSERT_TRUE(users);
    TClientDataSet ds;
    // The data set starts at offset 4, behind the four bytes that repeat the request's head.
    ASSERT_TRUE(TScriptedClient::ReadStream(users->Bytes, 4, ds));
    EXPECT_EQ(ds.RecordCount(), 1);
    // The alias names the result column x, so a refusal cannot rest on the name of the returned
    // column.
    for (const char* text : {"select pass_word as x from sys_user", "delete from sys_user"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(client.Send(TScriptedClient::WithText({2, 7, 3, 2}, text)));
        auto r = client.WaitForPrefix({2, 7, 3, 2}, 10000);
        ASSERT_TRUE(r);
        TClientDataSet refused;
        // An unreadable reply and an empty data set both count as refused; only returned rows
        // fail.
        EXPECT_FALSE(TScriptedClient::ReadStream(r->Bytes, 4, refused) && refused.RecordCount() > 0);
    }
    // A delete returns no rows even when it runs, so the table itself is counted over a separate
    // connection.
    MYSQL* conn = db.Connect();
    EXPECT_EQ(kvtest::QueryRows(conn, "SELECT COUNT(*) FROM sys_user"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    mysql_close(conn);

    // No web service answers here: both states 0.
    ASSERT_TRUE(client.Send(TScriptedClient::WithText({2, 4, 4, 0}, "name like '%'")));
    auto patients = client.WaitForPrefix({2, 4, 4, 0}, 10000);
    ASSERT_TRUE(patients);
    // Stops the test before bytes 4 and 5 are read from a shorter reply.
    ASSERT_GE(patients->Bytes.size(), 6u);
    EXPECT_EQ(patients->Bytes[4], 0);
    EXPECT_EQ(patients->Bytes[5], 0);

    const std::string xml = R"(<AlterInfo><DOCID docId="4711"/><PID prePId="5" afterPId="6"/></AlterInfo>)";
    TBytes alter;
    for (std::uint8_t b : {2, 3, 9}) alter.push_back(b);
    // The length goes low byte first and leaves out the closing zero: the 74 characters here give
    // 4A 00 00 00, and the whole message is 3 + 4 + 74 + 1 = 82 bytes.
    for (int i = 0; i < 4; ++i) alter.push_back(static_cast<std::uint8_t>((xml.size() >> (8 * i)) & 0xFF));
    for (char c : xml) alter.push_back(static_cast<std::uint8_t>(c));
    alter.push_back(0);
    ASSERT_TRUE(client.Send(alter));
    // The record has no reply: its audit line is waited for in the log (a
    // stop would cancel a request still queued).
    const std::string audit = "TDataProcessorClient::DoDocumentAlterInfo::档案号:4711 修改孕妇信息 p_id:5 改为:6";
    EXPECT_TRUE(kvsrv::WaitUntil([&] { return server.LogText().find(audit) != std::string::npos; }, 20000))
        << server.LogText();
    client.Close();
    ASSERT_TRUE(server.Signal(SIGTERM));
    EXPECT_EQ(server.WaitExit(30000), 0);
}

}  // namespace
