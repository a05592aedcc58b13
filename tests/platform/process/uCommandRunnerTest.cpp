/*
 * Runs real programs through the command runner and checks the result it hands back: whether the
 * program started, its exit code, its error text and whether it ran out of time. Small shell
 * scripts in a temporary folder act as the programs, and the files they leave behind show what
 * they received and started.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>

#include "uCommandRunner.h"
#include "uToolsTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CommandRunner, ArgumentsReachTheProgramAsTheyAreWithFolderAndOutputFile) {
    toolstest::TempDir dir;
    const fs::path script = dir.Path() / "echo args.sh";
    // Prints each argument on its own line, then the working folder, writes to standard error and
    // exits with 3. The temporary stream closes at the end of the statement, so the script is
    // complete before it runs.
    std::ofstream(script) << "printf '%s\\n' \"$@\"\npwd\necho oops >&2\nexit 3\n";
    fs::create_directory(dir.Path() / "work");

    TProcessRunner runner;
    TCommand command;
    command.Program = "/bin/sh";
    // The shell characters must come out literally, which shows that no shell parses the argument
    // list on the way.
    command.Arguments = {script.string(), "a b", "x; rm -rf /", "$(id)", "中文"};
    command.WorkingFolder = (dir.Path() / "work").string();
    command.OutputFile = (dir.Path() / "out.log").string();
    const TCommandResult result = runner.Run(command);

    EXPECT_TRUE(result.Started) << result.Error;
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 3);
    // A program that started but ended with a code other than 0 has not succeeded.
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.ErrorOutput, "oops\n");
    EXPECT_EQ(toolstest::ReadFile(dir.Path() / "out.log"),
              "a b\nx; rm -rf /\n$(id)\n中文\n" + (dir.Path() / "work").string() + "\n");
}

TEST(CommandRunner, AnOverrunningCommandIsStoppedWithWhatItStarted) {
    toolstest::TempDir dir;
    toolstest::CopyProgram(toolstest::StatusScriptFake("hanging"), dir.Path() / "mysqlStatus.sh");

    TProcessRunner runner;
    TCommand command;
    command.Program = "/bin/sh";
    command.Arguments = {(dir.Path() / "mysqlStatus.sh").string()};
    command.OutputFile = (dir.Path() / "mysqlStatus.log").string();
    command.TimeLimit = 500ms;
    const auto begin = std::chrono::steady_clock::now();
    const TCommandResult result = runner.Run(command);

    EXPECT_TRUE(result.Started);
    EXPECT_TRUE(result.TimedOut);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s);
    EXPECT_FALSE(fs::exists(dir.Path() / "mysqlStatus.ini"));
    std::ifstream childFile(dir.Path() / "mysqlStatus.hanging");
    pid_t child = 0;
    ASSERT_TRUE(childFile >> child);
    // Signal 0 delivers nothing and only tests whether the pid exists. The wait allows for a
    // killed child that keeps its pid until it is reaped.
    EXPECT_TRUE(toolstest::WaitFor([&] { return ::kill(child, 0) != 0; }, 10000)) << "sleep " << child;
}

TEST(CommandRunner, AProgramThatCannotStartIsReported) {
    toolstest::TempDir dir;
    TProcessRunner runner;
    TCommand command;
    command.Program = (dir.Path() / "missing").string();
    // A failed start comes back in the result, with a text, and not as an exception.
    const TCommandResult run = runner.Run(command);
    EXPECT_FALSE(run.Started);
    EXPECT_FALSE(run.Error.empty());
    const TCommandResult detached = runner.StartDetached(command);
    EXPECT_FALSE(detached.Started);
    EXPECT_FALSE(detached.Error.empty());
}
