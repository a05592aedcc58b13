// Settings files: a write touches its own line only, names match loosely, bad
// input leaves the file as it was, and readers never see half a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "uIniFile.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own with the path of a Test.ini that does not exist until Put
// writes it.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs running side by side out of each
        // other's folders.
        m_Dir = fs::temp_directory_path() / ("kv_ini_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a crashed earlier run with the same process id may have left, as FilesInDir
        // counts every entry.
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        m_Path = (m_Dir / "Test.ini").string();
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // Binary mode keeps \r\n and \n exactly as given, and the stream is closed on return, so a
    // TIniFile opened next finds the full text.
    void Put(const std::string& text) {
        std::ofstream out(m_Path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string Get() const {
        std::ifstream in(m_Path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts directory entries of any kind, so a leftover temporary file shows as 2 instead of 1.
    size_t FilesInDir() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_Dir)) ++n;
        return n;
    }

    fs::path m_Dir;
    std::string m_Path;
};

// Mixes what a rewrite could damage: CRLF endings, spaces around a name and a value, both comment
// signs, blank lines and a section that is not ASCII.
const char kSample[] =
    "; settings of the station\r\n"
    "[Connection]\r\n"
    "machine_port=24680\r\n"
    "  client_port = 9999  \r\n"
    "\r\n"
    "; the web service\r\n"
    "[System]\r\n"
    "WebIP=10.0.0.1\r\n"
    "# old value kept for reference\r\n"
    "WebPort=8090\r\n"
    "\r\n"
    "[病区设置]\r\n"
    "名称=产科一病区\r\n";

TEST_F(IniFileTest, WritesChangeOnlyTheirOwnLineAndKeepEverythingElse) {
    Put(kSample);
    TIniFile ini(m_Path);

    ini.WriteInteger("connection", "CLIENT_PORT", 7000);
    std::string expected = kSample;
    // The old line is 22 characters long: 2 spaces, 11 for the name, " = ", 4 digits and 2 spaces.
    // Everything up to the equals sign stays, with the file's own letter case, while the value and
    // the spaces around it are replaced.
    expected.replace(expected.find("  client_port = 9999  "), 22, "  client_port =7000");
    EXPECT_EQ(Get(), expected);

    // A new key goes after the section's last key, before the blank line and
    // the comment that lead to the next section.
    ini.WriteString("System", "ServerNo", "3");
    // "WebPort=8090" and its CRLF take 14 characters, so the insertion point is the start of the
    // following blank line.
    expected.replace(expected.find("WebPort=8090\r\n") + 14, 0, "ServerNo=3\r\n");
    EXPECT_EQ(Get(), expected);

    // A new section is appended with the file's own line ending.
    ini.WriteBool("QNVHISSet", "QNVHISReportPost", true);
    // One blank line separates the new section from the last key, and true is stored as 1.
    expected += "\r\n[QNVHISSet]\r\nQNVHISReportPost=1\r\n";
    EXPECT_EQ(Get(), expected);

    // Writing the value a key already has leaves the file untouched.
    ini.WriteString("System", "WebIP", "10.0.0.1");
    EXPECT_EQ(Get(), expected);
    EXPECT_EQ(FilesInDir(), 1u) << "no temporary file may stay behind";
}

TEST_F(IniFileTest, ChineseNamesAndLooseMatching) {
    Put(kSample);
    TIniFile ini(m_Path);
    EXPECT_EQ(ini.ReadString("病区设置", "名称", ""), "产科一病区");
    EXPECT_EQ(ini.ReadString(" 病区设置 ", " 名称", ""), "产科一病区");
    EXPECT_EQ(ini.ReadInteger("CONNECTION", "Client_Port", 0), 9999);
    EXPECT_TRUE(ini.SectionExists("system"));
    EXPECT_TRUE(ini.ValueExists("System", "webport"));
    EXPECT_FALSE(ini.ValueExists("System", "# old value kept for reference"));

    ini.WriteString("床位设置", "床号", "第3床");
    ini.WriteString("病区设置", "电话", "010-1234");
    // A second object has to load the file, so these checks cover what was written and not what
    // the first object remembers.
    TIniFile again(m_Path);
    EXPECT_EQ(again.ReadString("床位设置", "床号", ""), "第3床");
    EXPECT_EQ(again.ReadSection("病区设置"), (std::vector<std::string>{"名称", "电话"}));
    EXPECT_EQ(again.ReadSections(),
              (std::vector<std::string>{"Connection", "System", "病区设置", "床位设置"}));
}

// The default 77 differs from every number in the file, so a 77 can only mean that the value was
// refused or missing. Both 0x and $ introduce hexadecimal: 0x1F gives 31.
TEST_F(IniFileTest, ReadsTakeDefaultsForWhatIsMissingOrNoNumber) {
    Put("[A]\nnum=12\nneg=-5\nhex=0x1F\ndollar=$FE0000\ncolour=0x80000005\nbad=12abc\nhuge=99999999999\n"
        "empty=\nquoted=\" two words \"\nflag=2\nzero=0\n");
    TIniFile ini(m_Path);
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"num", 12},
                 {"neg", -5},
                 {"hex", 31},
                 {"dollar", 0xFE0000},
                 {"colour", static_cast<int>(0x80000005u)},
                 {"bad", 77},
                 {"huge", 77},
                 {"empty", 77},
                 {"missing", 77},
                 {"zero", 0}};
    for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("A", c.key, 77), c.expected) << c.key;
    EXPECT_EQ(ini.ReadInteger("NoSection", "num", 5), 5);
    EXPECT_EQ(ini.ReadString("A", "quoted", ""), " two words ");
    EXPECT_EQ(ini.ReadString("A", "missing", "dflt"), "dflt");
    // Any number other than zero counts as true. The defaults in this line and the next are the
    // opposite of the expected result, so they cannot produce it.
    EXPECT_TRUE(ini.ReadBool("A", "flag", false));
    EXPECT_FALSE(ini.ReadBool("A", "zero", true));
    EXPECT_TRUE(ini.ReadBool("A", "bad", true));

    // A missing file is no error for a reader: construction succeeds and each read gives its
    // default.
    TIniFile none((m_Dir / "none.ini").string());
    EXPECT_FALSE(none.FileExists());
    EXPECT_EQ(none.ReadInteger("A", "num", 9), 9);
    EXPECT_TRUE(none.ReadSections().empty());
}

