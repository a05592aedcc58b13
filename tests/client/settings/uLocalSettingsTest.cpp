// The forms of the client's own settings: CTG display and alarm limits,
// system settings, shown device kinds and the language table editor. The
// file is read back after each save; what goes to the server is read off
// the scripted peer.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "uDataSetTableModel.h"
#include "uFrmCTGConfig.h"
#include "uFrmLanguageConfig.h"
#include "uFrmMaintainModule.h"
#include "uFrmSysConfig.h"
#include "uClientFolder.h"
#include "uColor.h"
#include "uIniFile.h"
#include "uLanguageTable.h"
#include "uOpenFileChooser.h"
#include "uSettingsFormsFixture.h"

namespace {

using kvtest::TPeerBytes;

QString IniPath() { return ClientFilePath(QStringLiteral("ClientConfig.ini")); }

// Opens the file anew at each call, so the result is what is on disk and not what the settings
// object holds. The fallback -9999 shows that a key is missing.
int IniInt(const char* section, const char* key, int fallback = -9999) {
    return TIniFile(IniPath().toStdString()).ReadInteger(section, key, fallback);
}
std::string IniText(const char* section, const char* key) {
    return TIniFile(IniPath().toStdString()).ReadString(section, key, "<none>");
}

// The text of a [2,4,1,1] statement frame.
QString StatementText(const TPeerBytes& frame) {
    QString text;
    // Skips the four header bytes and joins the rest as UTF-16 units, low byte first: 75 00 gives
    // "u". An odd last byte is left out because i + 1 must still lie inside the frame.
    for (size_t i = 4; i + 1 < frame.size(); i += 2)
        text += QChar(static_cast<char16_t>(frame[i] | (frame[i + 1] << 8)));
    return text;
}

class LocalSettings : public kvtest::TSettingsFormsTest {
protected:
    void SetUp() override {
        kvtest::TSettingsFormsTest::SetUp();
        // Taken after the base SetUp, so it includes what that wrote. WriteIni starts from this
        // text each time, and a second call therefore replaces the lines of the first instead of
        // adding to them.
        m_BaseIni = ReadTextFile(IniPath());
    }
    // ClientConfig.ini holds the link and these lines; the next form reads it.
    void WriteIni(const QByteArray& lines) { WriteTextFile(IniPath(), m_BaseIni + lines); }
    // The alarm table the settings object holds, as loaded after login.
    void GiveWarnTable(std::initializer_list<std::pair<const char*, int>> rows) {
        // The rows are packed as a table reply and handed straight to the settings object, without
        // a trip through the peer. An empty list gives a table that has its columns but no rows.
        TClientDataSet table;
        table.FieldDefs().Add(QStringLiteral("sys_id"), ftString, 32);
        table.FieldDefs().Add(QStringLiteral("warn_value"), ftInteger);
        table.CreateDataSet();
        for (const auto& [id, value] : rows) {
            table.Append();
            table.FieldByName(QStringLiteral("sys_id"))->SetAsString(QString::fromLatin1(id));
            table.FieldByName(QStringLiteral("warn_value"))->SetAsInteger(value);
            table.Post();
        }
        table.MergeChangeLog();
        const std::vector<unsigned char> reply = ConfigTableReply(21, table);
        TClientConfig::GetInstance()->ReceiveTable(reply.data(), static_cast<int>(reply.size()));
    }
    TClientConfig& Config() { return *TClientConfig::GetInstance(); }
    // Gives an empty text when no box has been shown, because back() on an empty list is
    // undefined.
    QString LastBox() {
        const auto texts = BoxTexts();
        return texts.empty() ? QString() : texts.back();
    }
    static void Choose(QComboBox* list, int index) { list->setCurrentIndex(index); }

    QByteArray m_BaseIni;
};

// ---------------------------------------------------------------- CTG form

TEST_F(LocalSettings, CtgSaveWritesTheKeysAndSendsOnlyTheChangedLimitsInOrder) {
    // Only fhr_high (150 to 160) and fhr_low_times (10 to 0) are changed below. The other two rows
    // keep their values, so exactly two statements are due.
    GiveWarnTable({{"fhr_high", 150}, {"fhr_low", 110}, {"fhr_high_times", 10}, {"fhr_low_times", 10}});
    WriteIni("[System]\nCenterNo=7 \n");
    auto* form = Open<TFrmCTGConfig>("TFrmCTGConfig");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->seFhrHigh->value(), 150);
    EXPECT_EQ(form->seFhrLowTimes->value(), 10);
    EXPECT_EQ(form->cbb4->currentText(), QStringLiteral("3CM/分钟"));

