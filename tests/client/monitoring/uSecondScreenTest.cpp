// The second screen on an offscreen platform with two screens: made by the
// main window on the second screen's work area, its windows shown the
// pinned beds first and the others in turn, the full pinned list, the
// unpin of a stopped bed, and the close after the move to the first screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <set>

#include "uBedTileRig.h"
#include "uClientBaseForm.h"
#include "uClientFormRegistry.h"
#include "uClientSecondForm.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorPlacement.h"
#include "uMonitoringViews.h"
#include "uShownTexts.h"
#include "uTestMonitorWindow.h"

namespace {

TTestMonitorWindow* Shown(TFrmClientSecond& form, size_t w) {
    return dynamic_cast<TTestMonitorWindow*>(form.Windows().at(w));
}

int BedOf(TFrmClientSecond& form, size_t w) {
    TTestMonitorWindow* window = Shown(form, w);
    return window && window->Doc ? window->Doc->BedNo() : 0;
}

}  // namespace

class SecondScreen : public ::testing::Test {
protected:
    void SetUp() override {
        TBedTileRig::Configure("BedPnlInfoChoose=0\nSecScreenFixedMF=1\n", "MonitorCount2=4\n");
        m_Form = std::make_unique<TFrmClientSecond>(nullptr);
        m_Form->SetDocumentSource(
            [this](int bed) -> TBedDocument* { return m_Monitored.count(bed) ? m_Rig.Doc(bed) : nullptr; });
        m_Form->resize(800, 600);
        for (int i = 0; i < 4; ++i) new TTestMonitorWindow(m_Form->PanelMonitor);
    }
    TBedTileRig m_Rig;
    std::set<int> m_Monitored;
    std::unique_ptr<TFrmClientSecond> m_Form;
    TMessageBoxRecorder m_Boxes;
};

TEST_F(SecondScreen, PinnedBedsFirstTheOthersInTurn) {
    m_Monitored = {2, 7, 9, 12};
    m_Form->AddFixedBed(7);
    m_Form->TimerAutoChangTimer();
    EXPECT_EQ(BedOf(*m_Form, 0), 7);
    EXPECT_EQ(BedOf(*m_Form, 1), 2);
    EXPECT_EQ(BedOf(*m_Form, 2), 9);
    EXPECT_EQ(BedOf(*m_Form, 3), 12);
    for (size_t w = 0; w < 4; ++w) {
        EXPECT_TRUE(Shown(*m_Form, w)->SecondScreen);
        EXPECT_TRUE(Shown(*m_Form, w)->Bound);
    }
    EXPECT_EQ(m_Form->NextBed(), 13);
    // The next rotation (timer shortened) moves on from the cursor; the pinned window stays.
    m_Monitored.insert(15);
    m_Rig.Doc(15);
    const int pinnedBinds = Shown(*m_Form, 0)->Binds;
    m_Form->TimerAutoChang->setInterval(50);
    m_Form->TimerAutoChang->start();
    ASSERT_TRUE(PumpUntil([&] { return BedOf(*m_Form, 1) == 15; }, 5000));
    m_Form->TimerAutoChang->stop();
    EXPECT_EQ(BedOf(*m_Form, 0), 7);
    EXPECT_EQ(Shown(*m_Form, 0)->Binds, pinnedBinds);
    std::set<int> shown;
    for (size_t w = 0; w < 4; ++w) shown.insert(BedOf(*m_Form, w));
    EXPECT_EQ(shown.size(), 4u);
}

TEST_F(SecondScreen, TwoBedsLeaveTwoWindowsEmpty) {
    m_Monitored = {4, 6};
    for (int round = 0; round < 3; ++round) {
        m_Form->TimerAutoChangTimer();
        std::set<int> shown;
        int empty = 0;
        for (size_t w = 0; w < 4; ++w)
            BedOf(*m_Form, w) ? (void)shown.insert(BedOf(*m_Form, w)) : (void)++empty;
        EXPECT_EQ(shown, (std::set<int>{4, 6})) << "round " << round;
        EXPECT_EQ(empty, 2);
    }
}

TEST_F(SecondScreen, AFullPinnedListNamesThePinnedBeds) {
    for (int bed : {3, 5, 8, 11}) {
        ASSERT_FALSE(m_Form->IsFixedListFull());
        m_Form->AddFixedBed(bed);
    }
    EXPECT_TRUE(m_Form->IsFixedListFull());
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_TRUE(m_Boxes.Boxes()[0].Text.endsWith(QStringLiteral("3, 5, 8, 11, ")));
    EXPECT_TRUE(m_Boxes.Boxes()[0].Text.startsWith(QStringLiteral("副屏固定监护窗口已达上限")));
}

