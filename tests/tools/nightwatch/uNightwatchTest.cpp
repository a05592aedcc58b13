#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <fstream>

#include "uCommandRunner.h"
#include "uForm1.h"
#include "uNightwatch.h"
#include "uProcesses.h"
#include "uServerProcess.h"
#include "uToolsTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A server that only counts: starts work unless told otherwise; a stop may
// fail as if the server survived SIGKILL.
class TFakeServer : public IServerControl {
public:
    bool IsRunning() override { return Running; }
    // Counts the call even when it fails, so a test can count retries; a failed start leaves the
    // server down.
    bool Start() override {
        ++Starts;
        Running = StartWorks;
        return StartWorks;
    }
    // Stops counts attempts, not successes: a surviving server adds one and stays Running.
    bool Stop() override {
        ++Stops;
        if (Survives) return false;
        Running = false;
        return true;
    }
    bool Running = true;
    bool StartWorks = true;
    bool Survives = false;
    int Starts = 0;
    int Stops = 0;
};

// Day 0 is 10 March 2026, so At(1, 3, 5) is 11 March, 03:05, whatever day the tests run on.
QDateTime At(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, 10).addDays(day), QTime(hour, minute));
}

// Watch is the last member and so is destroyed first, while the fake server it refers to still
// exists. The two lambdas hold this, so a rig must stay where it was built.
class TWatchRig {
public:
    // The watch takes start as its last restart, because Clock is set before Watch is built. A
    // server passed in replaces the fake one and must outlive the rig.
    explicit TWatchRig(QDateTime start, IServerControl* server = nullptr) : Clock(std::move(start)) {
        TNightwatchOptions options;
        options.Folder = Dir.Path().string() + "/";
        options.Now = [this] { return Clock; };
        // Only adds up the time asked for, so retries cost no real time and the sum can be
        // checked.
        options.Sleep = [this](std::chrono::milliseconds span) { Slept += span; };
        Watch = std::make_unique<TNightwatch>(options, server ? *server : Server);
    }
    // Ticks every 300 s until a restart; its time, or a null time after `days`.
    QDateTime FirstRestart(int days = 4) {
        // 288 ticks of 300 s make a day, so 4 days are 1152 ticks. Clock stays at the restart
        // found, so a second call goes on from there.
        for (int tick = 0; tick < days * 288; ++tick) {
            Clock = Clock.addSecs(300);
            if (Watch->Timer1Timer()) return Clock;
        }
        return {};
    }

    toolstest::TempDir Dir;
    QDateTime Clock;
    std::chrono::milliseconds Slept{0};
    TFakeServer Server;
    std::unique_ptr<TNightwatch> Watch;
};

}  // namespace

TEST(Nightwatch, StartedAtThreeTheFirstRestartComesAtTheFirstTickAfterADay) {
    TWatchRig rig(At(0, 3));
    EXPECT_EQ(rig.FirstRestart(), At(1, 3, 5));  // 03:00 itself is exactly 24.0 h
    EXPECT_EQ(rig.Watch->LastRestart(), At(1, 3, 5));
    EXPECT_EQ(rig.Server.Stops, 1);
    EXPECT_EQ(rig.Server.Starts, 1);
    // The next one a day later.
    EXPECT_EQ(rig.FirstRestart(), At(2, 3, 10));
}

TEST(Nightwatch, StartedAtSevenTheFirstRestartComesAtTwoTwoDaysLater) {
    // The first 24 hours end at 07:00 on day 1, just past the restart hours, so the restart waits
    // for 02:00 on day 2, 43 hours after the start.
    TWatchRig rig(At(0, 7));
    EXPECT_EQ(rig.FirstRestart(), At(2, 2));
}

TEST(Nightwatch, RestartHoursRunFromTwoToSixFiftyNine) {
    const struct {
        int Hour, Minute;
        bool Restart;
    } cases[] = {{1, 59, false}, {2, 0, true}, {4, 30, true}, {6, 59, true}, {7, 0, false}, {23, 0, false}};
    for (const auto& c : cases) {
        // Building the rig 25 hours before the case time meets the 24-hour rule, so the hour alone
        // decides. For 2:00 the rig starts at 1:00 the day before.
        TWatchRig rig(At(0, c.Hour, c.Minute).addSecs(-25 * 3600));
        rig.Clock = At(0, c.Hour, c.Minute);
        EXPECT_EQ(rig.Watch->Timer1Timer(), c.Restart) << c.Hour << ":" << c.Minute;
    }
}

TEST(Nightwatch, AFileInDataBlocksTheRestartUntilItIsGone) {
    TWatchRig rig(At(0, 3));
    fs::create_directory(rig.Dir.Path() / "Data");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tick.
    std::ofstream(rig.Dir.Path() / "Data" / "open.dat") << "x";
    // 25 hours after the start and within the hours, so only the file can hold the restart back.
    // Zero stops show that the folder is looked at before the server is touched.
    rig.Clock = At(1, 4);
    EXPECT_FALSE(rig.Watch->Timer1Timer());
    EXPECT_EQ(rig.Server.Stops, 0);
    fs::remove(rig.Dir.Path() / "Data" / "open.dat");  // an empty Data folder does not block
    EXPECT_TRUE(rig.Watch->Timer1Timer());
}

