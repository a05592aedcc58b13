// The two poller runs against the HTTP fake: what they post, in which order,
// when the version and upload steps run, and the web status the clients get.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "uLogLineCapture.h"
#include "uWebServiceRig.h"

namespace {

using kvtest::TBytes;
using kvtest::TWebFakeReply;
using kvtest::TWebServiceRig;

// Except in the last test the poller runs are called on the test's own thread, so the fake's
// requests are complete as soon as a call returns.
class WebPollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Rig = std::make_unique<TWebServiceRig>("webpoll");
        ASSERT_TRUE(m_Rig->Ok);
        // With this setting a data run asks /info for patients and then /doc for records.
        m_Rig->Configure([](TWebExchangeSettings& s) { s.QNVHISAutoRequestData = true; });
    }
    std::unique_ptr<TWebServiceRig> m_Rig;
};

TEST_F(WebPollerTest, PatientAndRecordListsCarryTheSameBodyThenTheVersionUntilAcknowledged) {
    auto& fake = m_Rig->Fake;
    fake.SetBody("/info", "");
    fake.SetBody("/doc", "");
    // The queued replies serve the first three runs and the fixed body the fourth. Runs five and
    // six no longer post a version, which makes 4 posts in 6 runs.
    fake.QueueReply("/version", TWebFakeReply::Delayed(0, "{\"code\":3}"));
    fake.QueueReply("/version", TWebFakeReply::Delayed(0, ""));
    fake.QueueReply("/version", TWebFakeReply::Delayed(0, "no json"));
    fake.SetBody("/version", "{\"code\":0}");
    // The version is posted only while the web state and the queue state are both 1.
    m_Rig->Connected();
    for (int run = 0; run < 6; ++run) m_Rig->Exchange->OnWebDataTimer();

    const auto info = fake.Requests("/info");
    const auto doc = fake.Requests("/doc");
    ASSERT_EQ(info.size(), 6u);
    ASSERT_EQ(doc.size(), 6u);
    EXPECT_EQ(info[0].Field, "data");
    // Percent-encoded form of {"ID":"","QuaryType":1,"centerID":"1"}. Both lists are asked for
    // with this same text.
    EXPECT_EQ(info[0].Raw, "%7B%22ID%22%3A%22%22%2C%22QuaryType%22%3A1%2C%22centerID%22%3A%221%22%7D");
    EXPECT_EQ(doc[0].Raw, info[0].Raw);
    const auto version = fake.Requests("/version");
    ASSERT_EQ(version.size(), 4u) << "code 3, empty and no JSON keep it due; code 0 ends it";
    EXPECT_EQ(version[0].Field, "ID");
    EXPECT_EQ(version[0].Decoded, "{\"centerID\":\"1\",\"coreVersion\":\"0.9\"}");
    EXPECT_FALSE(m_Rig->Exchange->VersionDue());
    // Order of one run: patients, records, version.
    const auto all = fake.Requests();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].Path, "/info");
    EXPECT_EQ(all[1].Path, "/doc");
    EXPECT_EQ(all[2].Path, "/version");
}

TEST_F(WebPollerTest, NoVersionWhileTheQueueOrTheWebStateIsNotOne) {
    auto& fake = m_Rig->Fake;
    fake.SetBody("/info", "");
    fake.SetBody("/doc", "");
    fake.SetBody("/version", "{\"code\":0}");
    m_Rig->Exchange->OnWebDataTimer();  // neither state is 1
    m_Rig->Status.ResetWebCount();
    // The web state alone is not enough for the version. The two lists depend on neither state, so
    // both runs ask for them.
    m_Rig->Status.Tick();  // web 1, queue 0
    m_Rig->Exchange->OnWebDataTimer();
    EXPECT_EQ(fake.Requests("/info").size(), 2u);
    EXPECT_EQ(fake.Requests("/doc").size(), 2u);
    EXPECT_TRUE(fake.Requests("/version").empty());
    EXPECT_TRUE(m_Rig->Exchange->VersionDue());
}

