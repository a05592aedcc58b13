// Dictionaries, patient searches and queries, the month count and the
// user-defined reports through a scripted client against a seeded database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "uClientDataSet.h"
#include "uClientServiceFixture.h"
#include "uCodePage.h"
#include "uLog.h"
#include "uMemoryStream.h"
#include "uScriptedClient.h"
#include "uWaitUntil.h"

namespace {

using kvtest::TBytes;
using kvtest::TScriptedClient;

// Each test sends a byte message with a fixed numeric header, waits for the reply that echoes the
// start of that header, and decodes the table stream behind it into a client dataset. The fixture
// logs a client in against a scratch database for each test, and Ask, Column and EmptyTableReply
// turn replies into values to compare. Seeding goes through a direct connection before the
// requests, and the same connection checks afterwards what was or was not written. Where a request
// has no reply, the tests poll the table or the log for its effect. Int32 appends a number to a
// message with the lowest byte first, so 2 becomes 2, 0, 0, 0.
TBytes Int32(TBytes head, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        head.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    return head;
}

// The base fixture sets up database, service and login anew for each test, so rows seeded in one
// test never reach another.
class ClientQueriesTest : public kvtest::TLoggedInServiceTest {
protected:
    ClientQueriesTest() : TLoggedInServiceTest("queries") {}

    // Sends the request and reads the dataset of the reply that begins with
    // prefix; the stream follows a header of headerLength bytes.
    bool Ask(const TBytes& request, const TBytes& prefix, TClientDataSet& ds, TBytes* reply = nullptr,
             size_t headerLength = 0) {
        // False means a failed send, no reply within 8 seconds or an unreadable stream. A
        // headerLength of 0 means the stream starts right after the prefix. Pass a length when the
        // header has further bytes that the caller wants to check rather than match.
        if (!m_Client.Send(request)) return false;
        auto r = m_Client.WaitForPrefix(prefix, 8000);
        if (!r) return false;
        if (reply) *reply = r->Bytes;
        return TScriptedClient::ReadStream(r->Bytes, headerLength ? headerLength : prefix.size(), ds);
    }
    // The reply is the header and an empty table.
    static bool EmptyTableReply(const TBytes& reply, size_t headerLength) {
        // The expected bytes come from the server's own empty table, so the check follows any
        // change of its format. The lengths are compared before the contents, which keeps
        // std::equal inside the reply, and the test for more than 0 bytes stops an empty stream
        // from matching a bare header.
        TMemoryStream empty;
        TServerDataModule::EmptyTableStream(empty);
        const auto* p = static_cast<const std::uint8_t*>(empty.Memory());
        return empty.Size() > 0 && reply.size() == headerLength + static_cast<size_t>(empty.Size()) &&
               std::equal(p, p + empty.Size(), reply.begin() + static_cast<long>(headerLength));
    }
    // A heartbeat round trip shows that the connection still works, not that earlier requests have
    // finished. Tests that depend on an effect wait for it separately.
    bool Alive() { return m_Client.Send({2, 19, 42}) && m_Client.WaitForPrefix({2, 19, 42}, 5000); }
    // Values come back in row order, so comparisons also check the sorting. The cursor is left at
    // the end of the dataset.
    static std::vector<std::string> Column(TClientDataSet& ds, const char* field) {
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(field)->AsString().toStdString());
        return out;
    }

