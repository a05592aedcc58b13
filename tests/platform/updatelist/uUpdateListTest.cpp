/*
 * Builds small folder trees, rebuilds the update list over them and reads the list back to see
 * which files it names, in what order and with which digests. The fixture first copies the shipped
 * empty list into the tree, because a rebuild needs an existing list to start from. The failure
 * tests check that a rebuild that stops neither creates a list nor changes the old one. The last
 * test checks what is left out and that each odd entry is logged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "uClientDataSet.h"
#include "uFrameworkTestSupport.h"
#include "uLogLineCapture.h"
#include "uUpdateList.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSeed = fs::path(KV_SOURCE_DIR) / "resources" / "updatefile" / kUpdateListName;

struct TListed {
    std::string Path;
    std::string Digest;
};

// Loads the list with a data set of its own, so the rows come from the saved file. The first field
// holds the path and the second the digest.
std::vector<TListed> ReadList(const fs::path& file) {
    TClientDataSet list;
    list.LoadFromFile(QString::fromStdString(file.string()));
    std::vector<TListed> rows;
    for (list.First(); !list.Eof(); list.Next())
        rows.push_back({list.Fields(0)->AsString().toStdString(), list.Fields(1)->AsString().toStdString()});
    return rows;
}

void Put(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

}  // namespace

class UpdateListTest : public ::testing::Test {
protected:
    // m_Root is built from m_Dir, which is declared before it and so is ready by then.
    UpdateListTest() : m_Root(m_Dir.Path() / "UpdateFile") {
        fs::create_directories(m_Root);
        fs::copy_file(kSeed, List());
    }
    fs::path List() const { return m_Root / kUpdateListName; }
    // Leaves out the list itself and the tool by name, and returns the number of files listed.
    int Rebuild() { return RebuildUpdateList(m_Root.string(), {kUpdateListName, "HashListMaker"}); }

    fwtest::TempDir m_Dir;
    fs::path m_Root;
};

TEST(UpdateListSeed, ShippedListIsEmptyWithTwoTextFields) {
    TClientDataSet list;
    list.LoadFromFile(QString::fromStdString(kSeed.string()));
    ASSERT_EQ(list.FieldCount(), 2);
    EXPECT_EQ(list.Fields(0)->DataType(), ftString);
    EXPECT_EQ(list.Fields(1)->DataType(), ftString);
    EXPECT_EQ(list.RecordCount(), 0);
}

TEST_F(UpdateListTest, ListsEveryFileBreadthFirstWithMd5sumDigests) {
    Put(m_Root / "HashListMaker", "tool");
    Put(m_Root / "x", "x content");
    // Excluded names match by exact letter case, so this file is an ordinary one.
    Put(m_Root / "Korvan_update.md5str", "listed: the letter case differs");
    Put(m_Root / "sub" / "deeper" / "z", std::string(300000, 'z'));
    Put(m_Root / "sub" / "y", "");
    Put(m_Root / ".hidden", "h");
    Put(m_Root / ".hiddenfolder" / "w", "w");
    Put(m_Root / "sub" / "HashListMaker", "excluded at any depth");
    // Following this link would list the files below sub a second time.
    fs::create_directory_symlink(m_Root / "sub", m_Root / "linked");

    // The four are x, the md5str file, sub\y and sub\deeper\z. Hidden entries, the excluded names
    // and the linked folder do not count.
    EXPECT_EQ(Rebuild(), 4);

    const auto rows = ReadList(List());
    ASSERT_EQ(rows.size(), 4u);
    // The own folder's files in the file system's order, then each level.
    EXPECT_EQ((std::set<std::string>{rows[0].Path, rows[1].Path}),
              (std::set<std::string>{"x", "Korvan_update.md5str"}));
    // Paths are stored with backslashes, and y comes before z because its folder is one level
    // higher.
    EXPECT_EQ(rows[2].Path, "sub\\y");
    EXPECT_EQ(rows[3].Path, "sub\\deeper\\z");
    for (const auto& row : rows) {
        std::string onDisk = row.Path;
        // Turns the stored path back into one that can be opened here.
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        EXPECT_EQ(row.Digest, fwtest::Md5sumOf((m_Root / onDisk).string())) << row.Path;
    }
    // The seed's field definitions stay; the file is the binary form.
    TClientDataSet list, seed;
    list.LoadFromFile(QString::fromStdString(List().string()));
    seed.LoadFromFile(QString::fromStdString(kSeed.string()));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list.Fields(i)->FieldName(), seed.Fields(i)->FieldName());
        EXPECT_EQ(list.Fields(i)->Size(), seed.Fields(i)->Size());
    }
    EXPECT_EQ(fwtest::ReadFile(List()).substr(0, 4), std::string("\x96\x19\xE0\xBD"));
    EXPECT_EQ(list.ChangeCount(), 0);

    // A second rebuild starts from an empty list.
    fs::remove(m_Root / "x");
    // One file fewer gives 3. Rows kept from the first run would have made it more.
    EXPECT_EQ(Rebuild(), 3);
    EXPECT_EQ(ReadList(List()).size(), 3u);
}

TEST_F(UpdateListTest, MissingListStopsTheRebuild) {
    fs::remove(List());
    Put(m_Root / "x", "x");
    EXPECT_THROW(Rebuild(), EDataSetError);
    // The failed rebuild must not leave a new list behind either.
    EXPECT_FALSE(fs::exists(List()));
}

TEST_F(UpdateListTest, UnreadableFolderStopsTheRebuildAndKeepsTheOldList) {
    Put(m_Root / "x", "x");
    Rebuild();
    const std::string before = fwtest::ReadFile(List());
    // A folder whose path is longer than the system takes cannot be opened, even by root.
    int at = ::open(m_Root.c_str(), O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    const std::string step(200, 'd');
    // 25 levels of 201 characters each, separator included, make 5025, above Linux's path limit of
    // 4096. Each folder is made and opened relative to its parent's descriptor, so no call here
    // needs the long path.
    for (int depth = 0; depth < 25; ++depth) {
        ASSERT_EQ(::mkdirat(at, step.c_str(), 0755), 0);
        const int next = ::openat(at, step.c_str(), O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        ASSERT_GE(next, 0);
        at = next;
    }
    ::close(at);
    EXPECT_THROW(Rebuild(), std::runtime_error);
    // Compares bytes, so even a rewrite with the same rows would show if it changed anything.
    EXPECT_EQ(fwtest::ReadFile(List()), before);
    EXPECT_EQ(ReadList(List()).size(), 1u);
    // Removed level by level: the whole path is too long for one call.
    fs::path deep = m_Root;
    // Twelve levels add 2412 characters, short enough to enter. The 13 levels below are then
    // removed by a relative path of about 2600.
    for (int depth = 0; depth < 12; ++depth) deep /= step;
    std::error_code ec;
    fs::current_path(deep, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::remove_all(step);
    // Leaves the tree again, so that the working folder is not inside what gets deleted later.
    fs::current_path(m_Dir.Path());
}

TEST_F(UpdateListTest, OnlyRegularFilesOutsideTheReportFolderAreListed) {
    Put(m_Root / "app.so", "library");
    Put(m_Root / "FTP" / "4711.pdf", "a client's report");
    Put(m_Root / "sub" / "FTP" / "tool.bin", "only the top report folder stays out");
    Put(m_Dir.Path() / "outside.txt", "not an update file");
    // Pairs each entry that must be skipped with the reason expected in its log line.
    struct TOddEntry {
        const char* Name;
        const char* Why;
    } const odd[] = {
        {"out.txt", "a link"},  // a link out of the tree
        {"same.so", "a link"},  // a link inside it: the file is listed once, by its own name
        {"dangling", "a link that leads nowhere"},
        {"pipe", "not a regular file"},
    };
    fs::create_symlink(m_Dir.Path() / "outside.txt", m_Root / "out.txt");
    fs::create_symlink(m_Root / "app.so", m_Root / "same.so");
    fs::create_symlink(m_Root / "gone", m_Root / "dangling");
    // Opening a pipe for reading normally waits for a writer, so a rebuild that tried it would
    // hang.
    ASSERT_EQ(::mkfifo((m_Root / "pipe").c_str(), 0644), 0);
    // A sparse file of 8 GiB left by an upload: never read.
    {
        std::ofstream sparse(m_Root / "FTP" / "huge.pdf", std::ios::binary);
        // Seeking to the last byte and writing only that one gives the full size while using
        // almost no disk space.
        sparse.seekp((8LL << 30) - 1);
        sparse.put('\0');
    }

    // Created before the first rebuild so that it catches the lines of both rounds.
    fwtest::TLogCapture log;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Rebuild(), 2);
        // Reading through 8 GiB would be expected to break this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        std::set<std::string> listed;
        for (const TListed& row : ReadList(List())) listed.insert(row.Path);
        EXPECT_EQ(listed, (std::set<std::string>{"app.so", "sub\\FTP\\tool.bin"}));
    }
    for (const TOddEntry& e : odd) {
        const std::string line = (m_Root / e.Name).string() + " left out of the update list: " + e.Why;
        EXPECT_EQ(log.Count(line), 2) << "one WARN a rebuild: " << line << "\n" << log.Text();
    }
    // Four odd entries in two rounds make 8, so the report folder is passed over without a
    // warning.
    EXPECT_EQ(log.Count("WARN"), 2 * 4) << log.Text();
}
