// Command 20 of a logged-in client: report upload notices with a real PDF in
// UpdateFile/FTP, HIS queries and the HIS queue list.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>

#include "uLog.h"
#include "uLogCapture.h"
#include "uWaitUntil.h"
#include "uWebServiceRig.h"

namespace {

namespace fs = std::filesystem;
using kvtest::TBytes;
using kvtest::TScriptedClient;
using kvtest::TWebFakeReply;
using kvtest::TWebServiceRig;

// One empty page is enough: the tests compare the file's bytes, not what it shows.
const char* const kPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// Two upper-case digits for each byte, the high half first: "%PDF" becomes 25504446. The loop
// takes unsigned char because a negative char would index before the digit table.
std::string HexOf(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

// The head bytes go in as they are and only the text is turned into UTF-16. With an empty text the
// message is just the head.
TBytes Message(std::initializer_list<std::uint8_t> head, const std::string& text) {
    TBytes m(head);
    const TBytes t = TScriptedClient::Utf16(text);
    m.insert(m.end(), t.begin(), t.end());
    return m;
}

// Each test starts with a logged-in client, an upload folder and three unposted records of patient
// 1000.
class WebReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Rig = std::make_unique<TWebServiceRig>("webrep");
        ASSERT_TRUE(m_Rig->Ok);
        m_Ftp = fs::path(m_Rig->Folder) / "UpdateFile" / "FTP";
        fs::create_directories(m_Ftp);
        m_Client = m_Rig->LoggedInClient();
        // The records differ in what a successful upload has to change: 5001 has IsHis, 5002 has
        // IsCloud and a queue row, 5003 has neither flag.
        m_Rig->Exec(
            "INSERT INTO document (doc_id, p_id, IsHis, IsCloud, post_status) VALUES "
            "('5001', '1000', 1, 0, 0), ('5002', '1000', 0, 1, 0), ('5003', '1000', 0, 0, 0);"
            "INSERT INTO document_not_uploaded (doc_id, p_id) VALUES ('5002', '1000');");
    }
    void PutPdf(const std::string& name, const std::string& content = kPdf) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a notice names it.
        std::ofstream(m_Ftp / name, std::ios::binary) << content;
    }
    // First cell of the first row. The marker keeps a query without rows apart from an empty
    // value.
    std::string One(const std::string& sql) {
        auto rows = m_Rig->Rows(sql);
        return rows.empty() || rows[0].empty() ? std::string("<none>") : rows[0][0];
    }
    // Nothing more came: a heartbeat round trip passes first.
    void NothingElse() {
        ASSERT_TRUE(m_Client->Send({2, 19, 7}));
        auto beat = m_Client->WaitForPrefix({2, 19, 7}, 5000);
        ASSERT_TRUE(beat);
        // The queue must hold nothing at all, so a test has to take the messages it expects before
        // calling this.
        EXPECT_TRUE(m_Client->Queue().empty());
    }
    std::unique_ptr<TWebServiceRig> m_Rig;
    fs::path m_Ftp;
    std::unique_ptr<TScriptedClient> m_Client;
};

TEST_F(WebReportTest, UserReportIsPostedMarkedFiledAndAnswered) {
    TLog::GetInstance()->SetLevel(LOG_INFO);
    PutPdf("5001.pdf");
    m_Rig->Fake.SetBody("/post", "{\"code\":0,\"msg\":\"好\"}");
    // The text is split at each &: check id, record id, social id, name, phone, gp, gestational
    // age, time, user id. User 1 becomes the operatorName in the post; the last two fields are not
    // posted. A fourth head byte of 2 asks for an answer.
    ASSERT_TRUE(m_Client->Send(
        Message({2, 20, 1, 2}, "chk1&5001&S1&张三丰&13912345678&G1&38周&2015-03-20 10:11:12&1&result&more")));
    auto answer = m_Client->WaitForPrefix({2, 20, 3}, 10000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Bytes, Message({2, 20, 3}, "{\"code\":0,\"msg\":\"好\"}"));
    auto posts = m_Rig->Fake.Requests("/post");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Field, "data");
    EXPECT_EQ(
        posts[0].Decoded,
        "{   \"archiveId\" : \"5001\",   \"gestationalAge\" : \"38\\u5468\",   \"gp\" : \"G1\",   \"id\" : "
        "\"chk1\",   \"name\" : \"\\u5f20\\u4e09\\u4e30\",   \"operatorName\" : \"\\u7ba1\\u7406\\u5458\",   "
        "\"operatorTime\" : \"2015-03-20 10:11:12\",   \"phone\" : \"13912345678\",   \"reportData\" : \"" +
            HexOf(kPdf) + "\",   \"socialId\" : \"S1\"}");
    // There is no wait here: the mark in the database and the move to UploadPDF have to be done
    // before the answer goes out.
    EXPECT_EQ(One("SELECT post_status FROM document WHERE doc_id = '5001'"), "1");
    EXPECT_FALSE(fs::exists(m_Ftp / "5001.pdf"));
    EXPECT_TRUE(fs::exists(fs::path(m_Rig->Folder) / "UploadPDF" / "5001.pdf"));

    // Neither the name nor the phone reaches the log at INFO.
    const std::string log = kvtest::CapturedLogText();
    // Finding the success line shows that the log was captured, which gives the two checks for
    // absent text their meaning.
    EXPECT_NE(log.find("上传报告成功 DocID:5001"), std::string::npos);
    EXPECT_EQ(log.find("张三丰"), std::string::npos);
    EXPECT_EQ(log.find("13912345678"), std::string::npos);
}