    // Eight patients with records; P2's latest record is deleted; the
    // placeholder "1000" has a record and a last_time in March too.
    void SeedPatients() {
        // The patient's max_times matches the times of its latest record: P1 has 2, which points
        // to D12 and not D11. D11 and D12 carry different gp, bed and controller values so that a
        // join with the wrong record shows. The placeholder row must already be in the fresh
        // database, since it is only updated here.
        std::string sql =
            "UPDATE patient SET max_times = 1, last_time = '2026-03-01 07:00:00' WHERE p_id = '1000';"
            "INSERT INTO document (doc_id, p_id, times, happen_time, deleted) VALUES "
            "('D0', '1000', 1, '2026-03-01 07:00:00', 0);"
            "INSERT INTO patient (p_id, name, phone, max_times, last_time) VALUES "
            "('P1', '王一', '13800000001', 2, '2026-03-10 08:00:00'),"
            "('P2', '李二', '13800000002', 1, '2026-03-12 09:00:00');"
            "INSERT INTO document (doc_id, p_id, times, happen_time, deleted, gp, hospital_bed_no, "
            "controller) VALUES "
            "('D11', 'P1', 1, '2026-02-10 08:00:00', 0, 'g0', 'h0', 'c0'),"
            "('D12', 'P1', 2, '2026-03-10 08:00:00', 0, 'G1', 'H1', 'C1'),"
            "('D21', 'P2', 1, '2026-03-12 09:00:00', 1, 'G2', 'H2', 'C2');";
        // For i = 3 this gives P3 with phone 13900000003, record D31 and the time 2026-01-03
        // 10:00:00. The dates rise with the number, so newest first means P8 down to P3. The
        // number must stay a single digit, because the date and phone texts put fixed digits
        // before it.
        for (int i = 3; i <= 8; ++i) {
            const std::string n = std::to_string(i);
            sql += "INSERT INTO patient (p_id, name, phone, max_times, last_time) VALUES ('P" + n + "', '张" +
                   n + "', '1390000000" + n + "', 1, '2026-01-0" + n +
                   " 10:00:00');"
                   "INSERT INTO document (doc_id, p_id, times, happen_time, deleted) VALUES ('D" +
                   n + "1', 'P" + n + "', 1, '2026-01-0" + n + " 10:00:00', 0);";
        }
        Exec(sql);
    }
};

TEST_F(ClientQueriesTest, Dictionaries) {
    Exec("INSERT INTO doctor (doctorid, name, phone) VALUES (1, 'Dr A', '1'), (2, 'Dr B', '2');");
    TClientDataSet events;
    ASSERT_TRUE(Ask({2, 2, 1, 16}, {2, 2, 1, 16}, events));
    // The count is compared with the table itself, so the test holds when the seeded events
    // change.
    EXPECT_EQ(events.RecordCount(), std::stoi(Rows("SELECT COUNT(*) FROM dic_event")[0][0]));
    const auto ids = Column(events, "sys_id");
    EXPECT_NE(std::find(ids.begin(), ids.end(), "1"), ids.end()) << "ids up to 100 too";
    TClientDataSet doctors;
    ASSERT_TRUE(Ask({2, 2, 1, 37}, {2, 2, 1, 37}, doctors));
    EXPECT_EQ(Column(doctors, "name"), (std::vector<std::string>{"Dr A", "Dr B"}));
    // Table 5 is not served by this command, and the heartbeat shows that asking for it does not
    // cost the connection.
    ASSERT_TRUE(m_Client.Send({2, 2, 1, 5}));
    ASSERT_TRUE(Alive());
    EXPECT_FALSE(m_Client.WaitForPrefix({2, 2, 1, 5}, 0)) << "other tables get no reply";
}

