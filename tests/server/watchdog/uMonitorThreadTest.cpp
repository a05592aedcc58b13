/*
 * Tests the watchdog by calling Pass and the two rule checks by hand, with host, clock, uptime and
 * command runner replaced by fixture members, so days go by without waiting. Make builds the
 * thread from these members; the clock, the uptime and the host are asked anew on each use, so a
 * test may change them afterwards, while action must be set before Make. TKeeperStandIn supplies
 * the shared block into which a pass writes its record, which the tests compare byte by byte. Only
 * the last test starts the real thread.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "uKeeperStandIn.h"
#include "uMonitorThread.h"
#include "uRecordingCommandRunner.h"

namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kDayMs = 86'400'000;

// The answers come from plain fields that a test sets, and the calls are counted or kept, so a
// test can tell how often the watchdog saved or loaded something.
struct FakeWatchdogHost : IWatchdogHost {
    std::atomic<bool> ready{true};
    TRestartSettings settings;
    int beds = 0;
    int savedSamples = 0, loads = 0;
    std::vector<QDateTime> startTimes;
    bool WatchdogReady() override { return ready; }
    void SaveStartupTime(const QDateTime& t) override { startTimes.push_back(t); }
    void LoadRestartSettings() override { ++loads; }
    TRestartSettings RestartSettings() override { return settings; }
    int BedsOnLine() override { return beds; }
    void SaveUnsavedSamples() override { ++savedSamples; }
};

// Text in another form gives an invalid time, not an error.
QDateTime At(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

class MonitorThreadTest : public ::testing::Test {
protected:
    // Shared memory names are visible to the whole system, so the process id and the test's name
    // keep parallel runs apart.
    std::string blockName = "/kvtest_watchdog_" + std::to_string(::getpid()) + "_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    FakeWatchdogHost host;
    TRecordingCommandRunner::TAction action;
    std::unique_ptr<TRecordingCommandRunner> runner;
    QDateTime now = At("2026-12-17 12:00:00");
    std::int64_t uptimeMs = 0;
    // Declared last and so destroyed first, while the runner and the host it points to still
    // exist.
    std::unique_ptr<TMonitorThread> dog;

    void Make() {
        runner = std::make_unique<TRecordingCommandRunner>(action);
        TMonitorThreadOptions o;
        o.BlockName = blockName;
        o.Host = &host;
        o.Runner = runner.get();
        o.Commands.KeeperCheck = WatchdogCommandFromText("keeper-check", 10s);
        o.Commands.KeeperInstall = WatchdogCommandFromText("keeper-install --silent", 10s);
        o.Commands.KeeperStart = WatchdogCommandFromText("keeper-start", 10s);
        o.Commands.Reboot = WatchdogCommandFromText("shutdown -r +1", 10s);
        // The function reads the member at each call, so moving now in a test moves the watchdog's
        // clock.
        o.Now = [this] { return now; };
        o.UptimeMs = [this] { return uptimeMs; };
        o.FirstPause = 0ms;
        dog = std::make_unique<TMonitorThread>(o);
    }
    // Looks at the program name alone, whatever the arguments are. Make must have run, since it
    // creates the runner.
    int Count(const std::string& program) const {
        const auto all = runner->Commands();
        return static_cast<int>(std::count_if(
            all.begin(), all.end(), [&](const TRecordedCommand& c) { return c.Command.Program == program; }));
    }
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

void Append(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

TEST_F(MonitorThreadTest, PublishesEveryNameInNameOrder) {
    TKeeperStandIn keeper(blockName, 4096);
    ASSERT_TRUE(keeper.Made());
    Make();
    // Registered against the alphabet, so the record below shows sorting and not the order of
    // registration.
    dog->Register("SendData", 800);
    dog->Register("CheckBedStatus", 800);
    for (int i = 0; i < 5; ++i) dog->Heartbeat("SendData");
    for (int i = 0; i < 7; ++i) dog->Heartbeat("CheckBedStatus");
    dog->Register("SendData", 5000);  // the first registration holds
    // A beat for an unknown name adds no entry: the record still counts two names.
    dog->Heartbeat("NeverRegistered");

    EXPECT_EQ(dog->Pass(), 1000ms);
    // The fourth byte is the number of names. Each name follows its length in two bytes, low byte
    // first: 14 is 0E 00. The beats, 7 and 5, and the registered 800 take four bytes each, 800
    // being 0x320 and so 20 03 00 00.
    std::vector<std::uint8_t> want = Bytes({0xDD, 0xEE, 0x00, 0x02, 0x0E, 0x00});
    Append(want, "CheckBedStatus");
    for (int b : {0x00, 0x07, 0x00, 0x00, 0x00, 0x20, 0x03, 0x00, 0x00, 0x08, 0x00}) want.push_back(b);
    Append(want, "SendData");
    for (int b : {0x00, 0x05, 0x00, 0x00, 0x00, 0x20, 0x03, 0x00, 0x00}) want.push_back(b);
    EXPECT_EQ(keeper.Record(want.size()), want);
    EXPECT_EQ(dog->Threads().size(), 2u);
}

TEST_F(MonitorThreadTest, ABlockTooSmallForTheRecordIsLeftAlone) {
    TKeeperStandIn keeper(blockName, 16);
    Make();
    dog->Register("DocumentSaveFile", 10000);
    dog->Register("DocumentAnalyse", 120000);
    EXPECT_EQ(dog->Pass(), 1000ms);
    // After its counter the block has 12 bytes left, while the two names alone need 31. All zeros
    // means that not even the start of the record was written.
    EXPECT_EQ(keeper.Record(12), std::vector<std::uint8_t>(12, 0));
}

struct TRuleCase {
    const char* name;
    const char* mode;    // restartMode
    const char* time;    // restartTime
    const char* circle;  // Circle
    const char* now;
    bool due;
};

class RestartRuleTest : public MonitorThreadTest, public ::testing::WithParamInterface<TRuleCase> {};

TEST_P(RestartRuleTest, HoldsInTheMinuteAfterTheSetTime) {
    const TRuleCase& c = GetParam();
    host.settings.restartMode = c.mode;
    host.settings.restartTime = c.time;
    host.settings.Circle = c.circle;
    // The day count for Circle begins at this moment, so the check has to run before now is moved
    // to the case's time.
    now = At("2026-12-17 01:00:00");  // the first check sets the start time
    Make();
    ASSERT_FALSE(dog->IsRebootDue());
    now = At(c.now);
    EXPECT_EQ(dog->IsRestartDue(), c.due);
}

// The set time itself is not yet due and a full minute later is no longer due, so with 03:00:00
// the window runs from 03:00:01 to 03:00:59. The start lies on the 17th: Circle 0 allows that same
// day, Circle 1 the 18th at the earliest. A date in front of the time is ignored, and an empty or
// non-numeric setting switches the rule off.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestartRuleTest,
    ::testing::Values(TRuleCase{"AtTheSetSecond", "2", "03:00:00", "0", "2026-12-17 03:00:00", false},
                      TRuleCase{"OneSecondAfter", "2", "03:00:00", "0", "2026-12-17 03:00:01", true},
                      TRuleCase{"LastSecondOfTheMinute", "2", "03:00:00", "0", "2026-12-17 03:00:59", true},
                      TRuleCase{"MinuteOver", "2", "03:00:00", "0", "2026-12-17 03:01:00", false},
                      TRuleCase{"AnHourBefore", "2", "03:00:00", "0", "2026-12-17 02:01:00", false},
                      TRuleCase{"DateTimeText", "2", "1899-12-30 03:00:00", "0", "2026-12-17 03:00:30", true},
                      TRuleCase{"CircleNotYet", "2", "03:00:00", "1", "2026-12-17 03:00:30", false},
                      TRuleCase{"CircleReached", "2", "03:00:00", "1", "2026-12-18 03:00:30", true},
                      TRuleCase{"EmptyTimeIsOff", "2", "", "0", "2026-12-17 03:00:30", false},
                      TRuleCase{"EmptyCircleIsOff", "2", "03:00:00", "", "2026-12-17 03:00:30", false},
                      TRuleCase{"ModeZero", "0", "03:00:00", "0", "2026-12-17 03:00:30", false},
                      TRuleCase{"ModeNoNumber", "x", "03:00:00", "0", "2026-12-17 03:00:30", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorThreadTest, ConditionRestartCountsDaysAndBeds) {
    host.settings.restartMode = "1";
    host.settings.Interval = "2";
    host.settings.condition = "3";
    Make();
    EXPECT_FALSE(dog->IsRestartDue());  // day 0
    // Interval asks for two days since the first check, which the call above has made.
    now = now.addDays(2);
    host.beds = 4;
    EXPECT_FALSE(dog->IsRestartDue());  // too many beds on line
    // The condition is the highest number of beds allowed, inclusive: 3 passes where 4 did not.
    host.beds = 3;
    EXPECT_TRUE(dog->IsRestartDue());
}

TEST_F(MonitorThreadTest, RebootBitsSelectTheirRules) {
    host.settings.IntervalSys = "7";
    host.settings.conditionSys = "0";
    host.settings.CircleSys = "1";
    host.settings.restartSysTime = "03:00:00";
    // Mode 17 is 16 + 1: bit 16 selects the condition, here 7 days of uptime, and bit 1 the cycle
    // at the set time.
    struct {
        const char* mode;
        std::int64_t uptime;
        const char* now;
        bool due;
    } cases[] = {
        {"17", 8 * kDayMs, "2026-12-17 12:00:00", true},   // 0x11 by the condition
        {"17", 1 * kDayMs, "2026-12-17 03:00:30", true},   // 0x11 by the cycle
        {"17", 1 * kDayMs, "2026-12-17 12:00:00", false},  // neither
        {"16", 1 * kDayMs, "2026-12-17 03:00:30", false},  // the cycle's bit is clear
        {"1", 8 * kDayMs, "2026-12-17 12:00:00", false},   // the condition's bit is clear
        {"16", 8 * kDayMs, "2026-12-17 12:00:00", true},
        {"", 8 * kDayMs, "2026-12-17 12:00:00", false},  // no number: off
    };
    for (const auto& c : cases) {
        host.settings.restartSysMode = c.mode;
        uptimeMs = c.uptime;
        now = At(c.now);
        // Each case gets a new thread, so nothing carries over from the one before. No day has
        // passed since its start either, which leaves the one day of uptime to satisfy CircleSys.
        Make();
        EXPECT_EQ(dog->IsRebootDue(), c.due) << c.mode << " " << c.now;
    }
    host.settings.restartSysMode = "16";
    // The condition's bit is set and the uptime is long enough, but an empty interval switches the
    // rule off.
    host.settings.IntervalSys = "";
    uptimeMs = 8 * kDayMs;
    Make();
    EXPECT_FALSE(dog->IsRebootDue());
}

TEST_F(MonitorThreadTest, FirstCheckWaitsForTheServerAndRunsOnce) {
    host.ready = false;
    Make();
    EXPECT_FALSE(dog->IsRebootDue());
    EXPECT_TRUE(host.startTimes.empty());
    host.ready = true;
    // The first check with the server ready saves the start time and loads the settings. The
    // second, five seconds later and through the other method, must do neither again.
    dog->IsRebootDue();
    now = now.addSecs(5);
    dog->IsRestartDue();
    ASSERT_EQ(host.startTimes.size(), 1u);
    EXPECT_EQ(host.startTimes[0], At("2026-12-17 12:00:00"));
    EXPECT_EQ(host.loads, 1);
}

TEST_F(MonitorThreadTest, StalledKeeperIsStartedEveryPassUntilItsCounterMoves) {
    TKeeperStandIn keeper(blockName, 1024);
    host.settings.AutostartMoitor = "1";
    Make();
    // The counter never moves here. Ten such passes are tolerated, the eleventh starts the keeper,
    // and passes 12 and 13 start it again, which makes three.
    for (int pass = 1; pass <= 10; ++pass) dog->Pass();
    EXPECT_EQ(Count("keeper-start"), 0);
    dog->Pass();
    EXPECT_EQ(Count("keeper-start"), 1);
    EXPECT_EQ(Count("keeper-install"), 0);  // the check found it installed
    dog->Pass();
    dog->Pass();
    EXPECT_EQ(Count("keeper-start"), 3);
    // One movement of the counter clears the count of stalled passes, so the next two passes start
    // nothing.
    keeper.Tick();
    dog->Pass();
    dog->Pass();
    EXPECT_EQ(Count("keeper-start"), 3);
    EXPECT_EQ(keeper.Record(2), Bytes({0xDD, 0xEE}));
}

TEST_F(MonitorThreadTest, MissingBlockStartsTheKeeperAfterElevenPassesAndAgainAfterThePause) {
    // Must be set before Make, which hands it to the runner. Exit code 1 from the check stands for
    // a keeper that still has to be installed.
    action = [](const TCommand& c, bool) {
        TCommandResult r;
        r.Started = true;
        r.ExitCode = c.Program == "keeper-check" ? 1 : 0;  // not installed
        return r;
    };
    host.settings.AutostartMoitor = "1";
    Make();
    std::vector<int> startedAt;
    std::vector<std::chrono::milliseconds> pauses;
    for (int pass = 1; pass <= 30; ++pass) {
        const int before = Count("keeper-start");
        pauses.push_back(dog->Pass());
        if (Count("keeper-start") > before) startedAt.push_back(pass);
    }
    // Eleven passes without a block are let go and the twelfth starts the keeper. The count then
    // begins again, so the next start comes at pass 24.
    EXPECT_EQ(startedAt, (std::vector<int>{12, 24}));
    // Index 11 is pass 12, the one that started the keeper: it asks for a longer pause, and the
    // pass after it is back to one second.
    EXPECT_EQ(pauses[11], 5000ms);
    EXPECT_EQ(pauses[12], 1000ms);
    EXPECT_EQ(Count("keeper-install"), 2);
    const auto all = runner->Commands();
    // The commands run in the order check, install, start, so the second is the install with the
    // argument split off its text.
    EXPECT_EQ(all[1].Command.Arguments, std::vector<std::string>{"--silent"});
}

TEST_F(MonitorThreadTest, AutostartOffNeverStartsTheKeeper) {
    host.settings.AutostartMoitor = "0";
    Make();
    // Forty passes run without a block, then twenty with a block whose counter stands still, so
    // both ways to a start are tried.
    for (int pass = 1; pass <= 40; ++pass) dog->Pass();
    TKeeperStandIn keeper(blockName, 1024);
    for (int pass = 1; pass <= 20; ++pass) dog->Pass();
    EXPECT_TRUE(runner->Commands().empty());
}

TEST_F(MonitorThreadTest, DueRestartSavesOnceAndFlagsEveryRecordFromThenOn) {
    TKeeperStandIn keeper(blockName, 1024);
    host.settings.restartMode = "1";
    // An interval of 0 days with 2 beds, at most 5 being allowed, makes the restart due on the
    // very first pass.
    host.settings.Interval = "0";
    host.settings.condition = "5";
    host.beds = 2;
    Make();
    dog->Register("ListenMainThread", 3000);
    dog->Pass();
    EXPECT_EQ(host.savedSamples, 1);
    EXPECT_EQ(keeper.Record(3), Bytes({0xDD, 0xEE, 0x88}));
    // Nine beds break the condition, yet the flag 0x88 must stay in the record and the samples
    // must not be saved a second time.
    host.beds = 9;  // no longer due
    for (int pass = 0; pass < 3; ++pass) {
        keeper.Tick();
        dog->Pass();
    }
    EXPECT_EQ(host.savedSamples, 1);
    EXPECT_EQ(keeper.Record(3), Bytes({0xDD, 0xEE, 0x88}));
}

TEST_F(MonitorThreadTest, DueRebootRunsTheCommandOnceARun) {
    host.settings.restartSysMode = "16";
    host.settings.IntervalSys = "0";
    // With no days to wait and up to 200 beds allowed, the reboot is due on all five passes, but
    // the command may run only once.
    host.settings.conditionSys = "200";
    Make();
    for (int pass = 0; pass < 5; ++pass) dog->Pass();
    ASSERT_EQ(Count("shutdown"), 1);
    const auto all = runner->Commands();
    // The command is started detached, so the watchdog does not wait for it to end.
    EXPECT_TRUE(all[0].Detached);
    EXPECT_EQ(all[0].Command.Arguments, (std::vector<std::string>{"-r", "+1"}));
}

TEST_F(MonitorThreadTest, NoNumberSettingStillWritesTheRecord) {
    TKeeperStandIn keeper(blockName, 1024);
    host.settings.restartMode = "1";
    host.settings.Interval = "seven";
    Make();
    dog->Pass();
    // The setting that is no number only keeps the restart from being due; the record is still
    // written, with no flag and a count of zero names.
    EXPECT_EQ(keeper.Record(4), Bytes({0xDD, 0xEE, 0x00, 0x00}));
    EXPECT_EQ(host.savedSamples, 0);
}

TEST_F(MonitorThreadTest, ThreadPublishesBeatsAndStopsAtOnce) {
    TKeeperStandIn keeper(blockName, 1024);
    Make();
    dog->Register("SendData", 800);
    dog->Start();
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The thread writes its first record in its own time, so the test looks every 20 ms, for at
    // most 20 seconds, and keeps the counter moving meanwhile.
    while (keeper.Record(2) != Bytes({0xDD, 0xEE}) && std::chrono::steady_clock::now() < until) {
        keeper.Tick();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(keeper.Record(4), Bytes({0xDD, 0xEE, 0x00, 0x01}));
    const auto stopAt = std::chrono::steady_clock::now();
    dog->Stop();
    // A pass asks for a pause of 1000 ms, so returning within 900 shows that Stop wakes the thread
    // instead of waiting for the pause to run out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 900ms);
}

}  // namespace