TEST_F(WebPollerTest, FailedPatientListEndsTheRun) {
    auto& fake = m_Rig->Fake;
    // The queue list would be a second request to /info, so a count of one shows that the run
    // ended before it.
    m_Rig->Configure([](TWebExchangeSettings& s) { s.HISListAutoRequestData = true; });
    fake.SetReply("/info", TWebFakeReply::WithStatus(500));
    fake.SetBody("/doc", "");
    fake.SetBody("/version", "{\"code\":0}");
    m_Rig->Connected();
    m_Rig->Exchange->OnWebDataTimer();
    EXPECT_EQ(fake.Requests("/info").size(), 1u) << "no HIS queue list after the failure";
    EXPECT_TRUE(fake.Requests("/doc").empty());
    EXPECT_TRUE(fake.Requests("/version").empty());
}

TEST_F(WebPollerTest, APassThatFailsIsLoggedAndTheNextStartsOver) {
    auto& fake = m_Rig->Fake;
    fake.SetBody("/info", "");
    fake.SetBody("/doc", "");
    fake.SetBody("/version", "{\"code\":0}");
    m_Rig->Connected();
    bool fails = true;
    // The rig looks up VersionText at each call, so replacing it here still takes effect. The
    // exception comes up after both lists were asked for and before the version is posted.
    m_Rig->VersionText = [&fails]() -> std::string {
        if (fails) throw std::runtime_error("version unreadable");
        return "0.9";
    };
    fwtest::TLimiterClock clock;
    // The capture has to exist before the pass whose warning it counts.
    fwtest::TLogCapture log;
    m_Rig->Exchange->OnWebDataTimer();
    EXPECT_EQ(log.Count("WARN"), 1) << log.Text();
    EXPECT_EQ(
        log.Count("web exchange pass ended early, the rest waits for the next pass: version unreadable"), 1)
        << log.Text();
    // The version stays due because only an acknowledged post clears it.
    EXPECT_TRUE(m_Rig->Exchange->VersionDue());
    EXPECT_TRUE(fake.Requests("/version").empty()) << "the rest of the pass did not run";

    // The callback holds this flag by reference, so the same callback now succeeds. The warning
    // count stays at 1 because a good pass adds none.
    fails = false;
    m_Rig->Exchange->OnWebDataTimer();
    EXPECT_FALSE(m_Rig->Exchange->VersionDue()) << "the next pass starts over and reports the version";
    EXPECT_EQ(fake.Requests("/version").size(), 1u);
    EXPECT_EQ(log.Count("WARN"), 1) << log.Text();
}

TEST_F(WebPollerTest, HisQueueListIsAskedWithTypeFiveAndCached) {
    auto& fake = m_Rig->Fake;
    // With the patient and record lists off, the one /info request of the run must be the queue
    // list, told apart by QuaryType 5. It needs no connected state either.
    m_Rig->Configure([](TWebExchangeSettings& s) {
        s.QNVHISAutoRequestData = false;
        s.HISListAutoRequestData = true;
    });
    fake.SetBody("/info", "[{\"name\":\"x\"}]");
    m_Rig->Exchange->OnWebDataTimer();
    const auto info = fake.Requests("/info");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].Decoded, "{\"ID\":\"\",\"QuaryType\":5,\"centerID\":\"1\"}");
    // The cache keeps the service's text as it came, without rewriting the JSON.
    EXPECT_EQ(m_Rig->Exchange->CopyHisList(), "[{\"name\":\"x\"}]");
    fake.SetBody("/info", "");
    m_Rig->Exchange->OnWebDataTimer();
    EXPECT_EQ(m_Rig->Exchange->CopyHisList(), "[{\"name\":\"x\"}]") << "an empty answer keeps the cache";
}

