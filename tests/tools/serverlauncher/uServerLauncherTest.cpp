#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>

#include "uCommandRunner.h"
#include "uRecordingCommandRunner.h"
#include "uServerLauncher.h"
#include "uServerProcess.h"
#include "uToolsTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The real runner behind a recorder, so the test sees every command.
struct TLauncherRig {
    // Member order matters: Server is built on Runner, and Runner passes each command on to Real,
    // so both must be declared before it. The lambda holds this, so a rig must not be moved.
    explicit TLauncherRig(const toolstest::TServerFolder& folder)
        : Runner([this](const TCommand& c, bool detached) {
              return detached ? Real.StartDetached(c) : Real.Run(c);
          }),
          Server(folder.ServerProgram().string(), Runner, 5s) {
        Options.Folder = folder.Server().string() + "/";
        // The waits are cut to fractions of a second so that even the cases that use up all rounds
        // end soon. ScriptLimit stays long, so a script that does answer is not cut off on a slow
        // machine.
        Options.RoundWait = 50ms;
        Options.PauseAfterRounds = 50ms;
        Options.LookWait = 100ms;
        // The table test compares this pause with the gap between the server's start and the
        // updater's mark: 300 ms are 300,000,000 ns.
        Options.RefresherPause = 300ms;
        Options.ScriptLimit = 20s;
    }
    // Builds a new launcher for each call from the current Options, so a test must change them
    // before it calls this.
    TLauncherResult Run() { return TServerLauncher(Options, Runner, Server).StartServerChain(); }
    int ScriptRuns() const {
        int n = 0;
        // Only commands that were waited for and ran through /bin/sh count as script runs; the
        // detached starts of the server and the updater do not. Each match adds 1, as true
        // converts to 1.
        for (const auto& c : Runner.Commands()) n += !c.Detached && c.Command.Program == "/bin/sh";
        return n;
    }

    TProcessRunner Real;
    TRecordingCommandRunner Runner;
    TServerProcess Server;
    TLauncherOptions Options;
};

}  // namespace

// One row of the table. ServerStarted is also the expected value for the database answer and the
// updater, since all three stand or fall together here. Script doubles as the test's name, so it
// must be unique and hold only letters, digits or underscores.
struct TLauncherCase {
    const char* Script;
    int ScriptRuns;
    bool ServerStarted;
};
// GoogleTest finds this by argument lookup, so it must stay in the namespace of TLauncherCase;
// without it a failure would print the row as raw bytes.
void PrintTo(const TLauncherCase& c, std::ostream* out) {
    *out << c.Script;
}

class ServerLauncherTable : public ::testing::TestWithParam<TLauncherCase> {};

TEST_P(ServerLauncherTable, StartsTheServerOnlyOnRunningThenTheUpdaterAfterIt) {
    toolstest::TServerFolder folder;
    folder.UseStatusScript(GetParam().Script);
    TLauncherRig rig(folder);
    const TLauncherResult result = rig.Run();

    EXPECT_EQ(rig.ScriptRuns(), GetParam().ScriptRuns);
    EXPECT_EQ(result.DatabaseRunning, GetParam().ServerStarted);
    EXPECT_EQ(result.ServerStarted, GetParam().ServerStarted);
    EXPECT_EQ(result.RefresherStarted, GetParam().ServerStarted);
    const auto starts = toolstest::StandInStarts(folder.Server());
    // Without a RUNNING answer neither program may leave a mark, and the checks below would have
    // nothing to look at.
    if (!GetParam().ServerStarted) {
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(toolstest::RefresherMarks(folder.Client()).empty());
        return;
    }
    ASSERT_EQ(starts.size(), 1u);
    // The updater is started detached and may still be on its way when Run returns, so its mark is
    // polled for. The ASSERT keeps the index [0] below valid.
    ASSERT_TRUE(
        toolstest::WaitFor([&] { return !toolstest::RefresherMarks(folder.Client()).empty(); }, 20000));
    // The updater comes after the pause that follows seeing the server.
    EXPECT_GE(toolstest::RefresherMarks(folder.Client())[0] - starts[0].StartNs,
              std::chrono::nanoseconds(300ms).count());
    // The script's output went to the status log; the commands are plain argument lists.
    EXPECT_NE(toolstest::ReadFile(folder.Server() / "mysqlStatus.log").find("RUNNING"), std::string::npos);
    const auto commands = rig.Runner.Commands();
    // The shortest chain has three commands: one script run, the server, the updater.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0].Command.Arguments,
              std::vector<std::string>{(folder.Server() / "mysqlStatus.sh").string()});
    EXPECT_EQ(commands[0].Command.OutputFile, (folder.Server() / "mysqlStatus.log").string());
    // Counted from the back, because the number of script runs in front differs: 1 for "running",
    // 3 for "after3".
    EXPECT_EQ(commands[commands.size() - 2].Command.Program, folder.ServerProgram().string());
    EXPECT_TRUE(commands[commands.size() - 2].Command.Arguments.empty());
    EXPECT_EQ(commands.back().Command.Program, (folder.Client() / "Refresher").string());
    EXPECT_EQ(commands.back().Command.WorkingFolder, folder.Client().string());
}

