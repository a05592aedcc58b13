// The bed tile over hand-filled documents: blink and alarm colours from
// posted messages, the second FHR's release, texts, the pin box, the list
// layout of a burst of tiles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTimer>
#include <vector>

#include "uBedTileRig.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientFormRegistry.h"
#include "uClientSecondForm.h"
#include "uClientTestSupport.h"
#include "uGroupBar.h"
#include "uMessageBoxRecorder.h"
#include "uMessageNumbers.h"
#include "uMonitorPlacement.h"
#include "uMonitoringViews.h"
#include "uTestMonitorWindow.h"

namespace {

const QColor kRed(Qt::red);

// Converted on each call; the expected colours take the same path as TileColor() gives any other
// caller.
QColor Normal() {
    return TileColor(TBedPanel::kNormalColor);
}
QColor Yellow() {
    return TileColor(TBedPanel::kYellowColor);
}

}  // namespace

class BedPanel : public ::testing::Test {
protected:
    // Configure() rewrites the whole file, so a test that calls it again replaces these keys
    // instead of adding to them.
    void SetUp() override { TBedTileRig::Configure("BedPnlInfoChoose=0\nBedPnlPosType=0\n"); }
};

// Tests below compare against Normal() and Yellow(), which run through the conversion themselves.
// The literal RGB values here catch a change in the constants or the conversion that such a
// comparison would let through.
TEST_F(BedPanel, ConfigurationColoursGoThroughTheConversion) {
    EXPECT_EQ(Yellow().name(), QStringLiteral("#f2d60d"));
    EXPECT_EQ(Normal().name(), QStringLiteral("#e9f4fd"));
}