TEST_F(WebReportTest, ServerRequestedReportEmptiesTheQueueWithoutAnswer) {
    PutPdf("5002.pdf");
    // An answer without a code counts as success.
    m_Rig->Fake.SetBody("/post", "{\"msg\":\"no code is success\"}");
    // With 1 as fourth head byte the client gets no answer. Empty fields keep their place, so n is
    // still the name and p the phone.
    ASSERT_TRUE(m_Client->Send(Message({2, 20, 1, 1}, "c&5002&&n&p&&&&&")));
    ASSERT_TRUE(m_Rig->Fake.WaitForRequests("/post", 1, 10000));
    // The request's work ends after the fake has answered: wait for its effects.
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            // Success marks the record although its IsHis is 0, takes its row off the queue and
            // files the PDF.
            return One("SELECT post_status FROM document WHERE doc_id = '5002'") == "1" &&
                   One("SELECT COUNT(*) FROM document_not_uploaded") == "0" &&
                   fs::exists(fs::path(m_Rig->Folder) / "UploadPDF" / "5002.pdf");
        },
        10000));
    NothingElse();
}

TEST_F(WebReportTest, RefusedReportStaysAndTheClientSeesTheCode) {
    PutPdf("5001.pdf");
    // A code other than 0 is a refusal. The client gets the service's text all the same, and the
    // unmoved file and unchanged status leave the report ready to be sent again.
    m_Rig->Fake.SetBody("/post", "{\"code\":9999}");
    ASSERT_TRUE(m_Client->Send(Message({2, 20, 1, 2}, "c&5001&&n&p&&&&&")));
    auto answer = m_Client->WaitForPrefix({2, 20, 3}, 10000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Bytes, Message({2, 20, 3}, "{\"code\":9999}"));
    EXPECT_TRUE(fs::exists(m_Ftp / "5001.pdf"));
    EXPECT_EQ(One("SELECT post_status FROM document WHERE doc_id = '5001'"), "0");
}

TEST_F(WebReportTest, AmpersandInTheNameShiftsTheLaterFields) {
    PutPdf("5003.pdf");
    m_Rig->Fake.SetBody("/post", "{\"code\":0}");
    // The extra & cuts the name in two, so each later field moves on by one: 三 becomes the phone,
    // 139 the gp, G1 the gestational age and 38 the time. The real time ends up where the user id
    // is expected.
    ASSERT_TRUE(m_Client->Send(Message({2, 20, 1, 2}, "c&5003&S&张&三&139&G1&38&2015-03-20 10:11:12&1&r")));
    ASSERT_TRUE(m_Client->WaitForPrefix({2, 20, 3}, 10000));
    auto posts = m_Rig->Fake.Requests("/post");
    ASSERT_EQ(posts.size(), 1u);
    Json::Value sent;
    ASSERT_TRUE(Json::Reader().parse(posts[0].Decoded, sent));
    EXPECT_EQ(sent["name"].asString(), "张");
    EXPECT_EQ(sent["phone"].asString(), "三");
    EXPECT_EQ(sent["operatorTime"].asString(), "38");
    EXPECT_EQ(sent["operatorName"].asString(), "") << "the record's time finds no user";
    // The post itself succeeded, but a report sent by the user marks only a record with IsHis 1.
    EXPECT_EQ(One("SELECT post_status FROM document WHERE doc_id = '5003'"), "0") << "IsHis is not 1";
}

TEST_F(WebReportTest, RecordIdThatIsNoNumberIsRefusedUnread) {
    // This file lies one folder above FTP, just where the id ../x would lead if it were put into a
    // path.
    std::ofstream(fs::path(m_Rig->Folder) / "UpdateFile" / "x.pdf") << kPdf;
    m_Rig->Fake.SetBody("/post", "{\"code\":0}");
    // An id must consist of digits only. An empty one, one with an extension and one with a space
    // are dropped too, with neither a post nor an answer.
    for (const char* id : {"../x", "", "5001.pdf", "12 3"}) {
        ASSERT_TRUE(m_Client->Send(Message({2, 20, 1, 2}, std::string("c&") + id + "&&n&p&&&&&")));
        NothingElse();
    }
    EXPECT_TRUE(m_Rig->Fake.Requests("/post").empty());
    EXPECT_TRUE(fs::exists(fs::path(m_Rig->Folder) / "UpdateFile" / "x.pdf"));
}

