/*
 * Drives the range selection dialog with mouse and button clicks and checks the overview picture,
 * the marked range, the status labels and which controls are enabled. Each test writes the
 * configuration first and then opens the dialog on a recording, because settings and samples are
 * taken over on opening. A selection moves through three states: 0 with nothing marked, 1 while
 * dragging and 2 once both ends are set. Picture checks turn an FHR value into a row and use the
 * column as the sample position.
 */
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "uDialogTestSupport.h"
#include "uPrintSettings.h"

namespace {

const QColor kRed(255, 0, 0);
const QColor kBand(230, 230, 230);

// The overview's y of an FHR value on area 1 of one 30..240 area.
int FhrRow(const TfrmSelCTG& d, int v) {
    // The height less 4 is divided into 330 units, with the value 240 on row 2. In a picture 334
    // rows high a unit is one row, so 140 falls on row 2 + 100 = 102. The cast drops any fraction.
    const double s = (d.ImageSelCTG->Picture().height() - 4) / 330.0;
    return static_cast<int>(2 + (240 - v) * s);
}

// The rows may be given in either order and both are included; a higher FHR value has the smaller
// row.
bool RedBetween(const QImage& img, int x, int y1, int y2) {
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
        if (img.pixelColor(x, y) == kRed) return true;
    return false;
}

void Click(TfrmSelCTG& d, int x, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(d.ImageSelCTG, button, {}, QPoint(x, 20));
}

}  // namespace

// The checks count on one sample per column, so the steps at samples 100 and 300 are looked for at
// columns 100 and 300. Before sample 100 the trace keeps the recording's own value of 140.
TEST_F(TDialogTest, OverviewShowsTheBandTheFhrColourAGapAtAJumpAndTheInvertedRange) {
    WriteConfig("[PrintPage]\nViewSpeed=3\n");
    TTestRecording r(1500);
    r.options.singleFhrArea = 1;
    r.options.shadeFhrBand = 1;
    for (int i = 100; i < 1500; ++i) r.samples[static_cast<size_t>(i)].fhr1 = 170;  // a jump of 30
    for (int i = 300; i < 1500; ++i) r.samples[static_cast<size_t>(i)].fhr1 = 199;  // and one of 29
    auto d = OpenShown(r);
    // The same img is read again after the clicks and after the cancel, and must then show the
    // redrawn picture, so a copy taken here would not do.
    const QImage& img = d->ImageSelCTG->Picture();
    EXPECT_EQ(img.pixelColor(40, FhrRow(*d, 125)), kBand);
    EXPECT_EQ(img.pixelColor(40, FhrRow(*d, 175)), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(40, FhrRow(*d, 140)), kRed);
    // The values 169 and 141 lie just inside the step from 140 to 170, which keeps the trace's own
    // points at both ends out of the search.
    EXPECT_FALSE(RedBetween(img, 100, FhrRow(*d, 169), FhrRow(*d, 141))) << "no line across a jump of 30";
    EXPECT_EQ(img.pixelColor(101, FhrRow(*d, 170)), kRed);
    EXPECT_TRUE(RedBetween(img, 300, FhrRow(*d, 198), FhrRow(*d, 171))) << "a jump of 29 is drawn";

    Click(*d, 50);
    Click(*d, 80);
    ASSERT_EQ(d->selectState(), 2);
    // Row 1 lies above row 2, where the value 240 is drawn, so it is plain white background and
    // turns black when inverted. Column 60 is inside the range 50 to 80 and column 90 outside.
    EXPECT_EQ(img.pixelColor(60, 1), QColor(Qt::black)) << "the marked range is inverted";
    EXPECT_EQ(img.pixelColor(90, 1), QColor(Qt::white));
    d->BitBtnSelCancel->click();
    EXPECT_EQ(img.pixelColor(60, 1), QColor(Qt::white));
}