// The colour of PanelWarn can depend on what an earlier phase left there, so the phases of one
// case run in order on one tile, and each case gets a new rig.
TEST_F(BedPanel, BlinkPhasesByAlarmLevel) {
    struct TCase {
        const char* what;
        std::vector<int> levels;
        std::vector<int> phases;
        std::vector<QColor> colours;  // PanelWarn after each phase
    };
    // Level 2 traced: 0, 3 and 6 leave the normal colour, the first 7 turns it yellow, 0 and 5
    // leave that, and the second 7 turns it back. In the phase 8 case, phase 1 gives red and 8,
    // though even, does not bring the normal colour back.
    const std::vector<TCase> cases = {
        {"level 3 red on odd phases",
         {3},
         {0, 1, 2, 3, 4, 5, 6, 7},
         {Normal(), kRed, Normal(), kRed, Normal(), kRed, Normal(), kRed}},
        {"level 2 toggles at phase 7 only",
         {2},
         {0, 3, 6, 7, 0, 5, 7},
         {Normal(), Normal(), Normal(), Yellow(), Yellow(), Yellow(), Normal()}},
        {"level 1 steady", {1}, {0, 1, 7, 4}, {Yellow(), Yellow(), Yellow(), Yellow()}},
        {"levels 3 and 1: the red blink", {3, 1}, {1, 2, 3}, {kRed, Normal(), kRed}},
        {"phase 8 changes nothing", {3}, {1, 8, 9}, {kRed, kRed, kRed}},
        {"no alarm: nothing", {}, {1, 7}, {Normal(), Normal()}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TBedTileRig rig;
        for (int level : c.levels) rig.Alarm(4, level);
        TBedPanel* tile = rig.Tile(4);
        for (size_t i = 0; i < c.phases.size(); ++i) {
            // Post() also runs the event loop, so the message has been handled by the time the
            // colour is read.
            TBedTileRig::Post(tile, WM_BED_BLINK_PHASE, static_cast<std::uintptr_t>(c.phases[i]));
            EXPECT_EQ(TBedPanel::PanelColor(tile->PanelWarn), c.colours[i]) << "phase " << c.phases[i];
        }
    }
}

// No alarm is opened in the document: the flag and the colour follow the message's parameter
// alone, 1 for on and 0 for off, without a blink phase.
TEST_F(BedPanel, AlarmStateSetsAndClearsTheFlag) {
    TBedTileRig rig;
    TBedPanel* tile = rig.Tile(4);
    TBedTileRig::Post(tile, WM_BED_ALARM_STATE, 1);
    EXPECT_TRUE(tile->AlarmOn());
    EXPECT_EQ(TBedPanel::PanelColor(tile->PanelWarn), kRed);
    TBedTileRig::Post(tile, WM_BED_ALARM_STATE, 0);
    EXPECT_FALSE(tile->AlarmOn());
    EXPECT_EQ(TBedPanel::PanelColor(tile->PanelWarn), Normal());
    // The keys are the alarm processor's, by slot; the tile never shows them.
    EXPECT_EQ(tile->GetWarnText(3), QStringLiteral("0"));
    tile->SetWarnText(3, QStringLiteral("1W3"), QStringLiteral("text"));
    // What is set under 1 is read back under 2, while 3 keeps its own key: the two lower numbers
    // share a slot.
    tile->SetWarnText(1, QStringLiteral("1W1"), QStringLiteral("text"));
    EXPECT_EQ(tile->GetWarnText(3), QStringLiteral("1W3"));
    EXPECT_EQ(tile->GetWarnText(2), QStringLiteral("1W1"));
}

TEST_F(BedPanel, HighAndLowAlarmsTogether) {
    // The strip and the single-column background follow the lower levels.
    for (int choice : {0, 4}) {
        SCOPED_TRACE(choice);
        TBedTileRig::Configure("BedPnlInfoChoose=" + QByteArray::number(choice) + "\n");
        TBedTileRig rig;
        rig.Alarm(4, 3);
        rig.Alarm(4, 1);
        TBedPanel* tile = rig.Tile(4);
        TBedTileRig::Post(tile, WM_BED_NEW_DATA);
        TBedTileRig::Post(tile, WM_BED_BLINK_PHASE, 1);
        EXPECT_EQ(TBedPanel::PanelColor(tile->PanelWarn), kRed);
        // Between the red phases the panel goes to the normal colour, not to the yellow of the
        // level 1 alarm that is open as well.
        TBedTileRig::Post(tile, WM_BED_BLINK_PHASE, 2);
        EXPECT_EQ(TBedPanel::PanelColor(tile->PanelWarn), Normal());
        if (choice == 4) {
            EXPECT_FALSE(tile->imgWarnBackgroundy->isHidden());
            EXPECT_TRUE(tile->imgWarnBackgroundr->isHidden());
        } else {
            EXPECT_EQ(TBedPanel::PanelColor(tile->pnlFhrShow), Yellow());
            EXPECT_FALSE(tile->pnlFhrShow->isHidden());
        }
    }
    // Level 3 alone: a red strip and the red background.
    for (int choice : {0, 4}) {
        TBedTileRig::Configure("BedPnlInfoChoose=" + QByteArray::number(choice) + "\n");
        TBedTileRig rig;
        rig.Alarm(4, 3);
        TBedPanel* tile = rig.Tile(4);
        // No blink phase is posted in this loop, so the strip and the background must be right
        // without one.
        TBedTileRig::Post(tile, WM_BED_NEW_DATA);
        if (choice == 4)
            EXPECT_FALSE(tile->imgWarnBackgroundr->isHidden());
        else
            EXPECT_EQ(TBedPanel::PanelColor(tile->pnlFhrShow), kRed);
    }
}

TEST_F(BedPanel, TheSecondFhrOfTwinUnitsShowsAtTheSixthNonZeroRefresh) {
    TBedTileRig::Configure("BedPnlInfoChoose=4\n");
    // Each step: the FHR2 value (and doc_id) before a refresh, and whether FHR2 shows after it.
    struct TStep {
        int fhr2;
        const char* docId;
        bool shown;
    };
    struct TCase {
        const char* what;
        std::uint8_t deviceType;
        std::vector<TStep> steps;
    };
    // Builds n equal steps, all expected hidden except the last, which takes lastShown. n must be
    // at least 1, because back() on an empty vector is undefined.
    const auto run = [](int n, int fhr2, const char* docId, bool lastShown) {
        std::vector<TStep> steps(static_cast<size_t>(n), TStep{fhr2, docId, false});
        steps.back().shown = lastShown;
        return steps;
    };
    auto join = [](std::vector<TStep> a, const std::vector<TStep>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The zero case has 4 + 1 + 6 = 11 refreshes and shows FHR2 only after the 11th; a count that
    // ran on over the zero would show it after the 7th. The doc_id case has 4 + 6 = 10 and shows
    // it after the 10th, where a running count would show it after the 6th.
    const std::vector<TCase> cases = {
        {"five non-zero refreshes hide it, the sixth shows it", 0x41, run(6, 150, "A1", true)},
        {"a zero starts the count again", 0x41,
         join(join(run(4, 150, "A1", false), run(1, 0, "A1", false)), run(6, 150, "A1", true))},
        {"a new doc_id starts the count again", 0x42,
         join(run(4, 150, "A1", false), run(6, 150, "A2", true))},
        {"a 0x2x unit counts too", 0x23, run(6, 150, "A1", true)},
        {"other units show it at once", 0x10, run(1, 150, "A1", true)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TBedTileRig rig;
        // The count of FHRs and the device type take effect only in the call that makes the
        // document, so this call must come before Tile(), which asks for the same bed with the
        // default arguments.
        TBedDocument* doc = rig.Doc(4, 2, c.deviceType);
        doc->SetCurFhr(0, 140);
        TBedPanel* tile = rig.Tile(4);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // The doc_id and the value are both in place before the refresh is posted, so one
            // refresh sees them change together.
            doc->SetDocId(QString::fromLatin1(c.steps[i].docId));
            doc->SetCurFhr(1, static_cast<std::uint8_t>(c.steps[i].fhr2));
            TBedTileRig::Post(tile, WM_BED_NEW_DATA);
            EXPECT_EQ(!tile->labelFhr2->isHidden(), c.steps[i].shown) << "refresh " << i + 1;
        }
        // Each case ends on a shown refresh with the value 150, so one check of the text fits them
        // all.
        EXPECT_EQ(tile->labelFhr2->text(), QStringLiteral("150"));
    }
}

TEST_F(BedPanel, PatientAndDocumentTexts) {
    TBedTileRig::Configure("BedPnlInfoChoose=1\n");
    TBedTileRig rig;
    rig.Patient(4, QStringLiteral("1000"), QStringLiteral("未建档"));
    rig.Document(4, QString());
    TBedPanel* tile = rig.Tile(4);
    EXPECT_EQ(tile->labelPName->text(), QStringLiteral("未建档"));
    EXPECT_EQ(tile->labelPName->palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x80));
    // An empty number becomes dashes in the label's text, yet the label stays hidden after the
    // refresh below: only a real number takes the place of the bed number.
    EXPECT_EQ(tile->LabelHospitalBedNo->text(), QStringLiteral("-----"));
    TBedTileRig::Post(tile, WM_BED_NEW_DATA);
    // Choice 1 without a hospital bed number keeps the bed number.
    EXPECT_FALSE(tile->labelBedNo->isHidden());
    EXPECT_TRUE(tile->LabelHospitalBedNo->isHidden());
    EXPECT_EQ(TBedPanel::PanelColor(tile->PanelLine), QColor(0x00, 0xFF, 0x00));

    rig.Patient(4, QStringLiteral("2001"), QStringLiteral("李四"));
    rig.Document(4, QStringLiteral("12"));
    // Tile() read the first rows when it made the tile; these two calls bring the new rows into
    // the tile that is already up.
    tile->RefreshPatient();
    tile->RefreshDocument();
    EXPECT_EQ(tile->labelPName->text(), QStringLiteral("李四"));
    EXPECT_EQ(tile->labelPName->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(tile->labelPName->toolTip(), QStringLiteral("李四"));
    EXPECT_EQ(tile->LabelHospitalBedNo->text(), QStringLiteral("12"));
    EXPECT_FALSE(tile->LabelHospitalBedNo->isHidden());
    EXPECT_TRUE(tile->labelBedNo->isHidden());
    // The stop: the bed number alone, a silver strip.
    EXPECT_TRUE(rig.Doc(4)->StopRecord());
    // The hospital bed number 12 is still in the document, so it is the stop, not a missing
    // number, that brings the bed number back.
    TBedTileRig::Post(tile, WM_BED_NEW_DATA);
    EXPECT_FALSE(tile->labelBedNo->isHidden());
    EXPECT_TRUE(tile->LabelHospitalBedNo->isHidden());
    EXPECT_EQ(TBedPanel::PanelColor(tile->PanelLine), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(BedPanel, PinBox) {
    TBedTileRig::Configure("BedPnlInfoChoose=0\nSecScreenFixedMF=1\n");
    TMessageBoxRecorder boxes;
    // Declared before the rig and so destroyed after it: the tiles hold this form's address and
    // must go first.
    TFrmClientSecond second(nullptr);
    // Two windows set the limit of the test: two beds can be pinned and the third is refused.
    // PanelMonitor owns them as their parent.
    for (int i = 0; i < 2; ++i) new TTestMonitorWindow(second.PanelMonitor);
    TBedTileRig rig;
    rig.Doc(6, 1, 0x10, false);
    TBedPanel* idle = rig.Tile(6, &second);
    // Calls the timer's handler directly, so the test need not wait for the timer.
    idle->Timer1Timer();
    EXPECT_FALSE(idle->cbFixedSecMF->isHidden());
    // Not recording: the box clears itself and the second screen is untouched.
    idle->cbFixedSecMF->click();
    EXPECT_FALSE(idle->cbFixedSecMF->isChecked());
    EXPECT_TRUE(second.FixedBeds().empty());
    EXPECT_FALSE(second.FixedChanged());
    // Recording: pinned, until every window holds a pinned bed.
    std::vector<TBedPanel*> busy;
    // Beds 7 and 8 take the two windows. Bed 9 finds none left, so its box clears itself again and
    // a message is raised.
    for (int bed : {7, 8, 9}) {
        busy.push_back(rig.Tile(bed, &second));
        busy.back()->cbFixedSecMF->click();
    }
    EXPECT_TRUE(busy[0]->cbFixedSecMF->isChecked());
    EXPECT_TRUE(busy[1]->cbFixedSecMF->isChecked());
    EXPECT_FALSE(busy[2]->cbFixedSecMF->isChecked());
    EXPECT_EQ(second.FixedBeds(), (std::vector<int>{7, 8}));
    // Exactly one box by now, from bed 9: neither the click on the idle bed nor the two accepted
    // pins raised any.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(
        boxes.Boxes()[0].Text,
        QStringLiteral("副屏固定监护窗口已达上限，无法固定监护窗口到副屏\n已固定监护窗口子机号:7, 8, "));
    // The stop unpins the bed.
    EXPECT_TRUE(rig.Doc(7)->StopRecord());
    // The tile notices the stop in its state refresh, which is called here by hand; that clears
    // the box and takes bed 7 off the second screen's list.
    busy[0]->RefreshState();
    EXPECT_FALSE(busy[0]->cbFixedSecMF->isChecked());
    EXPECT_EQ(second.FixedBeds(), std::vector<int>{8});
    EXPECT_TRUE(second.FixedChanged());
    // A tile that goes gives its pin up.
    busy[1]->ReleasePin();
    EXPECT_TRUE(second.FixedBeds().empty());
}

TEST_F(BedPanel, ABurstOfTilesIsLaidOutOnceASecondAfterTheLast) {
    TBedTileRig rig;
    std::vector<TBedPanel*> tiles;
    QElapsedTimer clock;
    for (int bed = 1; bed <= 10; ++bed) {
        tiles.push_back(rig.Tile(bed));
        // Restarted after every tile, so in the end it measures from the last one.
        clock.start();
    }
    // Only the newest tile has a running timer; each earlier one has lost its own, which is why
    // the burst leads to a single layout.
    for (size_t i = 0; i + 1 < tiles.size(); ++i) EXPECT_FALSE(tiles[i]->Timer1->isActive()) << i;
    ASSERT_TRUE(tiles.back()->Timer1->isActive());
    // Packed in two columns, by bed number.
    auto laidOut = [&] {
        for (size_t n = 0; n < tiles.size(); ++n)
            if (tiles[n]->pos() != QPoint(static_cast<int>(n % 2) * 115, static_cast<int>(n / 2) * 58 + 20))
                return false;
        return true;
    };
    EXPECT_FALSE(laidOut());
    ASSERT_TRUE(PumpUntil(laidOut, 10000));
    // The clock starts only after Tile() has returned and may read slightly less than the timer's
    // own wait, so the bound sits below the full second.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_FALSE(tiles.back()->Timer1->isActive());
    EXPECT_EQ(tiles[0]->width(), 115);
}

TEST_F(BedPanel, Screenshots) {
    // Must be declared before the rigs. Each rig's Body is a member, not a heap object, and
    // becomes a child of this sheet; a sheet destroyed first would try to delete it.
    QWidget sheet;
    sheet.resize(5 * 240, 200);
    sheet.setAutoFillBackground(true);
    std::vector<std::unique_ptr<TBedTileRig>> rigs;
    for (int choice = 0; choice <= 4; ++choice) {
        TBedTileRig::Configure("BedPnlInfoChoose=" + QByteArray::number(choice) + "\n");
        auto rig = std::make_unique<TBedTileRig>();
        rig->Body.setParent(&sheet);
        // One column of 240 pixels per choice, with a gap of 10: choice 4 starts at 960 and ends
        // at 1190, inside the sheet's 1200.
        rig->Body.setGeometry(choice * 240, 0, 230, 200);
        for (int bed : {3, 12}) {
            TBedDocument* doc = rig->Doc(bed, 2);
            doc->SetCurFhr(0, 138);
            doc->SetCurFhr(1, 145);
            doc->SetCurToco(22);
            rig->Patient(bed, QStringLiteral("2001"), QStringLiteral("王小红"));
            rig->Document(bed, QStringLiteral("A-%1").arg(bed));
            TBedPanel* tile = rig->Tile(bed);
            TBedTileRig::Post(tile, WM_BED_NEW_DATA);
            // Lays the tiles out at once; otherwise the picture would be taken before the delayed
            // layout.
            tile->Timer1Timer();
        }
        rigs.push_back(std::move(rig));
    }
    sheet.show();
    EXPECT_FALSE(SaveMonitoringShot(sheet, QStringLiteral("tiles_layouts")).isEmpty());

    // Comes before both rigs for the same reason as the sheet above: their bodies become its
    // children.
    QWidget alarms;
    alarms.resize(2 * 240, 160);
    TBedTileRig::Configure("BedPnlInfoChoose=0\n");
    TBedTileRig a;
    a.Body.setParent(&alarms);
    a.Body.setGeometry(0, 0, 230, 160);
    TBedTileRig::Configure("BedPnlInfoChoose=4\n");
    TBedTileRig b;
    b.Body.setParent(&alarms);
    b.Body.setGeometry(240, 0, 230, 160);
    // The configuration is shared by both rigs, so it is set back to choice 0 before the tiles of
    // the first are made and to 4 again before those of the second. The two loops cannot be merged
    // without switching it in between.
    TBedTileRig::Configure("BedPnlInfoChoose=0\n");
    for (int bed : {3, 5}) {
        a.Alarm(bed, bed == 3 ? 3 : 1);
        a.Doc(bed)->SetCurFhr(0, bed == 3 ? 188 : 150);
        TBedPanel* tile = a.Tile(bed);
        TBedTileRig::Post(tile, WM_BED_NEW_DATA);
        // Phase 1 is an odd one, so bed 3 with its level 3 alarm is caught in red while bed 5 with
        // level 1 is yellow.
        TBedTileRig::Post(tile, WM_BED_BLINK_PHASE, 1);
        tile->Timer1Timer();
    }
    TBedTileRig::Configure("BedPnlInfoChoose=4\n");
    for (int bed : {3, 5}) {
        b.Alarm(bed, bed == 3 ? 3 : 1);
        b.Doc(bed)->SetCurFhr(0, bed == 3 ? 188 : 150);
        TBedPanel* tile = b.Tile(bed);
        TBedTileRig::Post(tile, WM_BED_NEW_DATA);
        TBedTileRig::Post(tile, WM_BED_BLINK_PHASE, 1);
        tile->Timer1Timer();
    }
    alarms.show();
    EXPECT_FALSE(SaveMonitoringShot(alarms, QStringLiteral("tiles_alarm")).isEmpty());
}

TEST_F(BedPanel, ThePlacementMakesBindsMarksAndRemovesTiles) {
    TBedTileRig::Configure("BedPnlInfoChoose=0\nBedPnlPosType=0\nSecScreenFixedMF=1\n");
    RegisterMonitoringViews();
    TBedTileRig rig;
    QWidget side;
    side.resize(240, 800);
    // The bar lives on the stack with side as its parent. Being declared later, it is destroyed
    // first and leaves the parent's list; in the other order side would delete it.
    TGroupBar bar(QStringLiteral("RzGroupBar1"), &side);
    bar.resize(240, 800);
    bar.AddGroup(QStringLiteral("默认"));
    TMonitorPlacement::TSetup setup;
    setup.Owner = &side;
    setup.Bars = {&bar, nullptr};
    setup.Config = TClientConfig::GetInstance();
    // Hands out the rig's documents, made on first request, so the placement and the checks below
    // work on the same objects.
    setup.Document = [&rig](int bed) { return rig.Doc(bed); };
    TMonitorPlacement placement(std::move(setup));
    side.show();
    for (int bed : {3, 5, 9}) placement.AddBedToPanel(bed, false);
    // Looks the tile up afresh on each call, so no pointer is kept across the removal of bed 5.
    auto tile = [&](int bed) { return qobject_cast<TBedPanel*>(placement.TileView(bed)); };
    ASSERT_TRUE(tile(3) && tile(5) && tile(9));
    EXPECT_EQ(tile(5)->objectName(), QStringLiteral("ABedPanel5"));
    EXPECT_EQ(tile(5)->BedDocument(), rig.Doc(5));
    EXPECT_EQ(tile(5)->labelBedNo->text(), QStringLiteral("5"));
    EXPECT_EQ(tile(5)->panelTitle->property("Tag").toInt(), 5);
    tile(9)->Timer1Timer();
    const int w = tile(3)->width();
    // Bed 9 is the third tile, index 2: column 0 of the second row, one tile height below the 20
    // pixels.
    EXPECT_EQ(tile(9)->pos(), QPoint(0, tile(9)->height() + 20));
    // The selection mark of the bed search and the dispatcher.
    placement.HighlightTile(5, true);
    EXPECT_EQ(tile(5)->BorderWidth(), 3);
    EXPECT_EQ(tile(5)->FrameColor(), QColor(Qt::blue));
    placement.HighlightTile(5, false);
    EXPECT_EQ(tile(5)->BorderWidth(), 0);
    // A tile that goes: the others close up, below the group's 20 pixels.
    placement.RemoveBedFromPanel(5);
    EXPECT_EQ(placement.TileView(5), nullptr);
    EXPECT_EQ(tile(3)->pos(), QPoint(0, 20));
    EXPECT_EQ(tile(9)->pos(), QPoint(w, 20));
}

TEST_F(BedPanel, ATitleDoubleClickEnlargesTheBedsWindow) {
    RegisterMonitoringViews();
    const QString windowClass = QString::fromLatin1(TMonitorPlacement::kMonitorFormClass);
    // Puts a counting test window in place of the form the placement creates under this class
    // name. It must be registered before LayoutMonitorWindows() makes the windows.
    TClientFormRegistry::Register(windowClass,
                                  [](QWidget*, QWidget* parent) { return new TTestMonitorWindow(parent); });
    // The registry outlives the test, so the entry is taken out on every way out, including the
    // early return of a failed ASSERT. Declared before the placement, the guard runs after the
    // placement is gone.
    const auto unregister = qScopeGuard([&] { TClientFormRegistry::Unregister(windowClass); });
    TBedTileRig rig;
    QWidget side, pm4, pages;
    pm4.resize(400, 300);
    pages.resize(800, 600);
    TGroupBar bar(QStringLiteral("RzGroupBar1"), &side);
    bar.AddGroup(QStringLiteral("默认"));
    TMonitorPlacement::TSetup setup;
    setup.Owner = &side;
    setup.Bars = {&bar, nullptr};
    setup.Config = TClientConfig::GetInstance();
    setup.Document = [&rig](int bed) { return rig.Doc(bed); };
    TMonitorPlacement placement(std::move(setup));
    placement.LayoutMonitorWindows(&pm4, 1);
    placement.LayoutMonitorWindows(&pages, 2);
    for (int bed : {3, 5}) placement.AddBedToPanel(bed, false);
    // Ties bed 5 to window 2, the one watched below. Bed 3 is deliberately left without a slot for
    // the last check.
    ViewState(*rig.Doc(5)).SetWindowSlot(2);
    // The part to click is given as a plain function pointer, so the lambdas passed in must
    // capture nothing and state QWidget* as their return type.
    auto doubleClick = [&](int bed, QWidget* (*part)(TBedPanel*)) {
        auto* tile = qobject_cast<TBedPanel*>(placement.TileView(bed));
        // A failure here leaves only this lambda; the test itself goes on to its next check.
        ASSERT_NE(tile, nullptr);
        QWidget* target = part(tile);
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers before it returns, so the event may live on the stack and the click
        // counts can be read at once.
        QApplication::sendEvent(target, &event);
    };
    auto* window = dynamic_cast<TTestMonitorWindow*>(placement.Window(2));
    ASSERT_NE(window, nullptr);
    doubleClick(5, [](TBedPanel* tile) -> QWidget* { return tile->panelTitle; });
    EXPECT_EQ(window->DblClicks, 1);
    EXPECT_TRUE(window->ToolbarShown);
    // The tile's other parts pass the double click on to the title.
    doubleClick(5, [](TBedPanel* tile) -> QWidget* { return tile->labelBedNo; });
    EXPECT_EQ(window->DblClicks, 2);
    // Bed 3 has no window: nothing is enlarged, window 0 of PM4 included.
    doubleClick(3, [](TBedPanel* tile) -> QWidget* { return tile->panelTitle; });
    EXPECT_EQ(window->DblClicks, 2);
    EXPECT_EQ(dynamic_cast<TTestMonitorWindow*>(placement.Window(0))->DblClicks, 0);
}