TEST_F(WebReportTest, ServiceDownOrOversizedReportGivesTheEmptyAnswer) {
    PutPdf("5001.pdf");
    {
        // Sparse: no 33 MiB are written.
        std::ofstream(m_Ftp / "5003.pdf", std::ios::binary) << "x";
        fs::resize_file(m_Ftp / "5003.pdf", 33ull * 1024 * 1024);
    }
    m_Rig->Fake.SetBody("/post", "{\"code\":0}");
    // The fake would accept this post, so the empty request list below shows that the size is
    // checked before sending.
    ASSERT_TRUE(m_Client->Send(Message({2, 20, 1, 2}, "c&5003&&n&p&&&&&")));
    auto big = m_Client->WaitForPrefix({2, 20, 3}, 10000);
    ASSERT_TRUE(big);
    // The bare head tells the client that no text came from the service, unlike a refusal, which
    // carries the service's own words.
    EXPECT_EQ(big->Bytes, (TBytes{2, 20, 3}));
    EXPECT_TRUE(m_Rig->Fake.Requests("/post").empty());

    // From here on the connection itself fails. The client sees the same bare head, and the reason
    // goes to the log with the record id.
    m_Rig->Fake.Stop();
    ASSERT_TRUE(m_Client->Send(Message({2, 20, 1, 2}, "c&5001&&n&p&&&&&")));
    auto down = m_Client->WaitForPrefix({2, 20, 3}, 10000);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->Bytes, (TBytes{2, 20, 3}));
    // The fake's port tells this run's line from older ones.
    EXPECT_NE(
        kvtest::CapturedLogText().find("ERROR:TDataProcessorClient::ProcessHisData 上传报告失败 DocID:5001,"
                                       "Failed to connect to 127.0.0.1 port " +
                                       m_Rig->Fake.PortText() + " "),
        std::string::npos);
    // A failed connection changes nothing: the file and the status stay as they were.
    EXPECT_TRUE(fs::exists(m_Ftp / "5001.pdf"));
    EXPECT_EQ(One("SELECT post_status FROM document WHERE doc_id = '5001'"), "0");
}

TEST_F(WebReportTest, HisQueryReturnsTheServicesTextUnchanged) {
    m_Rig->Fake.SetBody("/info", "{\"name\":\"王五\",\"age\":30}");
    // The fourth head byte is the query type. It becomes QuaryType 3 in the request and comes back
    // in the head of the answer, so the client can match the two.
    ASSERT_TRUE(m_Client->Send(Message({2, 20, 2, 3}, "key 1")));
    auto answer = m_Client->WaitForPrefix({2, 20, 2, 3}, 10000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Bytes, Message({2, 20, 2, 3}, "{\"name\":\"王五\",\"age\":30}"));
    auto q = m_Rig->Fake.Requests("/info");
    ASSERT_EQ(q.size(), 1u);
    // The space in the key is removed before the service is asked: "key 1" is sent as key1.
    EXPECT_EQ(q[0].Decoded, "{\"ID\":\"key1\",\"QuaryType\":3,\"centerID\":\"1\"}");

    // An HTTP error leaves only the head, with its query type, as the answer.
    m_Rig->Fake.SetReply("/info", TWebFakeReply::WithStatus(503));
    ASSERT_TRUE(m_Client->Send(Message({2, 20, 2, 2}, "k")));
    auto failed = m_Client->WaitForPrefix({2, 20, 2, 2}, 10000);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Bytes, (TBytes{2, 20, 2, 2}));
}

TEST_F(WebReportTest, HisQueueListFromTheCache) {
    // No data run has filled the cache yet, so the answer is the head alone.
    ASSERT_TRUE(m_Client->Send({2, 20, 4}));
    auto empty = m_Client->WaitForPrefix({2, 20, 4}, 10000);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Bytes, (TBytes{2, 20, 4}));
    m_Rig->Configure([](TWebExchangeSettings& s) { s.HISListAutoRequestData = true; });
    m_Rig->Fake.SetBody("/info", "[{\"name\":\"赵六\"}]");
    // The run is called directly and has stored the list by the time it returns, so the next
    // request can count on it.
    m_Rig->Exchange->OnWebDataTimer();
    ASSERT_TRUE(m_Client->Send({2, 20, 4}));
    auto list = m_Client->WaitForPrefix({2, 20, 4}, 10000);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Bytes, Message({2, 20, 4}, "[{\"name\":\"赵六\"}]"));
}

TEST_F(WebReportTest, MonitoringStartNoticeIsPostedCompactAndUnanswered) {
    // Even a code that refuses the notice is not passed on to the client.
    m_Rig->Fake.SetBody("/start", "{\"code\":1}");
    ASSERT_TRUE(m_Client->Send(Message({2, 20, 5}, "HIS 7")));
    // The wait also makes sure that there is a first request to look at in the next line.
    ASSERT_TRUE(m_Rig->Fake.WaitForRequests("/start", 1, 10000));
    // The space is dropped from the id here as well.
    EXPECT_EQ(m_Rig->Fake.Requests("/start")[0].Decoded, "{\"id\":\"HIS7\"}");
    NothingElse();
}

}  // namespace