    form->seFhrHigh->setValue(160);
    form->seFhrLowTimes->setValue(0);
    Choose(form->cbb3, 1);
    Choose(form->cbb4, 0);
    // Chosen by its text because FontSize stores the number shown, 12, and not a position in the
    // list.
    Choose(form->cbb2, form->cbb2->findText(QStringLiteral("12")));
    form->se1->setValue(-7);
    form->spCTGLineWidth->setValue(2);
    form->spHigherFhrNum1->setValue(200);
    Choose(form->cbb8, 0);
    Choose(form->cbb9, 2);
    Choose(form->ComboBox2cm, 3);
    form->cbFhrELVP->setChecked(false);
    Choose(form->cbbBaseReportResult, 1);
    // The array counts from 0 and the keys from 1, so element 7 is stored as CTGFhrWarnNum8.
    form->spFhrWarnNum[7]->setValue(230);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(LastBox(), QStringLiteral("设置成功."));

    // The statements travel over the link after the click has returned, so the test waits for two
    // frames with this header. The count is asserted before they are indexed.
    ASSERT_TRUE(WaitReceived({2, 4, 1, 1}, 2));
    const auto statements = Received({2, 4, 1, 1});
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(StatementText(statements[0]),
              QStringLiteral("update dic_warn set warn_value = 160 where sys_id = 'fhr_high'"));
    EXPECT_EQ(StatementText(statements[1]),
              QStringLiteral("update dic_warn set warn_value = 0 where sys_id = 'fhr_low_times'"));

    // PaperSpeed is the list index plus one: index 0 is stored as 1 here, and index 2 as 3 after
    // the second save. CTGStandard, Speed and 2CMGrid hold the index itself.
    const struct {
        const char* Section;
        const char* Key;
        int Value;
    } keys[] = {{"CTGChart", "CTGStandard", 1},     {"CTGChart", "PaperSpeed", 1},
                {"CTGChart", "FontSize", 12},       {"CTGChart", "Double_FHR_Y_SUB", -7},
                {"CTGChart", "CTGLineWidthNum", 2}, {"CTGChart", "FhrHigherNum", 200},
                {"ECGDraw", "Monitor", 0},          {"ECGDraw", "Speed", 2},
                {"PrintConfig", "2CMGrid", 3},      {"PrintConfig", "ReportELVPmark", 0},
                {"System", "BaseReportResult", 1},  {"CTGFhrWarn", "CTGFhrWarnNum8", 230}};
    for (const auto& k : keys) EXPECT_EQ(IniInt(k.Section, k.Key), k.Value) << k.Section << "/" << k.Key;
    // Reading through TIniFile gives the value without its trailing space. The search in the raw
    // file shows that the save left the line itself untouched.
    EXPECT_EQ(IniText("System", "CenterNo"), "7");
    EXPECT_TRUE(ReadTextFile(IniPath()).contains("CenterNo=7 "));

    // The display settings reach the main window's timer, which lowers the flag.
    EXPECT_TRUE(PumpUntil([&] { return !Config().ChartSettingsChanged; }, 10000));

    // A second save sends nothing: the limits went out already.
    Choose(form->cbb4, 2);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    // That nothing arrives cannot be waited for, so the barrier stands between the save and the
    // count to give a stray statement the time to come in.
    Barrier(21);
    EXPECT_EQ(Received({2, 4, 1, 1}).size(), 2u);
    EXPECT_EQ(IniInt("CTGChart", "PaperSpeed"), 3);
}

TEST_F(LocalSettings, CtgRefreshShowsTheObjectAndRestoreReachesItAtOnce) {
    // No keys: the defaults; missing alarm rows leave the edits at 0.
    GiveWarnTable({});
    auto* form = Open<TFrmCTGConfig>("TFrmCTGConfig");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->se1->value(), -20);
    EXPECT_EQ(form->se2->value(), 20);
    EXPECT_EQ(form->seFhrHigh->value(), 0);

    // The object, not the file.
    Config().PaperSpeed = 2;
    // One value of the object feeds two controls, so both lower bounds must follow it. PaperSpeed
    // 2 shows as index 1.
    Config().FhrLowerNum = 60;
    QTest::mouseClick(form->RzToolButtonRefresh, Qt::LeftButton);
    EXPECT_EQ(form->cbb4->currentIndex(), 1);
    EXPECT_EQ(form->spLowerFhrNum1->value(), 60);
    EXPECT_EQ(form->spLowerFhrNum2->value(), 60);

    // The settings object is checked straight after the click, with no save in between; the
    // controls are read only after a refresh. The restored pair 20 and -20 is the reverse of the
    // -20 and 20 seen on opening, so the two states cannot be confused.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(Config().Double_FHR_Y_SUB, 20);
    EXPECT_EQ(Config().Triple_FHR_Y_SUB, -20);
    EXPECT_EQ(Config().RegularColor, 0xFEE7DE);
    EXPECT_EQ(Config().ColorPRLine, 0x808040);
    EXPECT_EQ(Config().FhrLowerNum, 100);
    EXPECT_EQ(Config().ChooseCTGBackColor, -1);
    QTest::mouseClick(form->RzToolButtonRefresh, Qt::LeftButton);
    EXPECT_EQ(form->se1->value(), 20);
    EXPECT_EQ(form->se2->value(), -20);
    EXPECT_EQ(form->cbb4->currentIndex(), 2);
    EXPECT_EQ(form->ColourPanel(QStringLiteral("Panel4"))->property("tcolor").toInt(), 0x800080);
    // Nothing written yet.
    EXPECT_EQ(IniInt("CTGChart", "Double_FHR_Y_SUB"), -9999);
}