TEST_F(ClientQueriesTest, PatientSearchModes) {
    SeedPatients();
    struct Case {
        std::uint8_t Mode;
        const char* Text;
        std::uint8_t ReplyMode;
        std::vector<std::string> PIds;  // in reply order
    };
    // Mode 0 leaves out P2, whose latest record is deleted, and the placeholder, whose March date
    // would otherwise put it between P1 and P8. Mode 11 goes by the month of last_time alone, so
    // both appear there: 12 March, 10 March, 1 March. Mode 12 is answered with mode 9. With P5
    // sorted first and the rest oldest first, a limit of 2 gives P5 and then P3.
    const Case cases[] = {
        {0, "name like '%'", 0, {"P1", "P8", "P7", "P6", "P5", "P4", "P3"}},
        {1, "name like '王%' or phone = '13900000003'", 1, {"P1", "P3"}},
        {11, "2026-03", 11, {"P2", "P1", "1000"}},
        {12, "", 9, {}},
        {3, "doc_id = 'D12'", 3, {"P1"}},
        {3, "doc_id = 'nothing'", 3, {}},
        {3, "d.doc_id = 'D21'", 3, {}},  // P2's latest record is deleted
        {8, "order by last_time desc limit 5", 8, {"P1", "P8", "P7", "P6", "P5"}},
        {8, "order by p_id = 'P5' desc, last_time asc limit 2", 8, {"P5", "P3"}},
        // Other shapes and columns: the mode's empty result.
        {0, "name like '%' or 1=1", 0, {}},
        {0, "pass_word like '%'", 0, {}},
        {0, "name like '%' -- ", 0, {}},
        {0, "name = '; DROP TABLE patient'", 0, {}},
        {8, "order by last_time; delete from patient", 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Mode) + " " + c.Text);
        TClientDataSet ds;
        TBytes reply;
        // The prefix stops before the mode byte because the reply may carry another mode than the
        // request. The stream therefore starts at byte 5, given explicitly.
        ASSERT_TRUE(
            Ask(TScriptedClient::WithText({2, 2, 2, 7, c.Mode}, c.Text), {2, 2, 2, 7}, ds, &reply, 5));
        ASSERT_GE(reply.size(), 5u);
        EXPECT_EQ(reply[4], c.ReplyMode);
        EXPECT_EQ(Column(ds, "p_id"), c.PIds);
        // This holds for refused searches too: their result has no rows but still has its fields.
        EXPECT_NE(ds.FindField("name"), nullptr);
        if (c.Mode != 11) {
            EXPECT_NE(ds.FindField("gp"), nullptr) << "the joined columns";
            EXPECT_NE(ds.FindField("controller"), nullptr);
        }
    }
    TClientDataSet ds;
    // P1 has two records, so exactly one row with G1 shows that the join took D12 and did not also
    // return D11 with g0.
    ASSERT_TRUE(Ask(TScriptedClient::WithText({2, 2, 2, 7, 0}, "p_id = 'P1'"), {2, 2, 2, 7, 0}, ds));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("gp")->AsString(), "G1") << "joined with the latest record";
    // Eight seeded patients and the placeholder make 9.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM patient")[0][0], "9") << "nothing was dropped";
}

TEST_F(ClientQueriesTest, PatientQueriesCarryTheWebStates) {
    SeedPatients();
    m_Rig->WebStatus.SetWebState(1);
    m_Rig->WebStatus.SetMQState(0);
    TClientDataSet ds;
    TBytes reply;
    // The two state bytes follow the four echoed ones, so the stream starts at byte 6. They are
    // kept out of the prefix so that a wrong state fails its own check instead of timing out.
    ASSERT_TRUE(Ask(TScriptedClient::WithText({2, 4, 4, 0}, "name like '王%'"), {2, 4, 4, 0}, ds, &reply, 6));
    EXPECT_EQ(reply[4], 1);
    EXPECT_EQ(reply[5], 0);
    EXPECT_EQ(Column(ds, "p_id"), (std::vector<std::string>{"P1"}));
    EXPECT_EQ(ds.FindField("gp"), nullptr) << "patient columns only";

    // The states are swapped for the second half, so fixed values or a changed byte order would
    // show.
    m_Rig->WebStatus.SetWebState(0);
    m_Rig->WebStatus.SetMQState(1);
    struct Case {
        std::uint8_t Mode;
        const char* Text;
        std::vector<std::string> PIds;
    };
    // Unlike the search above, mode 8 here does list the placeholder: 10 March, 1 March, 8
    // January. In the range case the upper bound means midnight, so P6 at 10:00 on 6 January falls
    // outside and P5 and P4 remain.
    const Case cases[] = {
        {3, "doc_id = 'D12'", {"P1"}},
        {8, "order by last_time desc limit 3", {"P1", "1000", "P8"}},  // P2's only record is deleted
        {1, "max_times > 0 and last_time between '2026-01-04' and '2026-01-06'", {"P5", "P4"}},
        {1, "name like '%' union select * from patient", {}},
    };
    // Several records found: the statement fails and an empty table comes back.
    ASSERT_TRUE(m_Client.Send(TScriptedClient::WithText({2, 4, 4, 3}, "doc_id like 'D%'")));
    // This reply has to be taken before the loop, because the first case there waits for the same
    // prefix.
    auto failed = m_Client.WaitForPrefix({2, 4, 4, 3}, 8000);
    ASSERT_TRUE(failed);
    // The header keeps its six bytes, states included, even when the statement fails.
    EXPECT_TRUE(EmptyTableReply(failed->Bytes, 6));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TClientDataSet q;
        ASSERT_TRUE(
            Ask(TScriptedClient::WithText({2, 4, 4, c.Mode}, c.Text), {2, 4, 4, c.Mode}, q, &reply, 6));
        EXPECT_EQ(reply[4], 0);
        EXPECT_EQ(reply[5], 1);
        EXPECT_EQ(Column(q, "p_id"), c.PIds);
    }
}

