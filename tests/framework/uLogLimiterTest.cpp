// Limited WARN lines (the first of a period, then one count a period per peer
// and kind) and the timer queue that replaces waits on shared threads.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "uDelayedTasks.h"
#include "uFrameworkTestSupport.h"
#include "uLog.h"
#include "uLogLimiter.h"

namespace {

using Clock = TLogLimiter::Clock;
using std::chrono::seconds;

// The process logger writes into a folder of this test program's own.
class LimiterLogFolder : public ::testing::Environment {
public:
    void SetUp() override {
        TLogOptions options;
        options.baseFolder = m_Dir.Path().string();
        options.appTitle = "app_server";
        TLog::Configure(options);
        TLog::GetInstance()->SetLevel(LOG_DEBUG);
    }
    fwtest::TempDir m_Dir;
};
const auto* const kLimiterEnv = ::testing::AddGlobalTestEnvironment(new LimiterLogFolder);

std::string LimiterLogText() {
    TLog::GetInstance()->Flush();
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(TLog::GetInstance()->GetLogFolder()))
        if (e.is_regular_file()) all += fwtest::ReadFile(e.path());
    return all;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LogLimiter, FirstLineThenOneCountAPeriodPerPeerAndKind) {
    TLogLimiter limiter(seconds(60));
    const Clock::time_point t0 = Clock::now();
    EXPECT_TRUE(limiter.Allow("10.0.0.7", "bad packet", t0));
    for (int i = 1; i <= 1234; ++i)
        EXPECT_FALSE(limiter.Allow("10.0.0.7", "bad packet", t0 + seconds(i % 59)));
    // Another peer, another kind: each has its own first line.
    EXPECT_TRUE(limiter.Allow("10.0.0.8", "bad packet", t0 + seconds(1)));
    EXPECT_TRUE(limiter.Allow("10.0.0.7", "login refused", t0 + seconds(1)));
    EXPECT_EQ(LimiterLogText().find("1,234 more from 10.0.0.7"), std::string::npos)
        << "not before the minute";

    // The period ends: one count line, also when the flood has stopped.
    limiter.Sweep(t0 + seconds(61));
    const std::string log = LimiterLogText();
    EXPECT_EQ(Occurrences(log, "bad packet: 1,234 more from 10.0.0.7 in the last 60 s"), 1u) << log;
    EXPECT_EQ(log.find("more from 10.0.0.8"), std::string::npos) << "nothing was held back for it";

    // Still flooding: counted into the next period, not written again.
    EXPECT_FALSE(limiter.Allow("10.0.0.7", "bad packet", t0 + seconds(70)));
    limiter.Sweep(t0 + seconds(122));
    EXPECT_EQ(Occurrences(LimiterLogText(), "bad packet: 1 more from 10.0.0.7 in the last 60 s"), 1u);
    // A quiet period: the next one is a first line again.
    limiter.Sweep(t0 + seconds(183));
    EXPECT_TRUE(limiter.Allow("10.0.0.7", "bad packet", t0 + seconds(184)));
}

TEST(LogLimiter, SummaryTextAndThePeerScopeOfTheCallingThread) {
    EXPECT_EQ(TLogLimiter::SummaryText("127.0.0.1", "bad packet", 1234567, 60),
              "bad packet: 1,234,567 more from 127.0.0.1 in the last 60 s");
    EXPECT_STREQ(TLogPeerScope::Current(), "");
    {
        TLogPeerScope outer("192.168.1.20");
        {
            TLogPeerScope inner("192.168.1.21");
            EXPECT_STREQ(TLogPeerScope::Current(), "192.168.1.21");
        }
        EXPECT_STREQ(TLogPeerScope::Current(), "192.168.1.20");
        for (int i = 0; i < 100; ++i)
            KV_LOG_WARN_PEER("scope test kind", "LogLimiterTest", "limited line %d from the scope", i);
    }
    EXPECT_STREQ(TLogPeerScope::Current(), "");
    const std::string log = LimiterLogText();
    EXPECT_EQ(Occurrences(log, "limited line"), 1u);
    EXPECT_NE(log.find("limited line 0 from the scope"), std::string::npos);
}

TEST(DelayedTasks, RunInDueOrderThenPostOrderAndStopDropsWhatIsNotDue) {
    std::mutex lock;
    std::vector<int> order;
    auto note = [&](int v) {
        return [&, v] {
            std::lock_guard g(lock);
            order.push_back(v);
        };
    };
    TDelayedTasks tasks;
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
    tasks.PostAt(due, note(2));
    tasks.PostAt(due, note(3));
    tasks.Post(0, note(1));
    tasks.PostAt(due + std::chrono::milliseconds(20), note(4));
    std::atomic<bool> onThread{false};
    tasks.Post(0, [&] { onThread = tasks.OnTaskThread(); });
    EXPECT_FALSE(tasks.OnTaskThread());
    ASSERT_TRUE(fwtest::WaitFor(
        [&] {
            std::lock_guard g(lock);
            return order.size() == 4;
        },
        10000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(onThread.load());

    tasks.Post(60000, note(5));
    EXPECT_EQ(tasks.Pending(), 1);
    tasks.Stop();
    tasks.Post(0, note(6));  // ignored after the stop
    EXPECT_EQ(tasks.Pending(), 0);
    std::lock_guard g(lock);
    EXPECT_EQ(order.size(), 4u);
}

}  // namespace
