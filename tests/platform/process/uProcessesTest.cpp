#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "uCommandRunner.h"
#include "uProcesses.h"
#include "uToolsTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts the stand-in copied to `program` and waits until it wrote its pid.
pid_t StartStandIn(const fs::path& program) {
    // Counted before the launch, because the folder may already hold the record of an earlier
    // start, as in the test that replaces the file.
    const size_t before = toolstest::StandInStarts(program.parent_path()).size();
    TProcessRunner runner;
    TCommand command;
    command.Program = program.string();
    command.WorkingFolder = program.parent_path().string();
    const TCommandResult started = runner.StartDetached(command);
    EXPECT_TRUE(started.Started) << started.Error;
    EXPECT_TRUE(toolstest::WaitFor(
        [&] { return toolstest::StandInStarts(program.parent_path()).size() > before; }, 20000));
    const auto starts = toolstest::StandInStarts(program.parent_path());
    // Gives the newest record, or 0 if there is none, which is why callers assert a pid above 0.
    return starts.empty() ? 0 : starts.back().Pid;
}

bool Contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

}  // namespace

class ProcessesTest : public ::testing::Test {
protected:
    ~ProcessesTest() override {
        toolstest::StopStandIns(m_Dir.Path() / "a");
        toolstest::StopStandIns(m_Dir.Path() / "b");
    }
    fs::path Program(const char* folder) const { return m_Dir.Path() / folder / "CMX730T_Server"; }

    toolstest::TempDir m_Dir;
};

// Both copies have the same file name and content, so only the folder tells them apart.
TEST_F(ProcessesTest, FoundByFullPathOnlyNotFromACopyElsewhere) {
    toolstest::CopyProgram(toolstest::StandInServerProgram(), Program("a"));
    toolstest::CopyProgram(toolstest::StandInServerProgram(), Program("b"));
    const pid_t a = StartStandIn(Program("a"));
    const pid_t b = StartStandIn(Program("b"));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);

    EXPECT_EQ(FindProcesses(Program("a").string()), std::vector<pid_t>{a});
    EXPECT_EQ(FindProcesses(Program("b").string()), std::vector<pid_t>{b});
    // Letter case counts, and a path through a linked folder names the same file.
    EXPECT_TRUE(FindProcesses((m_Dir.Path() / "a" / "cmx730t_server").string()).empty());
    fs::create_directory_symlink(m_Dir.Path() / "a", m_Dir.Path() / "link");
    EXPECT_EQ(FindProcesses((m_Dir.Path() / "link" / "CMX730T_Server").string()), std::vector<pid_t>{a});
    EXPECT_TRUE(FindProcesses((m_Dir.Path() / "a" / "missing").string()).empty());
}

TEST_F(ProcessesTest, FoundAfterItsFileWasReplaced) {
    toolstest::CopyProgram(toolstest::StandInServerProgram(), Program("a"));
    const pid_t old = StartStandIn(Program("a"));
    ASSERT_GT(old, 0);
    // An update writes the new file beside the old one and renames it over.
    toolstest::CopyProgram(toolstest::StandInServerProgram(), m_Dir.Path() / "a" / "new");
    // The first process goes on running the old file, whose name now belongs to the new one. Both
    // must still be found under that path.
    fs::rename(m_Dir.Path() / "a" / "new", Program("a"));
    const pid_t renewed = StartStandIn(Program("a"));

    const auto found = FindProcesses(Program("a").string());
    EXPECT_EQ(found.size(), 2u);
    // Looks for each pid separately, so the order of the result does not matter.
    EXPECT_TRUE(Contains(found, old));
    EXPECT_TRUE(Contains(found, renewed));
}

TEST_F(ProcessesTest, SigtermEndsTheServerInOrder) {
    toolstest::CopyProgram(toolstest::StandInServerProgram(), Program("a"));
    const pid_t pid = StartStandIn(Program("a"));
    ASSERT_GT(pid, 0);

    // An empty result means that none of the given processes is left.
    EXPECT_TRUE(StopProcesses({pid}, 20s).empty());
    EXPECT_TRUE(FindProcesses(Program("a").string()).empty());
    // It saw SIGTERM and ended by itself.
    EXPECT_EQ(toolstest::ReadFile(m_Dir.Path() / "a" / "standin.stopped"), std::to_string(pid) + "\n");
}

TEST_F(ProcessesTest, SigkillAfterTheGraceEndsOneThatIgnoresSigterm) {
    toolstest::CopyProgram(toolstest::StandInServerProgram(), Program("a"));
    std::ofstream(m_Dir.Path() / "a" / "standin.ignore-term");
    const pid_t pid = StartStandIn(Program("a"));
    ASSERT_GT(pid, 0);

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(StopProcesses({pid}, 500ms).empty());
    // Ending sooner would mean that the process was killed without getting its full grace.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 500ms);
    EXPECT_TRUE(FindProcesses(Program("a").string()).empty());
    EXPECT_FALSE(fs::exists(m_Dir.Path() / "a" / "standin.stopped"));
}

// To kill(), 0 means the caller's own process group and -1 every process it may signal, so neither
// may be passed on as a pid.
TEST_F(ProcessesTest, PidsThatEndedAreLeftAlone) {
    // A pid far above any in use, and one that is not a pid.
    EXPECT_TRUE(StopProcesses({0x3ffffff0, 0, -1}, 100ms).empty());
}