TEST_F(LocalSettings, CtgColourSchemesSetTheBoundsAndBandColours) {
    auto* form = Open<TFrmCTGConfig>("TFrmCTGConfig");
    ASSERT_NE(form, nullptr);
    const int before = Config().RegularColor;
    // Index -1 means that no scheme is selected. The button must then leave both the colours and
    // the remembered choice alone.
    form->cbbChangeCTGBackColor->setCurrentIndex(-1);
    QTest::mouseClick(form->btnChangeCTGBackColor, Qt::LeftButton);
    EXPECT_EQ(Config().RegularColor, before);
    EXPECT_EQ(Config().ChooseCTGBackColor, -1);

    // The three schemes differ only in the two bounds; the colours checked in the loop are the
    // same for each.
    const struct {
        int Index, Higher, Lower;
    } schemes[] = {{0, 180, 100}, {1, 240, 100}, {2, 240, 90}};
    for (const auto& s : schemes) {
        // No scheme uses 50, so the expected bound has to come from this click. Schemes 1 and 2
        // both give 240, and a value left from the round before would otherwise pass.
        form->spHigherFhrNum1->setValue(50);
        form->cbbChangeCTGBackColor->setCurrentIndex(s.Index);
        QTest::mouseClick(form->btnChangeCTGBackColor, Qt::LeftButton);
        EXPECT_EQ(form->spHigherFhrNum1->value(), s.Higher) << s.Index;
        EXPECT_EQ(form->spLowerFhrNum1->value(), s.Lower) << s.Index;
        EXPECT_EQ(form->spHigherFhrNum2->value(), s.Higher) << s.Index;
        EXPECT_EQ(Config().ChooseCTGBackColor, s.Index);
        EXPECT_EQ(Config().RegularColor, 0xD9FFD9);
        EXPECT_EQ(Config().TOCOChartBackColor, 0xFFF0E1);
        EXPECT_EQ(Config().CTGChartLowWarnColor, 0xB9FFFF);
        EXPECT_EQ(form->ColourPanel(QStringLiteral("pnlHighWarnColor"))->property("tcolor").toInt(), 0xEEEEFF);
    }
    // The bounds reach the object only with the save.
    EXPECT_EQ(Config().FhrHigherNum, 180);
}

TEST_F(LocalSettings, CtgUnlistedFontSizeIsKeptAndListsTakeNoTyping) {
    WriteIni("[CTGChart]\nFontSize=20\n");
    auto* form = Open<TFrmCTGConfig>("TFrmCTGConfig");
    ASSERT_NE(form, nullptr);
    // 20 is not among the listed sizes, so nothing is selected. The save further down must then
    // keep the 20 instead of storing something taken from the empty selection.
    EXPECT_EQ(form->cbb2->currentIndex(), -1);
    form->cbb4->setFocus();
    // A plain combo box would jump to an entry on a typed character and step on with the Down key.
    // Here neither key may move the selection.
    const int speed = form->cbb4->currentIndex();
    QTest::keyClick(form->cbb4, Qt::Key_1);
    QTest::keyClick(form->cbb4, Qt::Key_Down);
    EXPECT_EQ(form->cbb4->currentIndex(), speed);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(IniInt("CTGChart", "FontSize"), 20);
    // The two times edits take three characters.
    EXPECT_EQ(form->seFhrHighTimes->findChild<QLineEdit*>()->maxLength(), 3);
}