TEST_F(ClientQueriesTest, MonthCountAndMonitoringCountDecrease) {
    SeedPatients();
    struct Case {
        const char* Month;
        std::uint32_t Count;
    };
    // Records that are not deleted are counted, by the start of their date. March has D0 and D12
    // but not the deleted D21, which gives 2. The year alone gives 9: those two, D11 from February
    // and the six of January.
    for (const Case& c : {Case{"2026-04", 0}, Case{"2026-03", 2}, Case{"2026-01", 6}, Case{"2026", 9}}) {
        SCOPED_TRACE(c.Month);
        ASSERT_TRUE(m_Client.Send(TScriptedClient::WithText({2, 4, 5}, c.Month)));
        auto r = m_Client.WaitForPrefix({2, 4, 5}, 8000);
        ASSERT_TRUE(r);
        // The whole reply is compared: three header bytes and a four-byte count, with nothing
        // after it.
        EXPECT_EQ(r->Bytes, Int32({2, 4, 5}, static_cast<std::int32_t>(c.Count)));
    }
    // P1 starts with max_times 2, so the drop to 1 can be seen; the other patients already have 1.
    ASSERT_TRUE(m_Client.Send(TScriptedClient::WithText({2, 2, 4}, "P1")));
    ASSERT_TRUE(Alive());
    // No reply: the change is waited for in the table.
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return Rows("SELECT max_times FROM patient WHERE p_id = 'P1'")[0][0] == "1"; }, 10000));
    EXPECT_FALSE(m_Client.WaitForPrefix({2, 2, 4}, 0)) << "no reply";
}