// Ten rounds: the first run, then one after each answer that is not RUNNING.
INSTANTIATE_TEST_SUITE_P(Cases, ServerLauncherTable,
                         ::testing::Values(TLauncherCase{"running", 1, true},
                                           TLauncherCase{"after3", 3, true},
                                           TLauncherCase{"lowercase", 11, false},
                                           TLauncherCase{"stopped", 11, false}),
                         [](const auto& info) { return std::string(info.param.Script); });

TEST(ServerLauncher, AHangingScriptIsStoppedAtItsLimitAndCountsAsNoAnswer) {
    toolstest::TServerFolder folder;
    folder.UseStatusScript("hanging");
    TLauncherRig rig(folder);
    // Fewer rounds and looks keep the test short: even three script runs of 500 ms take only 1.5
    // s.
    rig.Options.Rounds = 2;
    rig.Options.Looks = 2;
    rig.Options.ScriptLimit = 500ms;
    const auto begin = std::chrono::steady_clock::now();
    const TLauncherResult result = rig.Run();

    // 20 s is also the rig's usual ScriptLimit, so a single run that ignored the 500 ms would
    // already break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    EXPECT_FALSE(result.DatabaseRunning);
    EXPECT_FALSE(result.RefresherStarted);
    EXPECT_TRUE(toolstest::StandInStarts(folder.Server()).empty());
    EXPECT_NE(toolstest::LogText().find("mysqlStatus.sh stopped at its time limit of 500 ms"),
              std::string::npos);
}

TEST(ServerLauncher, AServerAlreadyRunningGetsOnlyTheUpdater) {
    // With "stopped" the updater still starts, so it depends on the server being seen and not on
    // the database's answer. Each pass has its own folder, so the counts begin at zero.
    for (const char* script : {"running", "stopped"}) {
        toolstest::TServerFolder folder;
        folder.UseStatusScript(script);
        TLauncherRig rig(folder);
        ASSERT_TRUE(rig.Server.Start());
        // The server must be visible before the chain runs, or the launcher could miss it and
        // start a second one.
        ASSERT_TRUE(toolstest::WaitFor([&] { return rig.Server.IsRunning(); }, 20000));
        const TLauncherResult result = rig.Run();
        EXPECT_FALSE(result.ServerStarted) << script;
        EXPECT_TRUE(result.RefresherStarted) << script;
        // The one start is the test's own, made above; the launcher added none.
        EXPECT_EQ(toolstest::StandInStarts(folder.Server()).size(), 1u) << script;
        EXPECT_TRUE(
            toolstest::WaitFor([&] { return !toolstest::RefresherMarks(folder.Client()).empty(); }, 20000));
    }
}

TEST(ServerLauncher, WithoutScriptOrAnswerNothingStarts) {
    toolstest::TServerFolder folder;
    // No status script is put into the folder, and the empty command list shows that not even
    // /bin/sh is started for it.
    TLauncherRig rig(folder);
    const TLauncherResult result = rig.Run();
    EXPECT_FALSE(result.DatabaseRunning);
    EXPECT_FALSE(result.ServerSeen);
    EXPECT_TRUE(rig.Runner.Commands().empty());
}

TEST(ServerLauncherProgram, RunsTheChainUnderOffscreenAndEnds) {
    toolstest::TServerFolder folder;
    folder.UseStatusScript("running");
    QProcess process;
    toolstest::StartToolProgram(process, KV_SERVERLAUNCHER, folder.Server());
    // Default waits: a 5 s pause before the server, 5 s before the updater.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(toolstest::StandInStarts(folder.Server()).size(), 1u);
    // The updater runs detached and can outlive the launcher, so its mark may come after the
    // launcher has ended.
    EXPECT_TRUE(
        toolstest::WaitFor([&] { return !toolstest::RefresherMarks(folder.Client()).empty(); }, 20000));
    EXPECT_TRUE(fs::exists(folder.Server() / "mysqlStatus.log"));
    EXPECT_TRUE(fs::is_directory(folder.Server() / "Log"));
}