TEST_F(LocalSettings, ChosenColourGoesIntoTheObjectAndOutWithTheNextSaveOfAnotherForm) {
    auto* ctg = Open<TFrmCTGConfig>("TFrmCTGConfig");
    // Both forms work on the one settings object. The system form is opened before the colour is
    // chosen because opening a form reads the file again, which would put the stored colour back.
    auto* sys = Open<TFrmSysConfig>("TFrmSysConfig");
    ASSERT_TRUE(ctg && sys);
    QLabel* panel = ctg->ColourPanel(QStringLiteral("Panel3"));
    QTest::mouseClick(panel, Qt::LeftButton);
    // The click returns while the dialog is open, so the test can set the colour and accept it
    // from outside.
    ASSERT_TRUE(PumpUntil([&] { return ctg->dlgColor->isVisible(); }, 10000));
    ctg->dlgColor->setCurrentColor(QColor(0x12, 0x34, 0x56));
    ctg->dlgColor->accept();
    // This colour format has red in the lowest byte and blue in the highest, the reverse of the
    // usual notation: red 12, green 34, blue 56 becomes 0x563412.
    EXPECT_EQ(Config().ColorFhrLine1, 0x563412);
    EXPECT_EQ(panel->property("tcolor").toInt(), 0x563412);
    EXPECT_EQ(ColorFromTColor(TColorFromColor(QColor(0x12, 0x34, 0x56))), QColor(0x12, 0x34, 0x56));
    ctg->CloseSettingsForm();
    QTest::mouseClick(sys->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(IniInt("CTGChart", "ColorFhrLine1"), 0x563412);
}

TEST_F(LocalSettings, CtgTabsAndTheOtherFormsAreShot) {
    auto* form = Open<TFrmCTGConfig>("TFrmCTGConfig");
    ASSERT_NE(form, nullptr);
    // The names stand in tab order, since i picks both the tab and the name of the picture.
    const char* const names[] = {"ctg_config_chart", "ctg_config_alarms", "ctg_config_ecg", "ctg_config_print"};
    for (int i = 0; i < 4; ++i) {
        form->RzPageControl1->setCurrentIndex(i);
        EXPECT_FALSE(SaveClientScreenshot(*m_Main, QString::fromLatin1(names[i])).isEmpty());
    }
    form->CloseSettingsForm();
    struct {
        const char* Class;
        const char* Shot;
    } const others[] = {{"TFrmSysConfig", "sys_config"},
                        {"TFrmMaintainModule", "maintain_module"},
                        {"TFrmLanguageConfig", "language_config"}};
    for (const auto& o : others) {
        // The common base class is enough here, as the loop needs nothing but CloseSettingsForm.
        // Each form is closed before the next one opens.
        auto* other = Open<TSettingsTabForm>(o.Class);
        ASSERT_NE(other, nullptr) << o.Class;
        EXPECT_FALSE(SaveClientScreenshot(*m_Main, QString::fromLatin1(o.Shot)).isEmpty());
        other->CloseSettingsForm();
    }
}

// ------------------------------------------------------------- system form

TEST_F(LocalSettings, SysSaveChecksHostAndPortBeforeTakingAnything) {
    auto* form = Open<TFrmSysConfig>("TFrmSysConfig");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->cbbFixedMF->currentText(), QStringLiteral("否"));
    EXPECT_EQ(form->spLogoSize->value(), -15);
    // Kept to show that a refused save leaves the object as it was.
    const QString host = Config().host;
    const int port = Config().port;

    form->edtHost->setText(QStringLiteral("   "));
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(LastBox(), QStringLiteral("服务器地址不能为空."));

    // An empty port has its own message. 70000 is a whole number but above 65535, the highest TCP
    // port, and is refused with the same wording as abc; so is 0.
    const struct {
        const char* Port;
        const char* Box;
    } refused[] = {{"", "服务器端口不能为空."},
                   {"abc", "'abc' is not a valid integer value"},
                   {"70000", "'70000' is not a valid integer value"},
                   {"0", "'0' is not a valid integer value"}};
    for (const auto& r : refused) {
        // The new host and the choice in cbb1 are valid by themselves. Since neither reaches the
        // object, the port has to be checked before any value is taken over. MonitorCount 2 is
        // what index 0 stores in the accepted save below.
        form->edtHost->setText(QStringLiteral("10.9.9.9"));
        form->edtPort->setText(QString::fromLatin1(r.Port));
        Choose(form->cbb1, 0);
        QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
        EXPECT_EQ(LastBox(), QString::fromUtf8(r.Box)) << r.Port;
        EXPECT_EQ(Config().host, host) << r.Port;
        EXPECT_EQ(Config().port, port) << r.Port;
        EXPECT_NE(Config().MonitorCount, 2) << r.Port;
    }

    // A host of blanks alone is refused, but spaces around an address are kept: the object and the
    // line in the file both hold the text as typed.
    form->edtHost->setText(QStringLiteral(" 10.0.0.5 "));
    form->edtPort->setText(QStringLiteral("8000"));
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(LastBox(), QStringLiteral("设置成功,重启后生效"));
    EXPECT_EQ(Config().host, QStringLiteral(" 10.0.0.5 "));
    EXPECT_TRUE(ReadTextFile(IniPath()).contains("host= 10.0.0.5 \n")) << ReadTextFile(IniPath()).left(200).toStdString();
    EXPECT_EQ(IniInt("Connection", "port"), 8000);
    EXPECT_EQ(IniInt("System", "MonitorCount"), 2);
}