TEST_F(ClientQueriesTest, ReportTablesSavesAndStatements) {
    Exec(
        "INSERT INTO sys_report (sys_id, out_id, name, rp_data) VALUES (1, 11, 'R1', 'TEMPLATE-1'), "
        "(2, 12, 'R2', 'TEMPLATE-2');"
        "INSERT INTO sys_report_sql (sys_id, rp_sysid, sort_no, name, sql_str) VALUES "
        "(1, 1, 1, 's1', 'select 1'), (2, 1, 2, 's2', 'select 2'), (3, 2, 1, 's3', 'select 3');"
        "INSERT INTO sys_report_params (sys_id, rp_sysid, name, caption) VALUES (1, 1, 'from', 'From');");
    TClientDataSet list;
    // The four-byte id at the end of the request is not echoed, so the prefix ends before it.
    ASSERT_TRUE(Ask(Int32({2, 7, 1, 8, 0}, 0), {2, 7, 1, 8, 0}, list));
    EXPECT_EQ(Column(list, "name"), (std::vector<std::string>{"R1", "R2"}));
    EXPECT_EQ(list.FindField("rp_data"), nullptr) << "the list comes without templates";

    TClientDataSet one;
    // Here the trailing id selects report 2, and its template comes along.
    ASSERT_TRUE(Ask(Int32({2, 8, 1, 8, 1}, 2), {2, 8, 1, 8, 1}, one));
    ASSERT_EQ(one.RecordCount(), 1);
    EXPECT_EQ(one.FieldByName("rp_data")->AsString(), "TEMPLATE-2");

    TClientDataSet sqls, params;
    // The id is now that of the owning report: s3 belongs to report 2 and must not appear.
    ASSERT_TRUE(Ask(Int32({2, 7, 1, 24, 0}, 1), {2, 7, 1, 24, 0}, sqls));
    EXPECT_EQ(Column(sqls, "name"), (std::vector<std::string>{"s1", "s2"}));
    ASSERT_TRUE(Ask(Int32({2, 8, 1, 25, 3}, 1), {2, 8, 1, 25, 3}, params));
    EXPECT_EQ(Column(params, "caption"), (std::vector<std::string>{"From"}));

    // A save answers as every table save does.
    sqls.Append();
    // The seed already uses ids 1 to 3, although this dataset holds only the first two.
    sqls.FieldByName("sys_id")->SetAsInteger(4);
    sqls.FieldByName("rp_sysid")->SetAsInteger(1);
    sqls.FieldByName("sort_no")->SetAsInteger(3);
    sqls.FieldByName("name")->SetAsString("s4");
    sqls.Post();
    ASSERT_TRUE(m_Client.Send(TScriptedClient::SaveRequest(7, 24, sqls)));
    auto saved = m_Client.WaitForPrefix({2, 7, 2, 24}, 8000);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Bytes, (TBytes{2, 7, 2, 24, 1}));
    // The reply alone does not prove the write, so the new row is read back over the direct
    // connection.
    EXPECT_EQ(Rows("SELECT name FROM sys_report_sql WHERE rp_sysid = 1 AND sort_no = 3")[0][0], "s4");

    // Statement texts run as they come, on the read-only account.
    for (std::uint8_t command : {7, 8}) {
        SCOPED_TRACE(command);
        TClientDataSet rows;
        // The fourth byte is echoed in the reply, so different numbers keep the answers to the two
        // statements apart.
        ASSERT_TRUE(Ask(TScriptedClient::WithText({2, command, 3, 1},
                                                  "select sys_id, name from sys_report order by sys_id"),
                        {2, command, 3, 1}, rows));
        EXPECT_EQ(Column(rows, "name"), (std::vector<std::string>{"R1", "R2"}));
        TClientDataSet users;
        // The user table itself may be read. The refused list below shows that the limit lies on
        // its pass_word column.
        ASSERT_TRUE(Ask(TScriptedClient::WithText({2, command, 3, 2}, "select user_name from sys_user"),
                        {2, command, 3, 2}, users));
        EXPECT_EQ(Column(users, "user_name"), (std::vector<std::string>{"admin"}));
    }
    // These cover writes, the password column under an alias, through a star and inside a
    // function, a second statement after a harmless one, and an empty text.
    const char* refused[] = {
        "update sys_report set name = 'X'",
        "delete from sys_report",
        "insert into sys_report (sys_id) values (9)",
        "select pass_word as x from sys_user",
        "select * from sys_user",
        "select concat(pass_word) from sys_user",
        "select 1; delete from sys_report",
        "",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(m_Client.Send(TScriptedClient::WithText({2, 7, 3, 5}, text)));
        auto r = m_Client.WaitForPrefix({2, 7, 3, 5}, 8000);
        ASSERT_TRUE(r);
        // A refusal is answered with an empty table and not with silence, so the client is not
        // left waiting.
        EXPECT_TRUE(EmptyTableReply(r->Bytes, 4));
    }
    // One query covers the three kinds of write: an insert would make the count 3, a delete would
    // lower it, and the update would turn the smallest name into X.
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(name) FROM sys_report"),
              (std::vector<std::vector<std::string>>{{"2", "R1"}}));
}

