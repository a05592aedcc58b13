/*
 * Checks how the dialog turns configuration, paper size and host data into print settings, and
 * what it writes back. Values are loaded when the dialog opens and saved by done(), so the tests
 * look at the dialog and PrintSettings() first, then close it and read the file. PrintSettings(),
 * PrintJob() and PrintBuffers() are shared state that the next opened dialog fills again. The
 * paper size is taken from the printer in place at opening, so a test sets that up beforehand.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QPrinter>
#include <QRadioButton>

#include "uDialogTestSupport.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"

// Out-of-range values are not all treated alike. CTGOrg 12 becomes 2, CTGSpeed -1 becomes 2,
// ViewSpeed 0 becomes 3 and ECGSpeed 7 becomes -1. ECGSpeed -3 and AllDateTime 5 are kept and
// written back as they were, although the button checked for -3 is the same as for -1.
TEST_F(TDialogTest, SettingsComeFromTheFileWithTheirRangesAndGoBackOnClose) {
    struct TCase {
        const char* what;
        const char* file;
        std::function<void(TfrmSelCTG&)> check;
        std::vector<std::tuple<const char*, const char*, const char*>> written;
    } cases[] = {
        {"CTGOrg 12", "[PrintPage]\nCTGOrg=12\n",
         [](TfrmSelCTG& d) {
             EXPECT_EQ(d.printMode(), 2);
             EXPECT_TRUE(d.RadioButtonNonReport->isChecked());
         },
         {{"PrintPage", "CTGOrg", "2"}}},
        {"CTGOrg 8", "[PrintPage]\nCTGOrg=8\n",
         [](TfrmSelCTG& d) {
             EXPECT_EQ(d.printMode(), 8);
             EXPECT_TRUE(d.RadioButtonSimple3->isChecked());
             EXPECT_TRUE(d.RadioButtonSimple3->isHidden());
         },
         {{"PrintPage", "CTGOrg", "8"}}},
        {"CTGSpeed -1, ViewSpeed 0", "[PrintPage]\nCTGSpeed=-1\nViewSpeed=0\n",
         [](TfrmSelCTG& d) {
             EXPECT_EQ(d.paperSpeed(), 2);
             EXPECT_TRUE(d.RadioButton03->isChecked());
             EXPECT_EQ(PrintSettings().ViewSpeed, 3);
             EXPECT_TRUE(d.RadioButtonView3->isChecked());
         },
         {{"PrintPage", "CTGSpeed", "2"}, {"PrintPage", "ViewSpeed", "3"}}},
        {"ECGSpeed 7", "[PrintPage]\nECGSpeed=7\n",
         [](TfrmSelCTG& d) {
             EXPECT_EQ(PrintSettings().ECGSpeed, -1);
             EXPECT_TRUE(d.RadioButton0mm->isChecked());
         },
         {{"PrintPage", "ECGSpeed", "-1"}}},
        {"ECGSpeed -3", "[PrintPage]\nECGSpeed=-3\n",
         [](TfrmSelCTG& d) {
             EXPECT_EQ(PrintSettings().ECGSpeed, -3);
             EXPECT_TRUE(d.RadioButton0mm->isChecked());
         },
         {{"PrintPage", "ECGSpeed", "-3"}}},
        {"AllDateTime 5", "[Display]\nAllDateTime=5\n",
         [](TfrmSelCTG& d) {
             EXPECT_EQ(d.timeStyle(), 5);
             EXPECT_TRUE(d.RadioButtonPlus->isChecked());
         },
         {{"Display", "AllDateTime", "5"}}},
        {"empty PrintHintText", "[PrintPage]\nPrintHintText=\n",
         [this](TfrmSelCTG&) {
             EXPECT_EQ(ConfigValue("PrintPage", "PrintHintText"), kDefaultPrintHintText) << "written at once";
             EXPECT_EQ(PrintSettings().PrintHintText, kDefaultPrintHintText);
         },
         {{"PrintPage", "PrintHintText", kDefaultPrintHintText}}},
        {"AllowAFM 0 with PrintAFM 1", "[Display]\nAllowAFM=0\n[PrintPage]\nPrintAFM=1\n",
         [](TfrmSelCTG& d) {
             EXPECT_FALSE(PrintSettings().PrintAFM);
             EXPECT_FALSE(d.CheckBoxAFM->isChecked());
         },
         {{"PrintPage", "PrintAFM", "0"}}},
        {"no file", "",
         [](TfrmSelCTG& d) {
             EXPECT_EQ(d.leftMarginMm(), 13);
             EXPECT_EQ(d.topMarginMm(), 9);
             EXPECT_EQ(d.EditPenWidth->value(), 5);
             EXPECT_TRUE(d.RadioButtonPolyline->isChecked());
             EXPECT_TRUE(d.RadioButtonCompress->isChecked());
             EXPECT_TRUE(d.CheckBoxSeparateCTG->isChecked());
         },
         {{"PrintPage", "CTGLeftSize", "13"}, {"PrintPage", "DrawCompress", "1"}, {"PrintPage", "PrintMPR", "<none>"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig(c.file);
        TTestRecording r(750);
        auto d = Open(r);
        c.check(*d);
        // Closing is what saves the settings, so it has to come after check and before the file is
        // read. The empty hint text is the exception: its check finds the default in the file
        // before this call.
        d->done(0);
        for (const auto& [section, key, value] : c.written) EXPECT_EQ(ConfigValue(section, key), value) << key;
    }
}

TEST_F(TDialogTest, HiddenModeStaysUntilAnotherIsClickedAndAfmIsOfferedOnlyWhenAllowed) {
    WriteConfig("[PrintPage]\nCTGOrg=8\nPrintAFM=1\n[Display]\nAllowAFM=0\n");
    TTestRecording r(750);
    // The dialog has to be shown, because Qt reports isVisible() as false for every child of a
    // window that is not.
    auto d = OpenShown(r);
    EXPECT_FALSE(d->CheckBoxAFM->isVisible());
    EXPECT_TRUE(d->PanelSimple->isVisible());
    // Mode 8 has no visible button of its own and would be written back unchanged. Clicking
    // another layout is what replaces it, here with 4.
    d->RadioButtonSimple->click();
    EXPECT_EQ(d->printMode(), 4);
    d->done(0);
    EXPECT_EQ(ConfigValue("PrintPage", "CTGOrg"), "4");
    EXPECT_EQ(ConfigValue("PrintPage", "PrintAFM"), "0");
}

TEST_F(TDialogTest, MaternalKeysAreWrittenOnlyWhenTheJobHadMaternalValues) {
    for (bool given : {false, true}) {
        WriteConfig("[PrintPage]\nPrintMPR=1\nPrintSPO2=1\nPrintMHR=1\n");
        TTestRecording r(750);
        r.withMaternal = given;
        auto d = Open(r);
        EXPECT_EQ(d->GroupBoxMaternal->isEnabled(), given);
        // The settings are changed behind the dialog's back, so the file tells whether the keys
        // were written. With maternal values the 1 becomes 0; without them the old 1 has to
        // survive, so a job lacking these traces does not alter the user's choice.
        PrintSettings().PrintMPR = PrintSettings().PrintSPO2 = PrintSettings().PrintMHR = false;
        d->done(0);
        const char* expected = given ? "0" : "1";
        EXPECT_EQ(ConfigValue("PrintPage", "PrintMPR"), expected) << given;
        EXPECT_EQ(ConfigValue("PrintPage", "PrintMHR"), expected) << given;
    }
}

// The printer is given in millimetres and the result expected in centimetres. A sheet of 200 x 286
// still counts as A4, but 194 wide does not, even at the full height of 297. For PDF output the
// printer's size is ignored and 21.0 x 29.7 is used.
TEST_F(TDialogTest, PaperSizeChoosesTheA4OrTheSmallerTables) {
    struct TCase {
        const char* what;
        double w, h;
        bool pdf;
        bool a4;
        double expectW, expectH;
    } cases[] = {
        {"20.0 x 28.6", 200, 286, false, true, 20.0, 28.6},
        {"B5 18.2 x 25.7", 182, 257, false, false, 18.2, 25.7},
        {"PDF on a B5 printer", 182, 257, true, true, 21.0, 29.7},
        {"19.4 x 29.7 is not A4", 194, 297, false, false, 19.4, 29.7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The printer and the configuration must both be in place before Open, which picks the
        // tables from them.
        UsePrinterOfSize(c.w, c.h);
        WriteConfig(c.pdf ? "[PrintPage]\nPrintType=1\n" : "");
        TTestRecording r(750);
        auto d = Open(r);
        EXPECT_EQ(PrintSettings().paperIsA4, c.a4);
        EXPECT_NEAR(d->paperWidthCm(), c.expectW, 0.02);
        EXPECT_NEAR(d->paperHeightCm(), c.expectH, 0.02);
        // One entry from each of two tables is enough to tell which set was filled in: 27 against
        // 21, and 1.8 against 1.5.
        EXPECT_EQ(PrintSettings().traceLengthTable[0][4], c.a4 ? 27 : 21);
        EXPECT_DOUBLE_EQ(PrintSettings().speedTable[6][3], c.a4 ? 1.8 : 1.5);
    }
    // The factory now returns no printer at all, so there is no size to read.
    TJobPrinter::SetFactory([] { return std::unique_ptr<QPrinter>(); });
    TTestRecording r(750);
    auto d = Open(r);
    EXPECT_TRUE(PrintSettings().paperIsA4) << "no printer: A4 is assumed";
}

// Mode 0 uses one trace, mode 1 adds fhr2 and mode 2 adds fhr3 as well. The recording supplies 120
// and 160 in all cases, so a 0 in the buffer shows that loading cleared a trace the mode does not
// use.
TEST_F(TDialogTest, LoadingZeroesTheTracesTheFetusModeDoesNotUseAndClipsHostCounts) {
    struct TCase {
        int fetusMode;
        bool fhr2, fhr3;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const TCase& c : cases) {
        TTestRecording r(750);
        r.options.fetusMode = static_cast<uint8_t>(c.fetusMode);
        auto d = Open(r);
        EXPECT_EQ(PrintBuffers().fhr2[10], c.fhr2 ? 120 : 0) << c.fetusMode;
        EXPECT_EQ(PrintBuffers().fhr3[10], c.fhr3 ? 160 : 0) << c.fetusMode;
    }

    TTestRecording big(300000);
    big.options.fetusMode = 1;
    // Event i stands at sample i * 100. The last one kept is at 99900, so it is number 999 and the
    // limit is 1000 of the 1500 given.
    for (int i = 0; i < 1500; ++i) big.AddEvent(1, static_cast<uint32_t>(i * 100), "");
    auto d = Open(big);
    EXPECT_EQ(d->sampleCount(), kPrintMaxSamples);
    EXPECT_EQ(PrintJob().eventCount, kPrintMaxEvents);
    EXPECT_EQ(PrintBuffers().events[kPrintMaxEvents - 1].sample, 99900u);
    // The last slot of the buffer is filled too, so clipping cuts at the limit and not before it.
    EXPECT_EQ(PrintBuffers().fhr2[kPrintMaxSamples - 1], 120);
}

TEST_F(TDialogTest, TheStripFileIsClassifiedReadOnlyAndAnEmptyDocumentOpensNone) {
    std::string head(50, '\0');
    // Bytes 4 and 5 become the first two samples of the strip; the first four bytes stay zero, so
    // the count read from them is 0.
    head[4] = head[5] = static_cast<char>(0x85);
    WriteDataFile("A1002.ecg", head);
    // With write permission removed, an ordinary user can open the file only for reading, so code
    // asking for write access would find no strip.
    ASSERT_EQ(::chmod((HostFolder() + "/Dat32/Dat/A1002.ecg").c_str(), 0444), 0);
    TTestRecording r(750);
    r.SetDocument("A100", 2);
    r.options.ecgStripShown = 1;
    auto d = OpenShown(r);
    EXPECT_EQ(d->ecgDataKind(), 0);
    EXPECT_EQ(d->singleFhrArea(), 1) << "a strip puts every trace in one area";
    EXPECT_TRUE(d->Img_ECG->isVisible());
    // Bytes 0x85 from byte 4 are the sample -5 below the middle line.
    const QImage& strip = d->Img_ECG->Picture();
    EXPECT_EQ(strip.pixelColor(0, strip.height() / 2 - 5), QColor(0, 255, 0));
}