TEST_F(LocalSettings, SysRestoreFillsTheControlsOnlyUntilSaved) {
    WriteIni("[System]\nMonitorCount=16\nSystemLanguage=language_chinese\n");
    auto* form = Open<TFrmSysConfig>("TFrmSysConfig");
    ASSERT_NE(form, nullptr);
    // Read from the form because the port in use comes from the fixture's own link.
    const QString port = form->edtPort->text();
    // Unlike Button1 of the CTG form, this button changes the controls only. The object still
    // holds 16 afterwards, and a refresh brings 16 and the old port back; only the second restore,
    // followed by a save, reaches the file.
    QTest::mouseClick(form->RzToolButton1, Qt::LeftButton);
    EXPECT_EQ(form->edtPort->text(), QStringLiteral("65321"));
    EXPECT_EQ(form->cbb1->currentText(), QStringLiteral("4"));
    EXPECT_EQ(form->cbb5->currentText(), QStringLiteral("1/4"));
    EXPECT_EQ(Config().MonitorCount, 16);
    QTest::mouseClick(form->RzToolButtonRefresh, Qt::LeftButton);
    EXPECT_EQ(form->edtPort->text(), port);
    EXPECT_EQ(form->cbb1->currentText(), QStringLiteral("16"));

    QTest::mouseClick(form->RzToolButton1, Qt::LeftButton);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(IniInt("Connection", "port"), 65321);
    EXPECT_EQ(IniInt("System", "MonitorCount"), 4);
    EXPECT_EQ(IniInt("System", "BottomMonitorHeight"), 4);
    EXPECT_EQ(IniInt("TimeConfig", "TimeClose"), 1);
}

TEST_F(LocalSettings, SysFontSizeIsCheckedAtEveryChangeAndStoredAtOnce) {
    auto* form = Open<TFrmSysConfig>("TFrmSysConfig");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->cbbMonitorFont->currentText(), QStringLiteral("33"));
    QLineEdit* edit = form->cbbMonitorFont->lineEdit();
    edit->selectAll();
    // Emptying the field counts as a change, so the message comes without any save.
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(LastBox(), QStringLiteral("字体大小不能为空!"));
    // Each key is a change of its own: the text passes through 1 on its way to 18, and the object
    // holds 18 without a save.
    QTest::keyClicks(edit, QStringLiteral("18"));
    EXPECT_EQ(Config().MonitorFontSize, 18);
    // 18 followed by a letter is no number. The object keeps the last valid size.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(LastBox(), QStringLiteral("字体大小数值不合法!"));
    EXPECT_EQ(Config().MonitorFontSize, 18);
    // Default language "chinese_language" is no entry: kept, nothing copied.
    EXPECT_EQ(form->cbb11->currentIndex(), -1);
    form->CloseSettingsForm();
    // The 18 was only in the settings object. Opening this form reads the file again, and so its
    // save writes 33.
    auto* kinds = Open<TFrmMaintainModule>("TFrmMaintainModule");
    ASSERT_NE(kinds, nullptr);
    QTest::mouseClick(kinds->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(IniInt("MonitorFontSize", "FontSize"), 33) << "a new form reads the file again";
}