TEST_F(SecondScreen, AMonitoringWindowsPinBox) {
    m_Monitored = {2, 3, 5, 8, 11};
    TBedDocument* live = m_Rig.Doc(2);
    // A stopped copy, a bed not recording or no document: the box clears and nothing is pinned.
    EXPECT_FALSE(TFrmClientSecond::MonitorWindowPinClick(m_Form.get(), live, true, true));
    EXPECT_FALSE(TFrmClientSecond::MonitorWindowPinClick(m_Form.get(), nullptr, false, true));
    EXPECT_FALSE(
        TFrmClientSecond::MonitorWindowPinClick(m_Form.get(), m_Rig.Doc(30, 1, 0x10, false), false, true));
    EXPECT_FALSE(TFrmClientSecond::MonitorWindowPinClick(nullptr, live, false, true));
    EXPECT_TRUE(m_Form->FixedBeds().empty());
    EXPECT_TRUE(TFrmClientSecond::MonitorWindowPinClick(m_Form.get(), live, false, true));
    EXPECT_EQ(m_Form->FixedBeds(), std::vector<int>{2});
    for (int bed : {3, 5, 8}) m_Form->AddFixedBed(bed);
    // Full: one notice, the list's own, naming the pinned beds; the box clears.
    EXPECT_FALSE(TFrmClientSecond::MonitorWindowPinClick(m_Form.get(), m_Rig.Doc(11), false, true));
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_TRUE(m_Boxes.Boxes()[0].Text.endsWith(QStringLiteral("2, 3, 5, 8, ")));
    // Cleared by the user: unpinned.
    EXPECT_FALSE(TFrmClientSecond::MonitorWindowPinClick(m_Form.get(), live, false, false));
    EXPECT_EQ(m_Form->FixedBeds(), (std::vector<int>{3, 5, 8}));
}

TEST_F(SecondScreen, APinnedBedThatStopsIsUnpinned) {
    m_Monitored = {2, 7, 9};
    TBedPanel* tile = m_Rig.Tile(7, m_Form.get());
    tile->cbFixedSecMF->click();
    ASSERT_EQ(m_Form->FixedBeds(), std::vector<int>{7});
    m_Form->TimerAutoChangTimer();
    EXPECT_EQ(BedOf(*m_Form, 0), 7);
    EXPECT_TRUE(m_Rig.Doc(7)->StopRecord());
    m_Monitored.erase(7);
    tile->RefreshState();
    EXPECT_TRUE(m_Form->FixedBeds().empty());
    EXPECT_TRUE(m_Form->FixedChanged());
    m_Form->TimerAutoChangTimer();
    // Rebound from the start: the first window shows an unpinned bed now.
    EXPECT_NE(BedOf(*m_Form, 0), 7);
    EXPECT_NE(BedOf(*m_Form, 0), 0);
    EXPECT_FALSE(m_Form->FixedChanged());
}

TEST_F(SecondScreen, ClosesTwoSecondsAfterItLandsOnTheFirstScreen) {
    m_Form->show();
    m_Form->setGeometry(1200, 0, 800, 600);
    ASSERT_TRUE(PumpUntil([&] { return !m_Form->TimerAutoClose->isActive(); }, 10000));
    EXPECT_TRUE(m_Form->isVisible());
    QElapsedTimer clock;
    clock.start();
    m_Form->setGeometry(40, 0, 700, 500);
    ASSERT_TRUE(PumpUntil([&] { return !m_Form->isVisible(); }, 10000));
    // A coarse timer may fire up to 5 % early: 2 s is 1900 ms at the least, less a millisecond of the clocks' reading.
    EXPECT_GE(clock.elapsed(), 1890);
    // Closing hides it; the rotation goes on.
    EXPECT_TRUE(m_Form->TimerAutoChang->isActive());
}

TEST(SecondScreenOfTheMainWindow, FillsTheSecondScreensWorkAreaWithItsWindows) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_GE(screens.size(), 2);
    TBedTileRig::Configure("BedPnlInfoChoose=0\n", "MonitorCount2=4\n");
    RegisterMonitoringViews();
    TClientFormRegistry::Register(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass),
                                  [](QWidget*, QWidget* parent) { return new TTestMonitorWindow(parent); });
    TMessageBoxRecorder boxes;
    TFrmClientMain main;
    main.MakeSecondScreen();
    auto* second = qobject_cast<TFrmClientSecond*>(main.SecondScreenForm());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->geometry(), screens[1]->availableGeometry());
    const std::vector<IMonitorWindow*> windows = second->Windows();
    ASSERT_EQ(windows.size(), 4u);
    // In the window table, in a 2 x 2 grid of the panel.
    const QSize panel = second->PanelMonitor->size();
    for (size_t i = 0; i < windows.size(); ++i) {
        auto* window = dynamic_cast<TTestMonitorWindow*>(windows[i]);
        EXPECT_EQ(window->size(), QSize(panel.width() / 2 - 4, panel.height() / 2 - 4));
        EXPECT_EQ(main.Placement()->Window(window->No), window);
    }
    // A tile made now finds the second screen for its pin box.
    auto* tile =
        qobject_cast<TBedPanel*>(TClientFormRegistry::Create(QStringLiteral("TBedPanel"), &main, &main));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->SecondForm(), second);
    delete tile;

    // The screenshot: four windows, three beds.
    TBedTileRig rig;
    second->SetDocumentSource([&rig](int bed) -> TBedDocument* {
        return bed == 3 || bed == 5 || bed == 9 ? rig.Doc(bed) : nullptr;
    });
    second->TimerAutoChangTimer();
    for (IMonitorWindow* each : windows) {
        auto* window = dynamic_cast<TTestMonitorWindow*>(each);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, window->Doc ? QColor(Qt::white) : QColor(0xB0, 0xB0, 0xB0));
        window->setPalette(palette);
    }
    QDir().mkpath(QStringLiteral(KV_BUILD_DIR "/screenshots/monitoring"));
    second->grab().scaled(960, 540).save(
        QStringLiteral(KV_BUILD_DIR "/screenshots/monitoring/second_screen.png"));
    EXPECT_TRUE(kvtest::ControlsShowingTheirNames(*second).isEmpty())
        << "second_screen"
        << ": " << kvtest::ControlsShowingTheirNames(*second).join(QLatin1Char(' ')).toStdString();
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
}