TEST_F(IniFileTest, EraseSectionAndDeleteKeyRemoveOnlyTheirLines) {
    Put("[A]\nx=1\n; inside A\ny=2\n\n[B]\nz=3\n[A]\nx=second\n");
    TIniFile ini(m_Path);
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1") << "the first of equal sections counts";
    ini.DeleteKey("A", "x");
    // Only the first [A] loses its x. The comment inside it and the second [A] stay.
    EXPECT_EQ(Get(), "[A]\n; inside A\ny=2\n\n[B]\nz=3\n[A]\nx=second\n");
    ini.EraseSection("B");
    // The blank line above [B] belongs to the section before it and survives.
    EXPECT_EQ(Get(), "[A]\n; inside A\ny=2\n\n[A]\nx=second\n");
    // Deleting from a section that is already gone, or erasing one that never existed, does
    // nothing and does not raise.
    ini.DeleteKey("B", "z");
    ini.EraseSection("Nothing");
    // The x of the second [A] does not show through now that the first has none, so equal sections
    // are not merged.
    EXPECT_EQ(ini.ReadSectionValues("A"), (std::vector<std::pair<std::string, std::string>>{{"y", "2"}}));
}

TEST_F(IniFileTest, BadNamesAndValuesRaiseAndLeaveTheFile) {
    Put(kSample);
    TIniFile ini(m_Path);
    // Each refused text would read back as something else: a line break splits the line, an equals
    // sign ends the name early and a bracket closes the header early.
    EXPECT_THROW(ini.WriteString("System", "two\nlines", "1"), EIniFileException);
    EXPECT_THROW(ini.WriteString("System", "a=b", "1"), EIniFileException);
    EXPECT_THROW(ini.WriteString("System", "", "1"), EIniFileException);
    EXPECT_THROW(ini.WriteString("Sys]tem", "k", "1"), EIniFileException);
    // Written as it is, this value would add a section header of its own to the file.
    EXPECT_THROW(ini.WriteString("System", "WebIP", "1\r\n[Evil]"), EIniFileException);
    EXPECT_EQ(Get(), kSample);

    TIniFile unwritable((m_Dir / "no-such-folder" / "x.ini").string());
    EXPECT_THROW(unwritable.WriteInteger("A", "b", 1), EIniFileException);
}

TEST_F(IniFileTest, SeesOtherWritersAndBatchesUpdates) {
    Put("[A]\nx=1\n");
    // Both objects stay open on one path, so the reader must notice a change made after its own
    // first read.
    TIniFile reader(m_Path), writer(m_Path);
    EXPECT_EQ(reader.ReadInteger("A", "x", 0), 1);
    writer.WriteInteger("A", "x", 2);
    EXPECT_EQ(reader.ReadInteger("A", "x", 0), 2);

    writer.BeginUpdate();
    for (int i = 0; i < 50; ++i) writer.WriteInteger("Many", "k" + std::to_string(i), i);
    EXPECT_FALSE(reader.SectionExists("Many")) << "nothing reaches the file before EndUpdate";
    // The writer sees its own pending values, although the reader does not yet.
    EXPECT_EQ(writer.ReadInteger("Many", "k49", -1), 49);
    writer.EndUpdate();
    EXPECT_EQ(reader.ReadSection("Many").size(), 50u);
    EXPECT_EQ(reader.ReadInteger("A", "x", 0), 2);
}

TEST_F(IniFileTest, ConcurrentReadersNeverSeeHalfAFile) {
    std::string text = "; header\n";
    for (int s = 0; s < 20; ++s) {
        text += "[S" + std::to_string(s) + "]\n";
        for (int k = 0; k < 20; ++k) text += "key" + std::to_string(k) + "=value\n";
    }
    Put(text);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread readerThread([&] {
        // The upper bound ends the loop even if the writer is slow.
        while (!stop && reads < 100000) {
            TIniFile r(m_Path);
            // A file cut short would lose the last key of the last section or some of the 20
            // sections. The writer changes only key0, so key19 must always read "value".
            if (r.ReadString("S19", "key19", "") != "value" || r.ReadSections().size() != 20) ++torn;
            ++reads;
        }
    });
    TIniFile w(m_Path);
    for (int i = 0; i < 300; ++i) w.WriteInteger("S" + std::to_string(i % 20), "key0", i);
    stop = true;
    readerThread.join();
    EXPECT_EQ(torn.load(), 0);
    // Without at least one read, zero torn reads would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(FilesInDir(), 1u);
}

}  // namespace