TEST_F(LocalSettings, SysLanguageCopyReplacesTheTableOrKeepsEverything) {
    WriteIni("[System]\nSystemLanguage=language_chinese\n");
    const QString table = ClientFilePath(QStringLiteral("LanguageData.xml"));
    QDir().mkpath(TFrmSysConfig::LanguageFolder());
    auto* form = Open<TFrmSysConfig>("TFrmSysConfig");
    ASSERT_NE(form, nullptr);
    // The table's bytes are put back at the end, because the test replaces the file.
    const QByteArray before = ReadTextFile(table);

    // Missing: an error naming the file, table and name unchanged, nothing taken.
    QFile::remove(TFrmSysConfig::LanguageFolder() + QStringLiteral("/language_english.xml"));
    // Index 1 is language_english, whose file has just been removed. The change in cbb1 is there
    // to show that a failed copy stops the save before other settings are taken.
    form->cbb11->setCurrentIndex(1);
    Choose(form->cbb1, 0);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(LastBox().contains(QStringLiteral("language_english.xml"))) << LastBox().toStdString();
    EXPECT_EQ(Config().SystemLanguage, QStringLiteral("language_chinese"));
    EXPECT_NE(Config().MonitorCount, 2);
    // The process table may have added its rows for the box; no English one.
    {
        TLanguageRow kept;
        // The text is compared only when Find succeeds, as kept is not filled otherwise.
        EXPECT_FALSE(TLanguageTable(table).Find(QStringLiteral("TFrmSysConfig"), QStringLiteral("SaveSuccess"), &kept) &&
                     kept.Text == QStringLiteral("Saved"));
    }

    // Present: copied whole.
    TLanguageTable english(TFrmSysConfig::LanguageFolder() + QStringLiteral("/language_english.xml"));
    // The English table gets a text that can be recognised later: finding "Saved" in
    // LanguageData.xml shows that the content came from this file.
    english.AddRow({QStringLiteral("TFrmSysConfig"), QStringLiteral("SaveSuccess"), QStringLiteral("Saved"), std::nullopt, std::nullopt});
    ASSERT_TRUE(english.Save());
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(LastBox(), QStringLiteral("设置成功,重启后生效"));
    // At least as many rows, not exactly as many, since the running client may add rows of its own
    // to the file.
    EXPECT_GE(TLanguageTable(table).RowCount(), english.RowCount());
    EXPECT_EQ(IniText("System", "SystemLanguage"), "language_english");
    TLanguageTable readBack(table);
    TLanguageRow row;
    ASSERT_TRUE(readBack.Find(QStringLiteral("TFrmSysConfig"), QStringLiteral("SaveSuccess"), &row));
    EXPECT_EQ(row.Text, QStringLiteral("Saved"));
    // The process table, loaded before, keeps its own texts and writes over nothing.
    WriteTextFile(table, before);
}

TEST_F(LocalSettings, SysLogoPickerAsksWithTheDesignedTitleAndFilter) {
    auto* form = Open<TFrmSysConfig>("TFrmSysConfig");
    ASSERT_NE(form, nullptr);
    QString title, filter;
    // The call returns the chooser that was set before. It has to be put back before the test
    // ends, because the lambda refers to the local title and filter.
    const TOpenFileChooser before = SetOpenFileChooser([&](QWidget*, const QString& t, const QString& f) {
        title = t;
        filter = f;
        return QStringLiteral("/srv/logo/ward.png");
    });
    QTest::mouseClick(form->btnChoosePath, Qt::LeftButton);
    SetOpenFileChooser(before);
    EXPECT_EQ(title, QStringLiteral("请选择文件"));
    EXPECT_EQ(DialogFilter(filter), QStringLiteral("jpg files (*.jpg);;jpeg files (*.jpeg);;bmp files (*.bmp);;png "
                                                   "files (*.png)"));
    EXPECT_EQ(form->EditLogoPath->text(), QStringLiteral("/srv/logo/ward.png"));
}

// -------------------------------------------------------------- kinds form

TEST_F(LocalSettings, KindsNeedOneTickAndAreWrittenAsFlags) {
    // A value other than 0 or 1 is accepted on reading: 5 ticks the box.
    WriteIni("[Login]\nShowBed=5\nShowAnalgesia=0\nShowParameter=1\n");
    auto* form = Open<TFrmMaintainModule>("TFrmMaintainModule");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->CheckBoxBed->isChecked());
    EXPECT_FALSE(form->CheckBoxAnalgesia->isChecked());

    for (QCheckBox* box : {form->CheckBoxBed, form->CheckBoxAnalgesia, form->CheckBoxParam}) box->setChecked(false);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(LastBox(), QStringLiteral("请至少选择一种机型显示"));
    // The refused save puts the ticks back as they were loaded but does not touch the file, where
    // the 5 still stands.
    EXPECT_TRUE(form->CheckBoxBed->isChecked());
    EXPECT_TRUE(form->CheckBoxParam->isChecked());
    EXPECT_EQ(IniText("Login", "ShowBed"), "5");

    // With the ticks restored the same click is accepted, and the 5 is rewritten as the plain flag
    // 1.
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(IniText("Login", "ShowBed"), "1");
    form->CheckBoxBed->setChecked(false);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(LastBox(), QStringLiteral("保存成功,重启后生效"));
    EXPECT_EQ(IniInt("Login", "ShowBed"), 0);
    EXPECT_EQ(IniInt("Login", "ShowAnalgesia"), 0);
    EXPECT_EQ(IniInt("Login", "ShowParameter"), 1);
}

}  // namespace

// ------------------------------------------------------- language editor

