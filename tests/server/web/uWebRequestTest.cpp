// The web service request against the HTTP fake: the exact form of each
// request, the address template, and the failures a caller must see.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>

#include "uWebFake.h"
#include "uWebRequest.h"

namespace {

using kvtest::TWebFake;
using kvtest::TWebFakeReply;

// The type goes in as an int, so it is sent without quotes, as in "QuaryType":1. Json::Value keeps
// members sorted by name, so the sent order is ID, QuaryType, centerID whatever the order of
// assignment.
Json::Value WebQuery(const std::string& id, int type, const std::string& center) {
    Json::Value v;
    v["ID"] = id;
    v["QuaryType"] = type;
    v["centerID"] = center;
    return v;
}

// GoogleTest builds a new fixture for each test, so replies and recorded requests do not pass from
// one test to the next. The settings take their port from the running fake, and the read time-out
// in milliseconds can be shortened for the failure cases.
class WebRequestTest : public ::testing::Test {
protected:
    TWebSettings Settings(int readTimeout = 3000) {
        TWebSettings s;
        s.WebIP = "127.0.0.1";
        s.WebPort = m_Fake.PortText();
        s.ReadTimeout = readTimeout;
        return s;
    }
    TWebFake m_Fake;
};

// CompactEncoded drops blanks even inside values, so "a b" is sent as "ab". The styled forms lose
// their line breaks but keep the indentation and inner blanks; StyledEncoded then turns each blank
// into "+", which is why three of them stand before each member name.
TEST_F(WebRequestTest, FormOfEachRequest) {
    Json::Value heart;
    heart["centerID"] = "a b";
    Json::Value version;
    version["centerID"] = "1";
    version["coreVersion"] = "2.1.0.7";
    Json::Value report;
    report["archiveId"] = "12";
    report["name"] = "a b";
    report["reportData"] = "0A";
    struct Case {
        const char* what;
        Json::Value value;
        TWebForm form;
        std::string sent;
    } cases[] = {
        {"patient list", WebQuery("", 1, "1"), TWebForm::CompactEncoded,
         "%7B%22ID%22%3A%22%22%2C%22QuaryType%22%3A1%2C%22centerID%22%3A%221%22%7D"},
        {"compact server number", WebQuery("", 1, "a b"), TWebForm::CompactEncoded,
         "%7B%22ID%22%3A%22%22%2C%22QuaryType%22%3A1%2C%22centerID%22%3A%22ab%22%7D"},
        {"heartbeat keeps blanks", heart, TWebForm::Styled, "{   \"centerID\" : \"a b\"}"},
        {"version", version, TWebForm::CompactEncoded,
         "%7B%22centerID%22%3A%221%22%2C%22coreVersion%22%3A%222.1.0.7%22%7D"},
        {"HIS query", WebQuery("k 1", 2, "1"), TWebForm::CompactEncoded,
         "%7B%22ID%22%3A%22k1%22%2C%22QuaryType%22%3A2%2C%22centerID%22%3A%221%22%7D"},
        {"report keeps blanks", report, TWebForm::StyledEncoded,
         "%7B+++%22archiveId%22+%3A+%2212%22%2C+++%22name%22+%3A+%22a+b%22%2C+++%22reportData%22+%3A+%220A%"
         "22%7D"},
    };
    m_Fake.SetBody("/svc", "{}");
    TWebRequest web(Settings());
    for (const Case& c : cases) {
        // Without this the requests of earlier cases would still be counted and the size check of
        // 1 would fail from the second case on.
        m_Fake.ClearRequests();
        EXPECT_EQ(TWebRequest::FormValue(c.value, c.form), c.sent) << c.what;
        EXPECT_EQ(web.PostJson("http://@:$/svc", "data", c.value, c.form), "{}") << c.what;
        auto seen = m_Fake.Requests("/svc");
        ASSERT_EQ(seen.size(), 1u) << c.what;
        // The raw body equals the FormValue text, so PostJson must not encode the value a second
        // time.
        EXPECT_EQ(seen[0].Raw, c.sent) << c.what;
    }
}

// Post sends its value as given: "x+y%21" arrives unchanged and only the decoding on the fake's
// side makes "x y!" of it. Callers must therefore encode beforehand.
TEST_F(WebRequestTest, OnePartWithOnlyItsNameNoExpectHeader) {
    m_Fake.SetBody("/p", "ok");
    TWebRequest web(Settings());
    EXPECT_EQ(web.Post("http://@:$/p", "ID", "x+y%21"), "ok");
    auto seen = m_Fake.Requests("/p");
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.PartCount, 1);
    EXPECT_EQ(r.Field, "ID");
    EXPECT_EQ(r.Raw, "x+y%21");
    EXPECT_EQ(r.Decoded, "x y!");
    // A file name would turn the plain form field into a file upload for the receiver.
    EXPECT_EQ(r.PartFileName, "");
    EXPECT_EQ(r.PartContentType, "");
    // An Expect header would announce that the client waits for the server's consent before
    // sending the body.
    EXPECT_EQ(r.Headers.count("Expect"), 0u);
    auto type = r.Headers.find("Content-Type");
    ASSERT_NE(type, r.Headers.end());
    EXPECT_EQ(type->second.rfind("multipart/form-data; boundary=", 0), 0u) << type->second;
}

