/*
 * Tests the list maker inside the test process at two levels: the job alone, with its memo lines
 * collected in a vector, and the form, which finishes its work while the test pumps the event
 * loop. Success is judged by the copied libraries, the list and the backup folder. Failure is
 * brought about by removing the list, and a missing backup folder then shows that the run stopped
 * early.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <vector>

#include "uClientDataSet.h"
#include "uForm1.h"
#include "uHashListFolder.h"
#include "uHashListJob.h"
#include "uMessageBoxRecorder.h"

namespace fs = std::filesystem;

namespace {

// The callback keeps the memo pointer, so the vector must outlive the job built from these
// options.
THashListJobOptions JobOptions(const THashListFolder& folder, std::vector<std::string>* memo) {
    THashListJobOptions options;
    options.OwnFolder = folder.Own().string() + "/";
    options.BackupFolder = ReadBackupFolder(options.OwnFolder);
    options.MemoLine = [memo](const std::string& line) { memo->push_back(line); };
    return options;
}

std::vector<std::string> ListedPaths(const fs::path& list) {
    TClientDataSet ds;
    ds.LoadFromFile(QString::fromStdString(list.string()));
    std::vector<std::string> paths;
    for (ds.First(); !ds.Eof(); ds.Next()) paths.push_back(ds.Fields(0)->AsString().toStdString());
    return paths;
}

}  // namespace

TEST(HashListJob, CopiesLibrariesListsFilesAndMakesTheBackupFolder) {
    THashListFolder folder;
    // An older copy in the update folder must be replaced, not kept.
    THashListFolder::Put(folder.Own() / "a.so", "old a");
    std::vector<std::string> memo;
    EXPECT_EQ(THashListJob(JobOptions(folder, &memo)).Run(), "");

    const std::string root = folder.Root().string(), own = folder.Own().string();
    // Three lines for each library: source, target and a dash. a.so comes first although the
    // folder fixture wrote b.so before it.
    EXPECT_EQ(memo, (std::vector<std::string>{root + "/a.so", own + "/a.so", "-", root + "/b.so",
                                              own + "/b.so", "-"}));
    EXPECT_EQ(fwtest::ReadFile(folder.Own() / "a.so"), "library a");
    EXPECT_EQ(fwtest::ReadFile(folder.Own() / "b.so"), "library b");
    EXPECT_FALSE(fs::exists(folder.Own() / ".c.so"));
    const auto paths = ListedPaths(folder.List());
    // The list file lies in the same folder but does not count itself.
    EXPECT_EQ(paths.size(), 5u);  // x, a.so, b.so, HashListMaker.ini, sub\y
    // Paths in subfolders are listed with a backslash, whatever separator the platform uses.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "sub\\y"), paths.end());
    EXPECT_TRUE(fs::is_directory(folder.Backup()));
}

TEST(HashListJob, DefaultBackupFolderWithoutSettings) {
    fwtest::TempDir dir;
    EXPECT_EQ(ReadBackupFolder(dir.Path().string() + "/"), "/var/backups/KorvanDatabaseBackUp");
}

TEST(HashListJob, AFailureStopsTheRunBeforeTheBackupFolder) {
    THashListFolder folder;
    fs::remove(folder.List());
    std::vector<std::string> memo;
    const std::string failure = THashListJob(JobOptions(folder, &memo)).Run();
    EXPECT_NE(failure.find(kUpdateListName), std::string::npos) << failure;
    // Two libraries with three lines each make six, so the failure came after the copying.
    EXPECT_EQ(memo.size(), 6u);  // the copy step ran
    // A missing list is an error; the job must not make a new one in its place.
    EXPECT_FALSE(fs::exists(folder.List()));
    EXPECT_FALSE(fs::exists(folder.Backup()));
}

TEST(HashListForm, SuccessClosesTheWindow) {
    THashListFolder folder;
    hashlistmaker::TForm1 form(folder.Own().string() + "/", folder.Backup().string());
    form.show();
    EXPECT_EQ(form.objectName(), "Form1");
    // No events have been processed yet, so the memo still holds its starting text and the timer
    // is only pending.
    EXPECT_EQ(form.Memo1()->toPlainText(), "Memo1");
    EXPECT_TRUE(form.Timer1()->isActive());
    // The timer fires only when events are processed, so the condition pumps the loop itself on
    // each poll. The 20 seconds are an upper bound, not a fixed wait.
    ASSERT_TRUE(fwtest::WaitFor(
        [&] {
            QCoreApplication::processEvents();
            return form.Done();
        },
        20000));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(
        form.Memo1()->toPlainText().startsWith("Memo1\n" + QString::fromStdString(folder.Root().string())));
    EXPECT_TRUE(fs::is_directory(folder.Backup()));
}

TEST(HashListForm, AFailureIsShownAndTheWindowStays) {
    THashListFolder folder;
    fs::remove(folder.List());
    // Made before the event loop is pumped, so that it is in place when the failure box appears.
    TMessageBoxRecorder boxes;
    hashlistmaker::TForm1 form(folder.Own().string() + "/", folder.Backup().string());
    form.show();
    ASSERT_TRUE(fwtest::WaitFor(
        [&] {
            QCoreApplication::processEvents();
            return form.Done();
        },
        20000));
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Boxes()[0].Text.contains(kUpdateListName));
    // The memo ends with the same text that the box showed.
    EXPECT_TRUE(form.Memo1()->toPlainText().endsWith(boxes.Boxes()[0].Text));
    EXPECT_FALSE(fs::exists(folder.Backup()));
}
