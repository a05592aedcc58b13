/*
 * Runs the real program as a child process from inside a prepared update folder and judges it by
 * exit code, error output and the files it leaves. The failure cases first do a good run to fill
 * the list, then break one thing and run again without a display. For a test run as root, that
 * second run takes an unprivileged user who is given the tree beforehand, because root would pass
 * the permission checks that the cases rely on.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "uClientDataSet.h"
#include "uHashListFolder.h"

namespace fs = std::filesystem;

namespace {

struct THashListRun {
    bool Finished = false;
    int ExitCode = -1;
    QString Errors;
};

// Runs the tool copied into the update folder; screen: under offscreen,
// otherwise with no display at all. As root, the run without a screen drops
// to an unprivileged user, so file permissions hold for it.
THashListRun RunTool(const THashListFolder& folder, bool screen) {
    const fs::path tool = folder.Own() / "HashListMaker";
    // Copied once per folder, so a second run finds the tool already there. Others get read and
    // execute rights so that the unprivileged user can start it.
    if (!fs::exists(tool)) {
        fs::copy_file(KV_HASHLISTMAKER, tool);
        fs::permissions(tool, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Display settings inherited from the caller are dropped in both modes, so the outcome does
    // not depend on the desktop the tests run on.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    if (screen) env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(env);
    // setpriv changes the ids, drops the extra groups and then becomes the tool, so the exit code
    // and error output read below are the tool's own.
    if (!screen && ::geteuid() == 0) {
        process.setProgram("setpriv");
        process.setArguments(
            {"--reuid=65534", "--regid=65534", "--clear-groups", QString::fromStdString(tool.string())});
    } else {
        process.setProgram(QString::fromStdString(tool.string()));
    }
    process.start();
    THashListRun run;
    run.Finished = process.waitForFinished(30000);
    // The second wait collects the killed process before its exit code is read; Finished stays
    // false, so the test still reports the timeout.
    if (!run.Finished) process.kill(), process.waitForFinished();
    run.ExitCode = process.exitCode();
    run.Errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Hands the tree to the user the unprivileged run takes.
void GiveToRunner(const fs::path& root) {
    if (::geteuid() != 0) return;
    // lchown changes a symbolic link itself and not its target. The iterator does not visit the
    // root, which therefore gets its own call after the loop.
    for (const auto& e : fs::recursive_directory_iterator(root))
        (void)::lchown(e.path().c_str(), 65534, 65534);
    (void)::chown(root.c_str(), 65534, 65534);
}

}  // namespace

TEST(HashListProgram, RunsOnceUnderOffscreenAndEndsWithZero) {
    THashListFolder folder;
    const THashListRun run = RunTool(folder, true);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(fwtest::ReadFile(folder.Own() / "a.so"), "library a");
    EXPECT_TRUE(fs::is_directory(folder.Backup()));
    TClientDataSet list;
    list.LoadFromFile(QString::fromStdString(folder.List().string()));
    EXPECT_EQ(list.RecordCount(), 5);  // x, a.so, b.so, HashListMaker.ini, sub\y; not the tool
    // The tool lies in the folder it lists, but must leave itself out.
    EXPECT_FALSE(list.Locate("FileName", "HashListMaker"));
}

// Break is a plain function pointer, so the lambdas given for it cannot capture anything; they
// reach the files through the folder passed in.
struct THashListFailure {
    const char* Name;
    const char* Reason;  // a part of the error text
    void (*Break)(const THashListFolder&);
};
// GoogleTest finds this by argument type and prints the case's name; without it the parameter
// would show up as raw bytes.
void PrintTo(const THashListFailure& failure, std::ostream* out) {
    *out << failure.Name;
}

class HashListProgramFailure : public ::testing::TestWithParam<THashListFailure> {};

TEST_P(HashListProgramFailure, EndsWithOneKeepsTheListAndSkipsTheBackupFolder) {
    THashListFolder folder;
    RunTool(folder, true);  // a list with content to keep
    // The good run made this folder, so it has to go before the last check can show that the
    // failing run did not make it.
    fs::remove_all(folder.Backup());
    GiveToRunner(folder.Root());
    GetParam().Break(folder);
    // Read after Break, so for a removed list this is empty, and the comparison below works for
    // that case too.
    const std::string before = fs::exists(folder.List()) ? fwtest::ReadFile(folder.List()) : "";

    const THashListRun run = RunTool(folder, false);
    // Write access comes back before the first ASSERT, which may leave the test early, so that the
    // temporary folder can still be cleared.
    fs::permissions(folder.Own(), fs::perms::owner_all);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Errors.startsWith("HashListMaker: ")) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(GetParam().Reason)) << run.Errors.toStdString();
    EXPECT_EQ(fs::exists(folder.List()) ? fwtest::ReadFile(folder.List()) : "", before);
    EXPECT_FALSE(fs::exists(folder.Backup()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HashListProgramFailure,
    ::testing::Values(THashListFailure{"MissingList", "korvan_update.md5str",
                                       [](const THashListFolder& f) { fs::remove(f.List()); }},
                      THashListFailure{"UnreadableFile", "sub/y",
                                       [](const THashListFolder& f) {
                                           // Takes the rights from the owner too, since the
                                           // unprivileged run owns the file by now.
                                           fs::permissions(f.Own() / "sub" / "y", fs::perms::none);
                                       }},
                      THashListFailure{"ReadOnlyFolder", "korvan_update.md5str",
                                       [](const THashListFolder& f) {
                                           // The folder can still be entered and listed, but no
                                           // file can be created in it or removed from it.
                                           fs::permissions(
                                               f.Own(), fs::perms::owner_read | fs::perms::owner_exec |
                                                            fs::perms::others_read | fs::perms::others_exec);
                                       }}),
    [](const auto& info) { return std::string(info.param.Name); });