TEST_F(TDialogTest, ClicksMarkARangeInOrderAndARightClickKeepsTheDrag) {
    WriteConfig("[PrintPage]\nViewSpeed=3\nCTGOrg=0\nCTGSpeed=0\n");
    TTestRecording r(5000);
    auto d = OpenShown(r);
    // The first click is to the right of the second, so the test also covers a range that is
    // dragged backwards: 900 then 600 must come out as 600 to 900.
    Click(*d, 900);
    EXPECT_EQ(d->selectState(), 1);
    EXPECT_EQ(d->ImageSelCTG->cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(d->ImageSelCTG, QPoint(700, 20));
    EXPECT_EQ(d->selEnd(), 700);
    // Only the last ten characters are compared, so whatever the label says before them does not
    // matter here.
    EXPECT_EQ(d->LabelPrnText->text().right(10), QStringLiteral("    打印到第 1 张纸结束").right(10));
    Click(*d, 650, Qt::RightButton);
    EXPECT_EQ(d->selectState(), 1) << "a right click while dragging only changes the cursor";
    Click(*d, 600);
    EXPECT_EQ(d->selectState(), 2);
    EXPECT_EQ(d->selStart(), 600);
    EXPECT_EQ(d->selEnd(), 900);
    EXPECT_EQ(d->rangeStart(), 600);
    // 300 samples are marked, and at 75 samples a minute that makes 4 minutes.
    EXPECT_EQ(d->LabelPrnTime->text(), "4");
    EXPECT_TRUE(d->BitBtnPrint->isEnabled());
    // With the range finished, a right click clears it, unlike the one during the drag; a start of
    // -1 means nothing is marked.
    Click(*d, 10, Qt::RightButton);
    EXPECT_EQ(d->selectState(), 0);
    EXPECT_EQ(d->selStart(), -1);
}

// One sheet at 1 cm/min holds q = 2025 samples, which is 27 cm at 75 samples a centimetre. Up to 5
// samples more still count as one sheet, so 2030 gives 1 page and 2031 gives 2. An unmarked
// recording that fits on one sheet is printed whole, while an unmarked one of 3000 samples gives
// no pages and an empty range.
TEST_F(TDialogTest, StatusGivesTheRangeSheetsAndTextsOfTheSelection) {
    struct TCase {
        const char* what;
        const char* file;
        int samples;
        bool selectAll;
        bool onlySelection;
        int pages;
        const char* label;  // LabelPrnPage
        const char* ending;
        int rangeEnd;
    } cases[] = {
        {"750 unmarked at 1 cm/min", "CTGOrg=0\nCTGSpeed=0\n", 750, false, false, 1, "",
         "总共打印 27 厘米长的网格    最多打印一张纸，直接打印全部曲线", 750},
        {"q + 5", "CTGOrg=0\nCTGSpeed=0\n", 2030, true, false, 1, "1", "    打印到第 1 张纸结束", 2030},
        {"q + 6", "CTGOrg=0\nCTGSpeed=0\n", 2031, true, false, 2, "2", "    打印到第 2 张纸结束", 2031},
        {"1000 at 20 minutes a sheet", "CTGOrg=0\nCTGSpeed=3\n", 1000, true, false, 1, "1",
         "    已经选择打印曲线范围    打印到第 1 张纸结束", 1000},
        {"the same, only the selection", "CTGOrg=0\nCTGSpeed=3\n", 1000, true, true, 1, "1",
         "    已经选择打印曲线范围    仅仅打印选择的范围", 1000},
        {"unmarked, too long for a sheet", "CTGOrg=0\nCTGSpeed=0\n", 3000, false, false, 0, "",
         "    未选择任何打印曲线    打印到第 0 张纸结束", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig(std::string("[PrintPage]\n") + c.file);
        TTestRecording r(c.samples);
        auto d = Open(r);
        if (c.onlySelection) d->PSOnlyChkBox->click();
        if (c.selectAll) d->BitBtnSelAll->click();
        EXPECT_EQ(d->pageCount(), c.pages);
        EXPECT_EQ(d->LabelPrnPage->text(), QString::fromUtf8(c.label));
        // The label is compared by its ending only, as other text may stand before it.
        EXPECT_TRUE(d->LabelPrnText->text().endsWith(QString::fromUtf8(c.ending))) << d->LabelPrnText->text().toStdString();
        EXPECT_EQ(d->rangeEnd(), c.rangeEnd);
    }
}

TEST_F(TDialogTest, LayoutsSpeedsAndGroupsAreEnabledAsTheRangeAndJobAllow) {
    WriteConfig("[PrintPage]\nCTGOrg=2\nCTGSpeed=0\n");
    TTestRecording r(2000);
    r.options.analysisAllowed = 1;
    r.withMaternal = true;
    auto d = Open(r);
    EXPECT_TRUE(d->RadioButtonReport->isEnabled());
    // Marking everything is what disables the report layouts. The layout chosen in the
    // configuration is one of them, so printing stays blocked until another that fits is clicked.
    d->BitBtnSelAll->click();  // 2000 samples: more than one report sheet (1350)
    EXPECT_FALSE(d->RadioButtonNonReport->isEnabled());
    EXPECT_FALSE(d->RadioButtonReport->isEnabled());
    EXPECT_FALSE(d->BitBtnPrint->isEnabled()) << "the chosen layout does not fit the range";
    EXPECT_TRUE(d->RadioButtonLandAnaly->isEnabled()) << "2025 samples a landscape sheet";
    d->RadioButtonLandscape->click();
    EXPECT_TRUE(d->BitBtnPrint->isEnabled());
    EXPECT_TRUE(d->BitBtnPreview->isEnabled());
    EXPECT_TRUE(d->GroupBoxMaternal->isEnabled());
    EXPECT_FALSE(d->GroupBoxECG->isEnabled()) << "no strip in this job";
    EXPECT_FALSE(d->suiRadioButton3->isEnabled());
    d->RadioButton03->click();
    EXPECT_FALSE(d->GroupBoxCompress->isEnabled());
    d->RadioButton30->click();
    EXPECT_TRUE(d->GroupBoxGridTime->isEnabled());
    // The grid time offered depends on the layout: 60 seconds a square on the landscape page, but
    // 15 seconds once the simple layout is chosen below.
    EXPECT_EQ(d->RadioButtonTime->text(), QStringLiteral("60秒/格"));
    d->RadioButtonSimple->click();
    EXPECT_FALSE(d->GroupBoxMaternal->isEnabled());
    EXPECT_TRUE(d->suiRadioButton3->isEnabled());
    EXPECT_EQ(d->RadioButtonTime->text(), QStringLiteral("15秒/格"));

    // 750 samples are fewer than the 1350 of a report sheet, so length cannot be what disables
    // these three layouts. This recording does not set analysisAllowed.
    TTestRecording plain(750);
    auto e = Open(plain);
    EXPECT_FALSE(e->RadioButtonReport->isEnabled());
    EXPECT_FALSE(e->RadioButtonLandAnaly->isEnabled());
    EXPECT_FALSE(e->RadioButtonSimAnaly->isEnabled());
}

TEST_F(TDialogTest, TwoZeroAdjustmentsThirtySamplesApartGiveOneText) {
    WriteConfig("[PrintPage]\nViewSpeed=3\n");
    // Each call opens a new dialog on a recording that differs only in its event positions, so two
    // pictures differ only through the events drawn.
    auto image = [this](std::vector<uint32_t> at) {
        TTestRecording r(1500);
        for (uint32_t s : at) r.AddEvent(1, s, "调零");
        auto d = OpenShown(r);
        // A deep copy is taken because the dialog is destroyed when the lambda returns.
        return d->ImageSelCTG->Picture().copy();
    };
    const QImage one = image({100});
    EXPECT_NE(one, image({})) << "the first one is drawn";
    // The second event, 30 samples after the first, leaves the picture unchanged; at a distance of
    // 60 it is drawn as well.
    EXPECT_EQ(one, image({100, 130}));
    EXPECT_NE(one, image({100, 160}));
}

// Writes a picture for inspection by eye. The only thing checked is that the file could be saved,
// so a change in the drawing does not fail here.
TEST_F(TDialogTest, ScreenshotOfTwinsWithEventsAndARange) {
    WriteConfig("[PrintPage]\nViewSpeed=3\nCTGOrg=0\nCTGSpeed=1\n[Display]\nAllowAFM=1\n");
    TTestRecording r(4000);
    r.options.fetusMode = 1;
    r.options.shadeFhrBand = 1;
    for (int i = 0; i < 4000; ++i) {
        auto& s = r.samples[static_cast<size_t>(i)];
        s.fhr1 = static_cast<uint8_t>(140 + 8 * std::sin(i / 40.0));
        r.fhr2[static_cast<size_t>(i)] = static_cast<uint8_t>(125 + 6 * std::cos(i / 33.0));
        // For 120 of every 600 samples a half sine rises from the base of 15. At its middle the
        // sum is just under 55 and the cast makes it 54.
        s.toco = static_cast<uint8_t>(15 + ((i % 600) < 120 ? 40 * std::sin((i % 600) * 3.14159 / 120) : 0));
        if (i % 350 == 0) s.markFlags = 0x80;
    }
    r.AddEvent(1, 400, "宫缩");
    r.AddEvent(1, 900, "调零");
    r.AddEvent(3, 1600, "体位改变");
    std::strcpy(r.patient.name, "");
    auto d = OpenShown(r);
    d->CheckBoxAFM->click();
    Click(*d, 300);
    Click(*d, 1100);
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/printmodule");
    QDir().mkpath(folder);
    EXPECT_TRUE(d->grab().save(folder + "/dialog.png"));
}

TEST_F(TDialogTest, ViewSpeedsMapColumnsToSamplesAndTheScrollBarMovesTheView) {
    WriteConfig("[PrintPage]\nViewSpeed=4\n");
    TTestRecording shortOne(750);
    auto d = OpenShown(shortOne);
    EXPECT_DOUBLE_EQ(d->samplesPerPixel(), 1.0) << "a recording narrower than the image: a sample a column";
    EXPECT_EQ(d->ScrollBar1->maximum(), 0);

    TTestRecording longOne(10000);
    auto e = OpenShown(longOne);
    EXPECT_EQ(e->ScrollBar1->maximum(), 0) << "compressed: all of it in view";
    // The whole recording plus 20 samples is spread over the image width, so the ratio depends on
    // how wide the dialog is laid out.
    EXPECT_NEAR(e->samplesPerPixel(), 10020.0 / e->ImageSelCTG->width(), 1e-9);
    e->RadioButtonView1->click();
    const int width = e->PanelSelCTG->width();
    // At this speed a column holds 3 samples and a scroll step moves 75 columns, which is 225
    // samples. With a panel 900 wide the maximum would be (3333 - 900 + 225) / 75 = 35.
    EXPECT_EQ(e->ScrollBar1->maximum(), (10000 / 3 - width + 225) / 75);
    e->ScrollBar1->setValue(2);
    // Two steps of 225 give 450, and column 10 lies 10 * 3 = 30 samples further on.
    EXPECT_EQ(e->viewStart(), 450);
    EXPECT_EQ(e->SampleAtColumn(10), 480);
    e->RadioButtonView2->click();
    // The view start stays at 450 when the speed changes. Column 3 is now 5 samples along, where
    // the first speed would give 9.
    EXPECT_EQ(e->SampleAtColumn(3), 450 + 4 + 1);
}

TEST_F(TDialogTest, TheActivityBoxIsOfferedWhenTheCurveCouldBeComputed) {
    // Both runs allow the activity curve in the configuration, so the length of the recording
    // alone decides: 80 samples are too few, 1500 are enough.
    for (auto [samples, enabled] : {std::pair{80, false}, std::pair{1500, true}}) {
        WriteConfig("[Display]\nAllowAFM=1\n");
        TTestRecording r(samples);
        auto d = Open(r);
        EXPECT_EQ(d->CheckBoxAFM->isEnabled(), enabled) << samples;
    }
}