TEST(Nightwatch, AFailedStartKeepsLastRestartAndTheNextTickTriesAgain) {
    TWatchRig rig(At(0, 3));
    rig.Server.StartWorks = false;
    rig.Clock = At(1, 4);
    EXPECT_FALSE(rig.Watch->Timer1Timer());
    // Ten tries have nine gaps of 3 s, 27 s in all, with no sleep after the last. Since the last
    // restart stays at day 0, the next tick need not wait another day.
    EXPECT_EQ(rig.Server.Starts, 10);
    EXPECT_EQ(rig.Slept, 9 * 3s);
    EXPECT_EQ(rig.Watch->LastRestart(), At(0, 3));
    rig.Server.StartWorks = true;
    rig.Clock = At(1, 4, 5);
    EXPECT_TRUE(rig.Watch->Timer1Timer());
    EXPECT_EQ(rig.Watch->LastRestart(), At(1, 4, 5));
}

TEST(Nightwatch, AServerThatSurvivesIsNotStartedAgainAndLogged) {
    TWatchRig rig(At(0, 3));
    rig.Server.Survives = true;
    rig.Clock = At(1, 4);
    EXPECT_FALSE(rig.Watch->Timer1Timer());
    EXPECT_EQ(rig.Server.Starts, 0);
    EXPECT_EQ(rig.Watch->LastRestart(), At(0, 3));
    EXPECT_NE(toolstest::LogText().find(
                  "ERROR:Nightwatch the server still runs after SIGTERM and SIGKILL; not restarted"),
              std::string::npos);
}

TEST(Nightwatch, TheStandInServerIsStoppedInOrderAndANewOneRuns) {
    toolstest::TServerFolder folder;
    TProcessRunner runner;
    TServerProcess server(folder.ServerProgram().string(), runner, 10s);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(
        toolstest::WaitFor([&] { return toolstest::StandInStarts(folder.Server()).size() == 1; }, 20000));
    const pid_t old = toolstest::StandInStarts(folder.Server())[0].Pid;

    TWatchRig rig(At(0, 3), &server);
    rig.Clock = At(1, 4);
    EXPECT_TRUE(rig.Watch->Timer1Timer());
    ASSERT_TRUE(
        toolstest::WaitFor([&] { return toolstest::StandInStarts(folder.Server()).size() == 2; }, 20000));
    const pid_t renewed = toolstest::StandInStarts(folder.Server())[1].Pid;
    EXPECT_NE(renewed, old);
    // The new pid alone in the list means the old process is gone, and the stopped file names just
    // the old one.
    EXPECT_EQ(FindProcesses(folder.ServerProgram().string()), std::vector<pid_t>{renewed});
    EXPECT_EQ(toolstest::ReadFile(folder.Server() / "standin.stopped"), std::to_string(old) + "\n");
}

TEST(NightwatchForm, HidesAfterASecondAndChecksEveryFiveMinutes) {
    TWatchRig rig(At(0, 3));
    nightwatch::TForm1 form(*rig.Watch);
    form.show();
    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.windowTitle(), "Nightwatch");
    EXPECT_TRUE(form.Memo1()->toPlainText().isEmpty());
    EXPECT_EQ(form.Timer1()->interval(), 300000);
    EXPECT_TRUE(form.Timer1()->isActive());
    EXPECT_TRUE(toolstest::WaitFor(
        [&] {
            // Timers fire only while events are processed and no exec() runs here, so each poll
            // turns the event loop by hand.
            QCoreApplication::processEvents();
            return !form.isVisible();
        },
        20000));
    EXPECT_FALSE(form.Timer2()->isActive());
    EXPECT_TRUE(form.Timer1()->isActive());
}

TEST(NightwatchProgram, RunsUnderOffscreenUntilSigterm) {
    toolstest::TServerFolder folder;
    QProcess process;
    toolstest::StartToolProgram(process, KV_NIGHTWATCH, folder.Server());
    ASSERT_TRUE(process.waitForStarted(20000));
    // The error_code overloads keep a Log folder that does not exist yet from throwing; the answer
    // is then false and the poll goes on.
    const auto logged = [&] {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder.Server() / "Log", ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file() &&
                toolstest::ReadFile(it->path()).find("watching") != std::string::npos)
                return true;
        return false;
    };
    // SIGTERM is sent after this line is logged; a signal that came too early could end the
    // program before it handles signals.
    EXPECT_TRUE(toolstest::WaitFor(logged, 20000));
    EXPECT_EQ(process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(20000));
    // A process killed by an unhandled SIGTERM is reported as CrashExit, so NormalExit with code 0
    // means the program left by its own way.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(toolstest::StandInStarts(folder.Server()).empty());  // nothing restarted by day
}