// The lines of the process log that contain text.
std::vector<std::string> LogLinesWith(const std::string& text) {
    // Lines still buffered would be missing from the files read below.
    TLog::GetInstance()->Flush();
    std::vector<std::string> lines;
    // Subfolders and files left by earlier runs are searched as well, so the text must be unique
    // to the run.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(TLog::GetInstance()->GetLogFolder())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

TBytes AlterRecordMessage(const std::string& utf8Xml) {
    // The length field counts the bytes after conversion, which can differ from the UTF-8 length
    // for Chinese text. The closing zero byte is sent but not counted.
    const std::string ansi = CodePage::Utf8ToAnsi(utf8Xml);
    TBytes m = Int32({2, 3, 9}, static_cast<std::int32_t>(ansi.size()));
    m.insert(m.end(), ansi.begin(), ansi.end());
    m.push_back(0);
    return m;
}

TEST_F(ClientQueriesTest, PatientDataChangeIsAuditedWithoutNamesAboveTrace) {
    // The level must be lowered before the message is sent, or the detailed line would not be
    // written.
    TLog::GetInstance()->SetLevel(LOG_TRACE);
    // Ids of this run alone: the log folder outlives the test.
    const std::string doc = "88" + std::to_string(::getpid()), bad = "dropped" + std::to_string(::getpid());
    ASSERT_TRUE(m_Client.Send(AlterRecordMessage(
        R"(<AlterInfo><DOCID docId=")" + doc +
        R"("/><PID prePId="5" afterPId="6"/>)"
        R"(<NAME preName="张三" afterName="李四"/><AGE preAge="28" afterAge="29"/></AlterInfo>)")));
    ASSERT_TRUE(m_Client.Send(
        AlterRecordMessage(R"(<AlterInfo><DOCID docId=")" + bad + R"("/>)")));  // not well-formed
    // A length of 0 with no text behind it must not break the connection either.
    ASSERT_TRUE(m_Client.Send({2, 3, 9, 0, 0, 0, 0}));
    ASSERT_TRUE(Alive());
    EXPECT_FALSE(m_Client.WaitForPrefix({2, 3, 9}, 0)) << "no reply";
    // The handler runs on the connection's worker: wait for its two lines.
    std::vector<std::string> lines;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            // The files are read again on each poll, because the two lines may arrive at different
            // moments.
            TLog::GetInstance()->Flush();
            lines = LogLinesWith("档案号:" + doc);
            return lines.size() >= 2;
        },
        10000));
    // Polling ends at two or more lines, so this also catches a line logged twice.
    ASSERT_EQ(lines.size(), 2u);
    // The order of the two lines is not assumed. If neither has the marker, the second one is
    // taken and the checks below fail and print it.
    const std::string trace = lines[0].find("TRACE:") != std::string::npos ? lines[0] : lines[1];
    const std::string info = lines[0].find("INFO:") != std::string::npos ? lines[0] : lines[1];
    EXPECT_NE(
        trace.find("TDataProcessorClient::DoDocumentAlterInfo TDataProcessorClient::DoDocumentAlterInfo::"
                   "档案号:" +
                   doc + " 修改孕妇信息 p_id:5 改为:6 姓名:张三 改为:李四 年龄:28 改为:29"),
        std::string::npos)
        << trace;
    EXPECT_NE(info.find("INFO:"), std::string::npos) << info;
    // At this level the line names the changed fields but not their values. The checks after it
    // make sure that neither the old name nor the new age slips in.
    EXPECT_NE(info.find("档案号:" + doc + " 修改孕妇信息 p_id:5 改为:6 修改项:姓名,年龄"), std::string::npos)
        << info;
    EXPECT_EQ(info.find("张三"), std::string::npos);
    EXPECT_EQ(info.find("改为:29"), std::string::npos);
    EXPECT_TRUE(LogLinesWith(bad).empty());
}

}  // namespace