TEST_F(WebPollerTest, HeartbeatStatusReachesEveryClient) {
    auto& fake = m_Rig->Fake;
    // Neither client logs in: the web status goes to connections without a session as well.
    kvtest::TScriptedClient a, b;
    ASSERT_TRUE(a.Connect(m_Rig->Port()));
    ASSERT_TRUE(b.Connect(m_Rig->Port()));
    // Both must be in the server's map first, or a status could be sent before the second one
    // counts as a client.
    for (int i = 0; i < 200 && m_Rig->Server->GetClientMap().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Here status is the third byte of the message, and answered tells whether the run resets the
    // tick count. A code that is not the number 0, or text that is no JSON object, gives 1. A
    // missing code counts as 0. An accepted answer passes HISStatus on, or 0 if it is missing, is
    // a string or does not fit a byte, such as 256. Text that is no JSON still counts as an
    // answer; only an empty body does not.
    struct Case {
        const char* body;
        std::uint8_t status;
        bool answered;
    } cases[] = {
        {"{\"code\":0,\"status\":{\"HISStatus\":2}}", 2, true},
        {"{\"code\":0,\"status\":{\"HISStatus\":256}}", 0, true},
        {"{\"code\":0}", 0, true},
        {"{\"code\":3,\"status\":{\"HISStatus\":2}}", 1, true},
        {"{\"code\":\"0\"}", 1, true},
        {"{\"code\":0,\"status\":{\"HISStatus\":\"2\"}}", 0, true},
        {"{\"status\":[1]}", 0, true},
        {"[1,2]", 1, true},
        {"no json", 1, true},
        {"", 1, false},
    };
    for (const Case& c : cases) {
        fake.SetBody("/heart", c.body);
        // The tick gives the heartbeat a count to reset, so that 0 afterwards can be told from a
        // count left alone.
        m_Rig->Status.Tick();
        const int ticks = m_Rig->Status.GetTickCount();
        m_Rig->Exchange->OnWebHeartTimer();
        for (kvtest::TScriptedClient* client : {&a, &b}) {
            auto got = client->WaitForPrefix({0x01, 0xA1}, 5000);
            ASSERT_TRUE(got) << c.body;
            EXPECT_EQ(got->Bytes, (TBytes{0x01, 0xA1, c.status})) << c.body;
        }
        EXPECT_EQ(m_Rig->Status.GetTickCount(), c.answered ? 0 : ticks) << c.body;
    }
    const auto heart = fake.Requests("/heart");
    ASSERT_FALSE(heart.empty());
    EXPECT_EQ(heart[0].Field, "ID");
    // The heartbeat body goes out as plain JSON text with spaces, not percent-encoded like the
    // list requests.
    EXPECT_EQ(heart[0].Raw, "{   \"centerID\" : \"1\"}");
    // An answer makes the web service count as connected at the next tick.
    m_Rig->Status.ResetWebCount();
    m_Rig->Status.Tick();
    EXPECT_EQ(m_Rig->Status.GetWebState(), 1);

    // With the service unreachable the clients are still told, with the same status 1 as for a
    // refused heartbeat.
    fake.Stop();
    m_Rig->Exchange->OnWebHeartTimer();
    for (kvtest::TScriptedClient* client : {&a, &b}) {
        auto got = client->WaitForPrefix({0x01, 0xA1}, 5000);
        ASSERT_TRUE(got) << "service down";
        EXPECT_EQ(got->Bytes, (TBytes{0x01, 0xA1, 1}));
    }
}

TEST_F(WebPollerTest, HeartbeatWithoutAClientLinkSendsNothingAndDoesNotFail) {
    m_Rig->Fake.SetBody("/heart", "{\"code\":0}");
    // The rig does the same first thing when it is taken down, so a heartbeat has to cope with a
    // link that is gone.
    m_Rig->Exchange->SetClientLink(nullptr);
    m_Rig->Exchange->OnWebHeartTimer();
    EXPECT_EQ(m_Rig->Status.GetTickCount(), 0);
}

// The first heartbeat comes one period (5 s) after the start.
TEST_F(WebPollerTest, HeartbeatPollerRunsOnItsThread) {
    m_Rig->Fake.SetBody("/heart", "{\"code\":0}");
    m_Rig->Fake.SetBody("/info", "");
    m_Rig->Fake.SetBody("/doc", "");
    TWebExchange* ex = m_Rig->Exchange.get();
    m_Rig->Processor->StartWebPollers(
        true, [ex] { ex->OnWebDataTimer(); }, [ex] { ex->OnWebHeartTimer(); });
    // The limit of 15 s leaves room for a slow machine. EXPECT lets the test go on to stop the
    // pollers even if no heartbeat came.
    EXPECT_TRUE(m_Rig->Fake.WaitForRequests("/heart", 1, 15000));
    // The callbacks hold a plain pointer to the exchange, so the pollers must stop before the rig
    // is destroyed.
    m_Rig->Processor->StopWebPollers();
}

}  // namespace