TEST_F(WebRequestTest, ChineseNameArrivesAsTheSameCharactersInAnAsciiBody) {
    m_Fake.SetBody("/r", "{\"code\":0}");
    Json::Value v;
    v["name"] = "张三";
    const std::string sent = TWebRequest::FormValue(v, TWebForm::StyledEncoded);
    // The loop variable is unsigned on purpose: where char is signed, a UTF-8 byte such as 0xE5
    // would be negative and pass the comparison.
    for (unsigned char c : sent) EXPECT_LT(c, 0x80);
    TWebRequest web(Settings());
    web.Post("http://@:$/r", "data", sent);
    auto seen = m_Fake.Requests("/r");
    ASSERT_EQ(seen.size(), 1u);
    Json::Value back;
    ASSERT_TRUE(Json::Reader().parse(seen[0].Decoded, back));
    EXPECT_EQ(back["name"].asString(), "张三");
}

TEST_F(WebRequestTest, AnswerIsReadAsUtf8) {
    m_Fake.SetBody("/u", "{\"name\":\"李四\"}");
    TWebRequest web(Settings());
    EXPECT_EQ(web.Post("http://@:$/u", "data", "x"), "{\"name\":\"李四\"}");
}

TEST_F(WebRequestTest, AddressTemplate) {
    // "@" becomes the host and "$" the port at each place they occur, so "$$" gives "8181".
    EXPECT_EQ(TWebRequest::BuildAddress("http://@:$/a/@/$$", "h", "81"), "http://h:81/a/h/8181");
    EXPECT_EQ(TWebRequest::BuildAddress("http://x:1/y", "h", "81"), "http://x:1/y");
    // "$" put in by the host is replaced too: hosts come first.
    EXPECT_EQ(TWebRequest::BuildAddress("@", "a$", "9"), "a9");
    EXPECT_EQ(TWebRequest::BuildAddress("", "h", "1"), "");
}

// Many clients repeat a redirected POST as a GET without a body, so the test checks that the
// second address still receives the form value.
TEST_F(WebRequestTest, RedirectIsFollowedWithTheForm) {
    m_Fake.SetReply("/old", TWebFakeReply::Redirect("/new"));
    m_Fake.SetBody("/new", "moved");
    TWebRequest web(Settings());
    EXPECT_EQ(web.Post("http://@:$/old", "data", "v"), "moved");
    auto seen = m_Fake.Requests("/new");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Raw, "v");
}

TEST_F(WebRequestTest, FailuresRaise) {
    m_Fake.SetReply("/500", TWebFakeReply::WithStatus(500, "err"));
    m_Fake.SetReply("/hang", TWebFakeReply::Hang());
    m_Fake.SetReply("/slow", TWebFakeReply::Delayed(3000, "late"));
    // 400 ms keeps the hanging and slow cases short and lies well below the 3000 ms delay of
    // "/slow".
    TWebRequest web(Settings(400));
    EXPECT_THROW(web.Post("", "data", "v"), EWebRequestError) << "an empty template";
    EXPECT_THROW(web.Post("http://@:$/500", "data", "v"), EWebRequestError);
    EXPECT_THROW(web.Post("http://@:$/none", "data", "v"), EWebRequestError) << "404";
    EXPECT_THROW(web.Post("http://@:$/hang", "data", "v"), EWebRequestError);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(web.Post("http://@:$/slow", "data", "v"), EWebRequestError);
    // The limit lies below the 3000 ms delay, so passing it means the call gave up before the late
    // answer could come, with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500))
        << "the read time-out cuts a silent answer";
    EXPECT_THROW(web.Post("file:///etc/passwd", "data", "v"), EWebRequestError) << "http only";
    // Stopping comes last because the cases above need the running fake.
    m_Fake.Stop();
    EXPECT_THROW(web.Post("http://@:$/500", "data", "v"), EWebRequestError) << "service down";
}

}  // namespace
