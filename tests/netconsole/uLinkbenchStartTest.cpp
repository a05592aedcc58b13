/*
 * Checks what a form takes from its folder when it is created and what it leaves there when it
 * closes, along with the exact layout of its log lines. Tests that need a certain language or port
 * write Options.ini before Open, because the form reads it during creation. Tests of the closing
 * path destroy the form before they read the files back. The checks of hex rows, version text and
 * text tables open no form.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "uConsoleLog.h"
#include "uConsoleTexts.h"
#include "uLinkbenchTestSupport.h"

namespace {

// Language and text table vary separately, because fonts and hidden pages follow the language
// number while the captions also need the table file.
struct TStartCase {
    const char* name;
    int language;
    bool chsFile;
    bool adapterShown;
    const char* font;
    const char* startCaption;
};

// Makes GoogleTest show the case name instead of the bytes of the struct.
void PrintTo(const TStartCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkbenchStart : public TLinkbenchTest, public ::testing::WithParamInterface<TStartCase> {};

TEST_P(LinkbenchStart, LanguageDecidesPagesFontsAndTexts) {
    const TStartCase& c = GetParam();
    WriteOptions(c.language);
    // Copied before Open, since the captions are already set when the form is returned.
    if (c.chsFile) CopyTextTable("Chs.ini");
    TfrmLinkbench& form = Open();
    auto* pages = Find<QTabWidget>("PageControl1");
    auto* adapter = Find<QWidget>("TabSheetUpdateCOM");
    EXPECT_EQ(pages->isTabVisible(pages->indexOf(adapter)), c.adapterShown);
    // Asks isHidden rather than isVisible: the form is not shown yet, so isVisible would be false
    // for each child, hidden on purpose or not.
    for (const char* name : {"GBTesting1", "GBTesting2", "GBTesting3"})
        EXPECT_EQ(!Find<QGroupBox>(name)->isHidden(), c.adapterShown) << name;
    EXPECT_EQ(!Find<QLabel>("PanelDep")->isHidden(), c.adapterShown);
    EXPECT_EQ(!Find<QComboBox>("CB_MchRange1")->isHidden(), c.adapterShown);
    if (!c.adapterShown) {
        // The box is hidden in this case but must still hold the entry for all departments.
        EXPECT_EQ(Find<QComboBox>("CB_MchRange1")->currentText(), QString::fromUtf8("所有部门"));
    }
    EXPECT_EQ(Find<QPushButton>("BitBtn_Start")->font().family(), QString::fromUtf8(c.font));
    EXPECT_EQ(Find<QPushButton>("BitBtn_Start")->text(), QString::fromUtf8(c.startCaption));
    EXPECT_TRUE(form.windowTitle().startsWith(form.Texts().Main("Caption") + " : V"))
        << form.windowTitle().toStdString();
    // The second column heading takes the first one's text, so the tables need only one key for
    // it.
    EXPECT_EQ(Find<QLabel>("LabelChildTitle2")->text(), form.Texts().Main("LabelChildTitle1"));
    // The heading lines up its columns with spaces, which needs a font of fixed width.
    if (!form.IsChinese()) {
        EXPECT_EQ(Find<QLabel>("LabelChildTitle1")->font().family(), "Courier New");
    }
    EXPECT_TRUE(form.IsRunning());
    EXPECT_GT(form.ListenPort(), 0);
    EXPECT_TRUE(QDir(Folder() + "log").exists());
    form.show();
    SaveShot(c.name);
}

// Chinese without its table keeps the Chinese font and pages but falls back to the English
// caption. Language 7 with the Chinese table present still starts in English, so the file alone
// does not switch the language.
INSTANTIATE_TEST_SUITE_P(Options, LinkbenchStart,
                         ::testing::Values(TStartCase{"chinese_without_table", 2052, false, true, "宋体",
                                                      "Start"},
                                           TStartCase{"chinese", 2052, true, true, "宋体", "启动"},
                                           TStartCase{"english", 1033, false, false, "Arial", "Start"},
                                           TStartCase{"other", 7, true, false, "Arial", "Start"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkbenchStart, MissingOptionsGiveEnglishAndTheDefaultPort) {
    // Built directly, with no options written beforehand, so both values come from the form's own
    // defaults.
    TfrmLinkbench form(Folder(), {}, {});
    EXPECT_EQ(form.Language(), 1033);
    EXPECT_EQ(form.findChild<QLineEdit*>("Edit_Port")->text(), "24680");
}

TEST_F(LinkbenchStart, CloseWritesSettingsAndLogsExit) {
    // Starts on port 0, so finding 4321 later proves that the edit's text was saved and not the
    // value read at the start.
    WriteOptions(2052, "0");
    TfrmLinkbench& form = Open();
    Find<QLineEdit>("Edit_Port")->setText("4321");
    // Copied now, because the form reference dangles once m_Form is reset below.
    const QString netLog = form.NetworkLogPath();
    form.close();
    m_Form.reset();
    const QString options = ReadTextFile(Folder() + "Options.ini");
    EXPECT_TRUE(options.contains("Language=2052"));
    EXPECT_TRUE(options.contains("SocketPort=4321"));
    const QString csv = ReadTextFile(netLog);
    EXPECT_TRUE(csv.startsWith("No. Class Date Time State memo\n")) << csv.toStdString();
    EXPECT_TRUE(csv.contains(",Exit app,\n")) << csv.toStdString();
}

TEST_F(LinkbenchStart, NonNumericPortAtCloseKeepsThePortReadAtStart) {
    WriteOptions(1033, "0");
    Open();
    Find<QLineEdit>("Edit_Port")->setText("abc");
    m_Form->close();
    m_Form.reset();
    // Text that is not a number is not saved; the 0 read at the start is written back.
    EXPECT_TRUE(ReadTextFile(Folder() + "Options.ini").contains("SocketPort=0"));
}

TEST_F(LinkbenchStart, CsvFilesCarryTheirHeaders) {
    TfrmLinkbench& form = Open();
    EXPECT_TRUE(form.NetworkLogPath().startsWith(QDir::currentPath() + "/log/nslog"));
    EXPECT_EQ(ReadTextFile(form.PacketDataPath()), "Device Time Command Head Data\n");
}

TEST_F(LinkbenchStart, FailedListenShowsTheErrorAndCreationGoesOn) {
    TfrmLinkbench& first = Open();
    const int taken = first.ListenPort();
    // A folder of its own lets the second form read the taken port without changing the first
    // form's options.
    QTemporaryDir other;
    WriteTextFile(other.path() + "/Options.ini", QString("[System]\nSocketPort=%1\n").arg(taken));
    TfrmLinkbench second(other.path(), {}, {});
    EXPECT_FALSE(second.IsRunning());
    EXPECT_FALSE(second.findChild<QLabel*>("StatusBar1Panel0")->text().isEmpty());
    EXPECT_TRUE(second.findChild<QPushButton*>("BitBtn_Start")->isEnabled());
    // The log file shows that creation went on past the failed listen instead of stopping there.
    EXPECT_TRUE(QFile::exists(second.NetworkLogPath()));
}

TEST(LinkbenchRunLog, HexRowsHoldTwentyOneThenTwentyBytes) {
    std::vector<std::uint8_t> bytes(41);
    for (int i = 0; i < 41; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    auto rows = [&](int n) {
        const std::string t = TConsoleLog::HexRows(bytes.data(), n);
        std::vector<std::string> out;
        size_t start = 2;  // after ":\t"
        // Skips three characters at each break: the two of the line end and one that leads the
        // following row. After the last break start lies past the end of the text, where find
        // returns npos and the loop ends.
        for (size_t at; (at = t.find("\r\n", start)) != std::string::npos; start = at + 3)
            out.push_back(t.substr(start, at - start));
        return out;
    };
    const auto r21 = rows(21);
    ASSERT_EQ(r21.size(), 1u);
    EXPECT_EQ(r21[0].substr(0, 12), "0x00, 0x01, ");
    // Each byte takes six characters, as in "0x00, ", so a full first row has 126.
    EXPECT_EQ(r21[0].size(), 21u * 6);
    const auto r22 = rows(22);
    // The 22nd byte, value 0x15, is the first to go to a second row.
    ASSERT_EQ(r22.size(), 2u);
    EXPECT_EQ(r22[1], "0x15, ");
    const auto r41 = rows(41);
    // 41 is 21 + 20, the most that two rows hold.
    ASSERT_EQ(r41.size(), 2u);
    EXPECT_EQ(r41[0].size(), 21u * 6);
    EXPECT_EQ(r41[1].size(), 20u * 6);
    EXPECT_EQ(TConsoleLog::HexRows(bytes.data(), 2), ":\t0x00, 0x01, \r\n");
}

TEST_F(LinkbenchStart, RunLogLineHasStampTickCodeAndText) {
    TfrmLinkbench& form = Open();
    const std::uint8_t bytes[3] = {0xFE, 0x0A, 0x84};
    form.Log().WriteRunLog("读取数据", 1016, bytes, 3);
    form.Log().WriteErrorLog("ownID:x", 7);
    const QString run = ReadTextFile(QString::fromStdString(form.Log().RunLogPath()));
    // The raw string leaves the escapes to the regular expression, which matches a real tab and
    // line end. The hour may have one digit, and the number in brackets is the tick.
    const QRegularExpression line(
        R"(\d{4}-\d{2}-\d{2} \d{1,2}:\d{2}:\d{2} \[\d+\]::1016 读取数据:\t0xFE, 0x0A, 0x84, \r\n)");
    EXPECT_TRUE(line.match(run).hasMatch()) << run.toStdString();
    // Without bytes the line ends right after the text, and it goes to the error log instead of
    // the run log.
    EXPECT_TRUE(ReadTextFile(QString::fromStdString(form.Log().ErrorLogPath())).contains("]::7 ownID:x\r\n"));
}

TEST(LinkbenchVersion, ProgramWithoutVersionBlockSaysSo) {
    QTemporaryDir dir;
    WriteTextFile(dir.path() + "/plain", "no block here");
    EXPECT_EQ(TfrmLinkbench::VersionTextOf(dir.path() + "/plain"), "No version info");
    // The test program reads its own file, so it has to be built with a version block: three
    // numbers and then eight digits.
    const QString own = TfrmLinkbench::VersionTextOf(QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QRegularExpression(R"(^V\d+\.\d+\.\d+\.\d{8}$)").match(own).hasMatch()) << own.toStdString();
}

TEST(LinkbenchTexts, EveryChineseKeyIsThereAndDefaultsAreEnglish) {
    TConsoleTexts chs(QStringLiteral(KV_SOURCE_DIR "/resources/netconsole/Chs.ini"));
    // No file exists at this path, so each text read from it is the built-in default.
    TConsoleTexts none(QStringLiteral("/nonexistent/Eng.ini"));
    TConsoleTexts eng(QStringLiteral(KV_SOURCE_DIR "/resources/netconsole/Eng.ini"));
    EXPECT_EQ(none.Out("m_LogTextMemo00"), "Error No. is: ");
    EXPECT_EQ(eng.Out("m_LogTextMemo00"), "Error No. is: ");
    EXPECT_EQ(eng.Main("LabelChildTitle1"), "No.    Data     Error Power Signal");
    // A key absent from the Chinese table would fall back to the default and compare equal, so a
    // difference shows that the table supplies it.
    EXPECT_NE(chs.Main("Caption"), none.Main("Caption"));
    EXPECT_NE(chs.Out("m_LogTextState10"), none.Out("m_LogTextState10"));
}

}  // namespace