namespace {

// Replaces LanguageData.xml with a large table for each test and puts the former bytes back
// afterwards. The swap is done before a form is opened, so the editor loads these rows.
class LanguageEditor : public LocalSettings {
protected:
    static constexpr int kRows = 20000;
    void SetUp() override {
        LocalSettings::SetUp();
        m_Table = ClientFilePath(QStringLiteral("LanguageData.xml"));
        m_Before = ReadTextFile(m_Table);
        // The table is built in a file of its own. A leftover from an earlier run is removed
        // first, since its rows would be loaded and the new ones added to them.
        const QString scratch = ClientFilePath(QStringLiteral("LanguageEditorTest.xml"));
        QFile::remove(scratch);
        {
            TLanguageTable big(scratch);
            // The form name repeats every 200 rows and the control name is unique: row 19999 is
            // Ctl19999 in TForm199, and each form name has 20000 / 200 = 100 rows.
            for (int i = 0; i < kRows; ++i)
                big.AddRow({QStringLiteral("TForm%1").arg(i % 200), QStringLiteral("Ctl%1").arg(i),
                            QStringLiteral("文本%1").arg(i), std::nullopt, std::nullopt});
            // These keys serve the search cases: two share the part "Save", and the third contains
            // a quote.
            for (const char* key : {"SaveOk", "SaveSuccess", "Load'Quote"})
                big.AddRow({QStringLiteral("TFrmSpecial"), QString::fromLatin1(key), QStringLiteral("x"), std::nullopt,
                            std::nullopt});
            ASSERT_TRUE(big.Save());
        }
        // The table object has gone out of scope by now, so nothing still works on the scratch
        // file when it is copied and removed.
        WriteTextFile(m_Table, ReadTextFile(scratch));
        QFile::remove(scratch);
    }
    void TearDown() override {
        WriteTextFile(m_Table, m_Before);
        LocalSettings::TearDown();
    }
    // The column searched is the one whose radio button is checked, so a test sets that first; the
    // choice stays for later searches.
    void Search(TFrmLanguageConfig* form, const QString& text) {
        form->Edit1->setText(text);
        QTest::mouseClick(form->ButtonSearch, Qt::LeftButton);
    }
    static std::vector<QString> Names(TFrmLanguageConfig* form) {
        std::vector<QString> names;
        for (int r = 0; r < form->Model()->rowCount(); ++r) names.push_back(form->Model()->Text(r, QStringLiteral("ctl_name")));
        return names;
    }

    QString m_Table;
    QByteArray m_Before;
};

TEST_F(LanguageEditor, SearchFiltersByAnyPartWithWildcardsAndAQuoteIsACharacter) {
    auto* form = Open<TFrmLanguageConfig>("TFrmLanguageConfig");
    ASSERT_NE(form, nullptr);
    // The table as the editor loaded it, with the rows its own opening added.
    const int all = TLanguageTable(m_Table).RowCount();
    EXPECT_GE(all, kRows + 3);
    EXPECT_EQ(form->Model()->rowCount(), all);
    EXPECT_EQ(form->Model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("控件名称(标识符)"));
    // Column 2, which identifies the control, is locked, while column 3 beside it can be edited.
    EXPECT_FALSE(form->Model()->flags(form->Model()->index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_TRUE(form->Model()->flags(form->Model()->index(0, 3)) & Qt::ItemIsEditable);

    form->RadioButton4->setChecked(true);
    Search(form, QStringLiteral("Save"));
    const std::vector<QString> saves = Names(form);
    EXPECT_GE(saves.size(), 2u);
    for (const QString& name : saves) EXPECT_TRUE(name.contains(QStringLiteral("Save"))) << name.toStdString();
    for (const char* key : {"SaveOk", "SaveSuccess"})
        EXPECT_NE(std::find(saves.begin(), saves.end(), QString::fromLatin1(key)), saves.end()) << key;
    // An underscore stands for one character, so Sav_O finds SaveOk and not SaveSuccess. A percent
    // sign stands for any run, even an empty one: Ctl1999%9 needs one more 9 after Ctl1999, which
    // only Ctl19999 has. Lower-case "save" finds nothing because case counts.
    const struct {
        const char* Text;
        std::vector<QString> Names;
    } cases[] = {{"Sav_O", {QStringLiteral("SaveOk")}},
                 {"d'Q", {QStringLiteral("Load'Quote")}},
                 {"Ctl1999%9", {QStringLiteral("Ctl19999")}},
                 {"save", {}}};
    for (const auto& c : cases) {
        Search(form, QString::fromLatin1(c.Text));
        EXPECT_EQ(Names(form), c.Names) << c.Text;
    }
    // The quote in d'Q must not end in an error message.
    EXPECT_TRUE(BoxTexts().empty());
    // Blanks alone lift the filter.
    Search(form, QStringLiteral("   "));
    EXPECT_EQ(form->Model()->rowCount(), all);

    // Under the form names: any part of the value.
    form->RadioButton3->setChecked(true);
    // The form numbers run from 0 to 199, so this part fits TForm199 alone and gives its 100 rows.
    Search(form, QStringLiteral("Form199"));
    EXPECT_EQ(form->Model()->rowCount(), kRows / 200);
}

TEST_F(LanguageEditor, MaintenanceCodeRevealsTheDeletesThatRemoveOnlyTheShownRows) {
    auto* form = Open<TFrmLanguageConfig>("TFrmLanguageConfig");
    ASSERT_NE(form, nullptr);
    const int all = TLanguageTable(m_Table).RowCount();
    // One digit short is an ordinary search, and the delete buttons stay hidden. The complete code
    // shows them and must not appear in the log.
    Search(form, QStringLiteral("50617283"));
    EXPECT_TRUE(form->Button5->isHidden());
    Search(form, QStringLiteral("506172839"));
    EXPECT_FALSE(form->Button2->isHidden());
    EXPECT_FALSE(form->Button5->isHidden());
    EXPECT_FALSE(ClientLogText().contains(QStringLiteral("506172839")));

    form->RadioButton4->setChecked(true);
    Search(form, QStringLiteral("Save"));
    const int saves = form->Model()->rowCount();
    // Button5 removes every row that the filter shows. Lifting the filter then leaves all - saves
    // rows.
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    EXPECT_EQ(form->Model()->rowCount(), 0);
    Search(form, QString());
    EXPECT_EQ(form->Model()->rowCount(), all - saves);
    // The refresh reads the file, which still has all rows: deletions stay in memory until they
    // are saved.
    QTest::mouseClick(form->RzToolButtonRefresh, Qt::LeftButton);
    EXPECT_EQ(form->Model()->rowCount(), all);

    Search(form, QStringLiteral("Save"));
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    form->DBGrid1->setCurrentIndex(form->Model()->index(0, 0));
    // Many names contain Ctl7, but Button2 removes only the current row, so the count falls by
    // one.
    Search(form, QStringLiteral("Ctl7"));
    const int ctl7 = form->Model()->rowCount();
    form->DBGrid1->setCurrentIndex(form->Model()->index(0, 0));
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_EQ(form->Model()->rowCount(), ctl7 - 1);
    QTest::mouseClick(form->RzToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(BoxTexts().empty());

    TLanguageTable readBack(m_Table);
    // The second round of "Save" rows and the single Ctl7 row are gone from the file; Load'Quote,
    // outside both filters, is still there.
    EXPECT_EQ(readBack.RowCount(), all - saves - 1);
    EXPECT_FALSE(readBack.Find(QStringLiteral("TFrmSpecial"), QStringLiteral("SaveOk"), nullptr));
    EXPECT_TRUE(readBack.Find(QStringLiteral("TFrmSpecial"), QStringLiteral("Load'Quote"), nullptr));

    // A form that adds a missing key afterwards keeps what the editor saved.
    form->GetLanguageText(QStringLiteral("TFrmLater"), QStringLiteral("NewKey"), QStringLiteral("新"));
    TLanguageTable merged(m_Table);
    // The new key brings all - saves - 1 back up to all - saves. SaveOk must stay away, which
    // shows that the row was added to the saved table and not to an older copy.
    EXPECT_EQ(merged.RowCount(), all - saves);
    EXPECT_FALSE(merged.Find(QStringLiteral("TFrmSpecial"), QStringLiteral("SaveOk"), nullptr));
    TLanguageRow row;
    ASSERT_TRUE(merged.Find(QStringLiteral("TFrmLater"), QStringLiteral("NewKey"), &row));
    EXPECT_EQ(row.Text, QStringLiteral("新"));
}

TEST_F(LanguageEditor, MissingTableIsAnErrorAndAnEmptyGrid) {
    auto* form = Open<TFrmLanguageConfig>("TFrmLanguageConfig");
    ASSERT_NE(form, nullptr);
    // The grid has to hold rows first, or the 0 after the refresh would prove nothing.
    ASSERT_GT(form->Model()->rowCount(), 0);
    QFile::remove(m_Table);
    QTest::mouseClick(form->RzToolButtonRefresh, Qt::LeftButton);
    EXPECT_EQ(form->Model()->rowCount(), 0);
    // Asserted so that front() is not called on an empty list.
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_TRUE(BoxTexts().front().contains(QStringLiteral("LanguageData.xml")));
}

}  // namespace
