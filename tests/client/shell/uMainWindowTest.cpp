/*
 * Checks how monitoring windows and bed tiles are placed on tab pages and how the main window
 * drives that placement. One fixture builds the placement alone on widgets, configuration and
 * documents of the test; a second builds the whole main window, and a third adds beds and windows
 * for the search. Window numbers tie the steps together: a document's view state keeps its
 * window's number, and closing a window gives the freed number to the last one. Closing and
 * freeing are separate steps, so some tests deliver deferred deletes or pump events before they
 * look. Form classes sit in a shared registry and are taken out again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>

#include "uAboutForm.h"
#include "uActionList.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uGroupBar.h"
#include "uLog.h"
#include "uMainWindowTestViews.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uMessageNumbers.h"
#include "uMonitorPlacement.h"
#include "uShellForms.h"
#include "uWindowMessage.h"

namespace {

// The placement on pages and bars of its own, with documents of the test.
class Placement : public ::testing::Test {
protected:
    // Every two-element array here is indexed by kind, 0 for fetal and 1 for analgesia, so pages,
    // panels, bars and tab names must be filled in the same order. A swapped pair would send fetal
    // windows to the analgesia page.
    void SetUp() override {
        RegisterTestWindows();
        m_Config = std::make_unique<TClientConfig>(m_Dir.filePath("ClientConfig.ini"));
        // Nine is the number of windows a page takes before another page is opened; tests set it
        // lower to force extra pages with few beds.
        m_Config->MonitorCount = 9;
        m_Config->BedPnlPosType = 0;
        m_Pages.resize(900, 640);
        for (int kind = 0; kind < 2; ++kind) {
            m_Base[kind] = new QWidget(&m_Pages);
            m_Panel[kind] = new QWidget(m_Base[kind]);
            // No layout manages the panel, so its size is set by hand. The expected window
            // rectangles below are all computed from 900 by 600.
            m_Panel[kind]->resize(900, 600);
            m_Pages.addTab(m_Base[kind], kind ? QStringLiteral("镇痛监护区") : QStringLiteral("胎儿监护区"));
            m_Bar[kind] = new TGroupBar(QStringLiteral("Bar%1").arg(kind), &m_Side);
            m_Bar[kind]->AddGroup(QStringLiteral("一组"));
            m_Bar[kind]->AddGroup(QStringLiteral("二组"));
        }
        TMonitorPlacement::TSetup setup;
        setup.Owner = &m_Side;
        setup.PageControl = &m_Pages;
        setup.BasePages = {m_Base[0], m_Base[1]};
        setup.BasePanels = {m_Panel[0], m_Panel[1]};
        setup.Bars = {m_Bar[0], m_Bar[1]};
        setup.TabNames = {QStringLiteral("胎儿监护区"), QStringLiteral("镇痛监护区")};
        setup.Config = m_Config.get();
        setup.Missing = [this](const QString& name) { m_Missing.push_back(name); };
        // Release only queues a deferred delete, so a released widget still exists until such
        // events are delivered; the test of the release messages delivers them itself.
        setup.Release = [](QWidget* parked) { parked->deleteLater(); };
        setup.WindowEvents.OpenDocument = [this](TBedDocument* doc) { m_Opened.push_back(doc); };
        // Documents are made on the first request for a bed and kept in the map, so the placement
        // and the test see the same object. Reading m_Docs[n] for a bed that was never requested
        // gives a null pointer.
        setup.Document = [this](int bed) -> TBedDocument* {
            auto& doc = m_Docs[bed];
            if (!doc) {
                doc = std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool);
                // The bed number is one byte; the highest bed used here, 186, still fits.
                doc->SetBedNo(static_cast<std::uint8_t>(bed));
            }
            return doc.get();
        };
        // The setup is moved into the placement, so it must be complete by now and is not to be
        // read afterwards.
        m_Placement = std::make_unique<TMonitorPlacement>(std::move(setup));
    }
    void TearDown() override { TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass)); }
    // Opens fetal windows for the beds from first to last, both included. Analgesia windows are
    // opened by calling AddMonitorForm directly with true.
    void Open(int from, int to) {
        for (int bed = from; bed <= to; ++bed) m_Placement->AddMonitorForm(bed, false);
    }
    QString Tab(int index) const { return m_Pages.tabText(index); }

    // The order of these members matters: they are destroyed from last to first, so the placement
    // goes before the documents, configuration, bars and pages it was given, and the documents go
    // before the pool they were built on. A new member the placement uses belongs above
    // m_Placement.
    QTemporaryDir m_Dir;
    TMemPool m_Pool;
    QTabWidget m_Pages;
    QWidget m_Side;
    // The pages and panels are raw pointers without a delete because their Qt parents, starting
    // from m_Pages, own them.
    QWidget* m_Base[2];
    QWidget* m_Panel[2];
    TGroupBar* m_Bar[2];
    std::unique_ptr<TClientConfig> m_Config;
    std::map<int, std::unique_ptr<TBedDocument>> m_Docs;
    std::vector<QString> m_Missing;
    std::vector<TBedDocument*> m_Opened;  // the main window's patient-document form asked for
    std::unique_ptr<TMonitorPlacement> m_Placement;
};

}  // namespace

TEST(ChooseGrid, CellsByWindowsPerPageAndWanted) {
    // Each row holds the windows per page, the windows wanted and the expected cells. The answer
    // is the smallest of 1, 2, 4, 6, 9, 12 and 16 that holds the wanted windows: 10 wanted give
    // 12, 13 give 16. Zero wanted still gives one cell, and 5 per page with 8 wanted gives 9, so
    // the page count is no upper limit for the grid.
    const struct {
        int n, a, want;
    } cases[] = {{9, 0, 1}, {9, 1, 1}, {2, 2, 2},   {4, 2, 2},   {4, 3, 4},   {6, 2, 2},   {6, 4, 4},
                 {6, 5, 6}, {9, 2, 2}, {9, 4, 4},   {9, 6, 6},   {9, 7, 9},   {9, 9, 9},   {16, 9, 9},
                 {16, 10, 12}, {16, 12, 12}, {16, 13, 16}, {5, 2, 2}, {5, 5, 6}, {5, 8, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(TMonitorPlacement::ChooseGrid(c.n, c.a), c.want) << c.n << " per page, " << c.a << " wanted";
}

TEST_F(Placement, GridsGrowAndTheTenthWindowOpensASecondPage) {
    // Indexed by bed minus one. The grid is as large as the next size that fits, so a third window
    // already brings four cells, a fifth brings six and a seventh brings nine.
    const int grids[] = {1, 2, 4, 4, 6, 6, 9, 9, 9};
    for (int bed = 1; bed <= 9; ++bed) {
        Open(bed, bed);
        EXPECT_EQ(m_Placement->PageGrid(m_Panel[0]), grids[bed - 1]) << bed << " windows";
    }
    // Nine cells: three columns of 300, three rows of 200, 4 pixels apart;
    // the left column at the page's edge.
    EXPECT_EQ(m_Placement->Window(5)->geometry(), QRect(300, 200, 296, 196));
    EXPECT_EQ(m_Placement->Window(4)->geometry(), QRect(0, 200, 296, 196));
    EXPECT_EQ(Tab(0), QStringLiteral("胎儿监护区"));
    Open(10, 10);
    // Three tabs: the fetal base page, the new fetal page and the analgesia base page. The new
    // page is inserted before the analgesia one, which is why it is found at index 1.
    ASSERT_EQ(m_Pages.count(), 3);
    EXPECT_EQ(Tab(0), QStringLiteral("胎儿监护区1"));
    EXPECT_EQ(Tab(1), QStringLiteral("胎儿监护区2")) << "after the kind's own pages";
    EXPECT_EQ(m_Placement->PageOfWindow(10), m_Pages.widget(1));
    // The document keeps the number of its window. This number lets the placement see that a bed
    // is already shown, as the repeated call below needs.
    EXPECT_EQ(ViewState(*m_Docs[10]).WindowSlot(), 10);
    Open(10, 10);
    // The count includes number 0 even when no window stands there, so ten open beds give 11.
    EXPECT_EQ(m_Placement->WindowCount(), 11) << "a bed shown already gets no second window";
}

TEST_F(Placement, SixteenPerPageWithTenToTwelveWindowsIsThreeColumnsFourRows) {
    m_Config->MonitorCount = 16;
    for (int n = 10; n <= 12; ++n) {
        // The first pass opens beds 1 to 10 at once, the later passes add one bed each.
        Open(n == 10 ? 1 : n, n);
        EXPECT_EQ(m_Placement->PageGrid(m_Panel[0]), 12);
        // Cells are 300 by 150, filled row by row, with windows 4 pixels smaller. Window 11 has
        // index 10, so column 10 % 3 = 1 and row 10 / 3 = 3 put it at x 300 and y 450.
        EXPECT_EQ(m_Placement->Window(n)->geometry(), QRect(((n - 1) % 3) * 300, ((n - 1) / 3) * 150, 296, 146));
    }
}

TEST_F(Placement, ClosingAWindowMovesTheLastIntoItsPlace) {
    Open(1, 5);
    QWidget* fifth = m_Placement->Window(5);
    QWidget* third = m_Placement->Window(3);
    // Closed is the handler the placement put on the window; calling it does what the closing
    // window would do. The pointers are fetched before it because the numbers change inside the
    // call.
    TestWindow(third)->Closed();
    // The last window fills the gap so that the numbers stay without holes. The table, the
    // window's own No and the view state of its document must all change together; otherwise a
    // later click on the bed's tile would look up the wrong window.
    EXPECT_EQ(m_Placement->Window(3), fifth);
    EXPECT_EQ(TestWindow(fifth)->No, 3);
    EXPECT_EQ(ViewState(*m_Docs[5]).WindowSlot(), 3);
    EXPECT_EQ(m_Placement->Window(5), nullptr);
    EXPECT_EQ(m_Placement->WindowCount(), 5);
    EXPECT_EQ(m_Placement->PageWindowCount(m_Panel[0]), 4);
    // Four windows are back on a two by two grid: cells of 450 by 300, less 4 pixels each way.
    EXPECT_EQ(m_Placement->Window(1)->geometry(), QRect(0, 0, 446, 296)) << "four cells again";
}

TEST_F(Placement, AnEmptiedPageGoesAndLaterPagesStillTakeWindows) {
    m_Config->MonitorCount = 2;
    Open(1, 6);  // pages 1, 2, 3 with two windows each
    // Three fetal pages and the analgesia base page.
    ASSERT_EQ(m_Pages.count(), 4);
    EXPECT_EQ(Tab(2), QStringLiteral("胎儿监护区3"));
    // Page 3's windows move into page 2's places; page 3 goes.
    QWidget* pageTwo = m_Placement->PageOfWindow(3);
    // Closing 3 brings the last window, number 6, to number 3. Closing 4 then brings number 5 to
    // number 4, which leaves the third page with no windows.
    TestWindow(m_Placement->Window(3))->Closed();
    TestWindow(m_Placement->Window(4))->Closed();
    EXPECT_EQ(m_Placement->PageOfWindow(3), pageTwo);
    EXPECT_EQ(m_Pages.count(), 3);
    // Close page 2's windows: the base page loses its number.
    TestWindow(m_Placement->Window(3))->Closed();
    // The same number is closed twice on purpose: after the first close, window 4 has moved down
    // to number 3.
    TestWindow(m_Placement->Window(3))->Closed();
    EXPECT_EQ(m_Pages.count(), 2);
    EXPECT_EQ(Tab(0), QStringLiteral("胎儿监护区"));
    // Windows 1 and 2 of the base page, plus the always counted number 0.
    EXPECT_EQ(m_Placement->WindowCount(), 3);
    // New pages get panel names never used before and take windows.
    Open(7, 10);
    ASSERT_EQ(m_Placement->PagePanels(0).size(), 3u);
    // This is the fourth page added in this test, two before and two now. A name taken from the
    // current number of pages would repeat one already given to an earlier page.
    EXPECT_EQ(m_Placement->PagePanels(0)[2]->objectName(), QStringLiteral("PanelMonitorForm4"));
    EXPECT_EQ(m_Placement->WindowCount(), 7);
}

TEST_F(Placement, AMiddlePageRemovedLeavesLaterPagesFound) {
    // With one window per page, each bed has a page of its own and each close empties a page.
    m_Config->MonitorCount = 1;
    Open(1, 3);  // base, page 2, page 3
    QWidget* lastPanel = m_Placement->PagePanels(0)[2];
    // Window 2 on page 2 closes: window 3 (the last page's) moves in, page 3 goes.
    TestWindow(m_Placement->Window(2))->Closed();
    EXPECT_EQ(m_Placement->PagePanels(0).size(), 2u);
    Q_UNUSED(lastPanel);
    // Bed 4 has to get a page of its own again, so this fails if removing a page left the
    // placement with a wrong idea of the pages that remain. The four counted are number 0 and beds
    // 1, 3 and 4.
    Open(4, 4);
    EXPECT_EQ(m_Placement->WindowCount(), 4);
    EXPECT_NE(m_Placement->PageOfWindow(3), nullptr);
}

TEST_F(Placement, AMiddlePageOfTheStripRemovedLeavesTheLaterPagesWorking) {
    m_Config->MonitorCount = 1;
    Open(1, 2);  // fetal base and page 2
    m_Placement->AddMonitorForm(3, true);
    m_Placement->AddMonitorForm(4, true);  // analgesia base and page 2, after the fetal pages
    ASSERT_EQ(m_Pages.count(), 4);
    // The strip now holds the fetal base, fetal page 2, the analgesia base and analgesia page 2,
    // at indexes 0 to 3. The page is kept by pointer because its index shifts when a page before
    // it goes.
    QWidget* analgesiaTwo = m_Placement->PageOfWindow(4);
    ASSERT_EQ(m_Pages.indexOf(analgesiaTwo), 3);
    // Fetal page 2, in the middle of the strip, goes with its only window.
    TestWindow(m_Placement->Window(2))->Closed();
    ASSERT_EQ(m_Pages.count(), 3);
    EXPECT_EQ(m_Pages.indexOf(analgesiaTwo), 2);
    // The last window belongs to the other kind, so it takes the freed number 2 but stays on its
    // analgesia page. Number and page are independent here, unlike a close where the last window
    // is of the same kind and moves into the freed place.
    const int bedOfTwo = TestWindow(m_Placement->Window(2))->Doc->BedNo();
    EXPECT_EQ(m_Placement->PageOfWindow(2), analgesiaTwo) << "the last window took the freed number";
    EXPECT_EQ(bedOfTwo, 4);
    // New windows of both kinds are still placed, each on a page of its kind.
    Open(5, 5);
    m_Placement->AddMonitorForm(6, true);
    // Number 0 and the windows of beds 1, 3, 4, 5 and 6.
    ASSERT_EQ(m_Placement->WindowCount(), 6);
    EXPECT_EQ(m_Pages.count(), 5);
    // Windows are looked up through the view state of their document, since the earlier close has
    // changed the numbers and a fixed number would name another bed. The new fetal page must come
    // before the analgesia base page.
    EXPECT_LT(m_Pages.indexOf(m_Placement->PageOfWindow(ViewState(*m_Docs[5]).WindowSlot())), m_Pages.indexOf(m_Base[1]));
    EXPECT_GT(m_Pages.indexOf(m_Placement->PageOfWindow(ViewState(*m_Docs[6]).WindowSlot())), m_Pages.indexOf(analgesiaTwo));
    EXPECT_EQ(m_Placement->PagePanels(1).size(), 3u);
    // Analgesia page 2 still gives its window back: the last analgesia page goes.
    TestWindow(m_Placement->Window(ViewState(*m_Docs[4]).WindowSlot()))->Closed();
    EXPECT_EQ(m_Placement->PagePanels(1).size(), 2u);
    EXPECT_EQ(m_Placement->PageOfWindow(ViewState(*m_Docs[6]).WindowSlot()), analgesiaTwo);
}

TEST_F(Placement, AClosedWindowAndItsEmptiedPageWaitForTheirReleaseMessages) {
    m_Config->MonitorCount = 1;
    Open(1, 2);
    // A QPointer turns null when its widget is destroyed, so these two tell a parked widget from a
    // freed one.
    QPointer<QWidget> window = m_Placement->Window(2);
    QPointer<QWidget> page = m_Placement->PageOfWindow(2);
    TestWindow(window)->Closed();
    ASSERT_EQ(m_Pages.indexOf(page), -1) << "the page left the strip";
    // No event loop runs here, so deferred deletes are delivered by hand. Doing it now proves that
    // closing has queued none: deleting the window this early would pull it away from under its
    // own close handler.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window && page) << "both wait until the window's close handler returned";
    // Each kind of release message frees its own slot: this one frees the window and leaves the
    // page parked.
    m_Placement->ReleaseParked(RELEASE_MONITOR_WINDOW);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_TRUE(page);
    m_Placement->ReleaseParked(RELEASE_TAB_PAGE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page);
    m_Placement->ReleaseParked(RELEASE_TAB_PAGE);  // an empty slot: nothing
}

// Window 0 on PM4 and 16 second-screen windows, then beds until the table is
// full: the last page has room (16 a page) or a page would be added (5).
class PlacementFull : public Placement, public ::testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(PlacementFull, TheTwoHundredAndThirdWindowIsRefusedWithAWarning) {
    const auto [perPage, path] = GetParam();
    m_Config->MonitorCount = perPage;
    QWidget pm4, second;
    pm4.resize(900, 200);
    second.resize(900, 600);
    m_Placement->LayoutMonitorWindows(&pm4, 1);
    m_Placement->LayoutMonitorWindows(&second, 16);
    // Window 0, the 16 of the second screen and 185 beds make 202, the size of the table, so the
    // next bed finds no free number.
    Open(1, 185);
    ASSERT_EQ(m_Placement->WindowCount(), TMonitorPlacement::kWindowTableSize);
    const int pages = m_Pages.count();
    const QString warning =
        QStringLiteral("TMonitorPlacement::%1 every one of the 201 windows is in use: bed 186 gets none")
            .arg(QString::fromLatin1(path));
    // The log keeps growing, so the test compares the number of warnings before and after and does
    // not expect a fixed count.
    const int before = ClientLogText().count(warning);
    Open(186, 186);
    EXPECT_EQ(m_Placement->WindowCount(), TMonitorPlacement::kWindowTableSize);
    // A window slot of 0 in the view state means that the bed has no window.
    EXPECT_EQ(ViewState(*m_Docs[186]).WindowSlot(), 0);
    EXPECT_EQ(m_Pages.count(), pages) << "no page for it";
    EXPECT_EQ(ClientLogText().count(warning), before + 1);
    m_Placement.reset();  // before the windows of pm4 and second go
}

// With 16 a page, 185 beds fill eleven pages and put nine windows on the twelfth, so the refusal
// comes while adding to a page. With 5 a page they fill 37 pages exactly, so it comes before a
// page is added. The second value names the method expected in the warning.
INSTANTIATE_TEST_SUITE_P(LastPage, PlacementFull,
                         ::testing::Values(std::pair{16, "AddMonitorFormAtPanel"}, std::pair{5, "AddTabSheet"}));

TEST_F(Placement, AWindowOnAPageGivesTheBedTheEnergySettingsOfTheConfiguration) {
    m_Config->EnergyRaise = 3;
    m_Config->EnergyTime = 4;
    m_Config->EnergyLimit = 25;
    // Bed 2 starts with values unlike the general ones, so the test sees them overwritten. Bed 3
    // gets a value too and serves as the control that must not change.
    m_Config->BedEnergyRaise[2] = 9;
    m_Config->BedEnergyTime[2] = 9;
    m_Config->BedEnergyLimit[2] = 9;
    m_Config->BedEnergyLimit[3] = 9;
    m_Placement->AddMonitorForm(2, true);
    EXPECT_EQ(m_Config->BedEnergyRaise[2], 3);
    EXPECT_EQ(m_Config->BedEnergyTime[2], 4);
    EXPECT_EQ(m_Config->BedEnergyLimit[2], 25);
    EXPECT_EQ(m_Config->BedEnergyLimit[3], 9) << "other beds keep theirs";
}

TEST_F(Placement, ATileGoesIntoTheGroupItsDeviceGroupNamesShownOrHidden) {
    TClientDataSet beds;
    beds.FieldDefs().Add(QStringLiteral("bed_no"), ftInteger);
    beds.FieldDefs().Add(QStringLiteral("group_sysid"), ftString, 20);
    beds.FieldDefs().Add(QStringLiteral("fhr_num"), ftInteger);
    beds.FieldDefs().Add(QStringLiteral("name"), ftString, 40);
    beds.CreateDataSet();
    // The beds cover the different cases: group g2 in use, g3 not in use, g9 absent from the group
    // table, and g1. Bed 4 is left out of the table altogether.
    for (auto [bed, group] : {std::pair{1, "g2"}, {2, "g3"}, {3, "g9"}, {5, "g1"}}) {
        beds.Append();
        beds.FieldByName(QStringLiteral("bed_no"))->SetAsInteger(bed);
        beds.FieldByName(QStringLiteral("group_sysid"))->SetAsString(QString::fromLatin1(group));
        beds.FieldByName(QStringLiteral("fhr_num"))->SetAsInteger(1);
        beds.Post();
    }
    TClientDataSet groups;
    groups.FieldDefs().Add(QStringLiteral("sys_id"), ftString, 20);
    groups.FieldDefs().Add(QStringLiteral("device_group_name"), ftString, 40);
    groups.FieldDefs().Add(QStringLiteral("use_status"), ftInteger);
    groups.CreateDataSet();
    for (auto [id, name, use] : {std::tuple{"g1", "一组", 1}, {"g2", "二组", 1}, {"g3", "三组", 0}}) {
        groups.Append();
        groups.FieldByName(QStringLiteral("sys_id"))->SetAsString(QString::fromLatin1(id));
        groups.FieldByName(QStringLiteral("device_group_name"))->SetAsString(QString::fromUtf8(name));
        groups.FieldByName(QStringLiteral("use_status"))->SetAsInteger(use);
        groups.Post();
    }
    // Both tables go in as encoded replies through ReceiveTable, the bed table as number 7 and the
    // group table as number 22, so the lookup works on received data and not on the datasets made
    // here.
    for (auto [id, table] : {std::pair{7, &beds}, {22, &groups}}) {
        const auto reply = ConfigTableReply(id, *table);
        m_Config->ReceiveTable(reply.data(), static_cast<int>(reply.size()));
    }
    // The fixture's bars have just two groups; without this third one, bed 2 would have no group
    // of its own name to go into.
    m_Bar[0]->AddGroup(QStringLiteral("三组"));
    // The configuration gives a blank name for a group not in use, yet bed 2 is still expected in
    // that group. The placement therefore cannot rely on this name alone. Beds 3 and 4, with no
    // known group, fall back to the first group.
    ASSERT_EQ(m_Config->GetBedGroupName(2), QStringLiteral(" ")) << "group 三组 is hidden";
    const struct {
        int Bed;
        const char* Group;
    } cases[] = {{1, "二组"}, {2, "三组"}, {3, "一组"}, {4, "一组"}, {5, "一组"}};
    for (const auto& c : cases) {
        m_Placement->AddBedToPanel(c.Bed, false);
        ASSERT_NE(m_Placement->TileGroup(c.Bed), nullptr) << "bed " << c.Bed << " has a tile";
        EXPECT_EQ(m_Placement->TileGroup(c.Bed)->Caption(), QString::fromUtf8(c.Group)) << "bed " << c.Bed;
        // The side panel is never shown, so isVisible would be false for every group; isVisibleTo
        // asks whether the group would show once the panel does.
        EXPECT_TRUE(m_Placement->TileGroup(c.Bed)->isVisibleTo(&m_Side)) << "bed " << c.Bed;
    }
}

TEST_F(Placement, TilesTakeTheirGroupAndItemHeights) {
    // Without the tile class a bed gets a tile entry but no view: the group and its count still
    // work, TileView is null and the class name is reported as missing.
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kBedPanelClass));
    m_Placement->AddBedToPanel(1, false);
    m_Placement->AddBedToPanel(2, false);
    TBarGroup* group = m_Placement->TileGroup(1);
    ASSERT_NE(group, nullptr) << "a bed whose group has no name goes to the first group";
    EXPECT_EQ(group, m_Bar[0]->Groups().first());
    EXPECT_EQ(m_Placement->TileView(1), nullptr) << "no tile view registered";
    EXPECT_EQ(m_Missing.front(), QStringLiteral("TBedPanel"));
    EXPECT_EQ(group->ItemHeight, 60);
    m_Placement->AddBedToPanel(3, false);
    // The division gives 20, so three tiles need a height of 81, against 60 for the two before.
    EXPECT_EQ(group->ItemHeight, 120 / 6 + 60 + 1);
    // The kind is 0 for a tile on the fetal bar, and -1 means that the bed has no tile.
    EXPECT_EQ(m_Placement->BedTileKind(3), 0);
    m_Placement->RemoveBedFromPanel(3);
    EXPECT_EQ(m_Placement->BedTileKind(3), -1);
    // Tag holds the number of tiles left in the group, so it must go down when a tile is removed.
    EXPECT_EQ(group->Tag, 2);
    EXPECT_FALSE(m_Docs[3]->OnLine());
}

TEST_F(Placement, TileClickClearsTheBedThenOpensAndSelectsItsWindow) {
    m_Placement->AddBedToPanel(4, false);
    TBedDocument& doc = *m_Docs[4];
    TSampleChannels& channels = doc.Channels();
    // Every channel gets a value at sample 100 first, so the later check can tell a cleared
    // channel from one that was empty anyway.
    for (int type : {kChannelFhr1, kChannelFhr1 + 1, kChannelFhr1 + 2, kChannelToco, kChannelMarks, kChannelHR,
                     kChannelPR})
        channels.SetPoint(type, 100, 90);
    doc.SetDocWritePos(101);
    // Both datasets must be open before the click, or finding them closed afterwards would prove
    // nothing. A dataset without field definitions gets one first, because it needs a field to be
    // created.
    for (TClientDataSet* ds : {doc.CdsPatient(), doc.CdsDocument()})
        if (!ds->Active()) {
            if (ds->FieldDefs().Count() == 0) ds->FieldDefs().Add(QStringLiteral("p_id"), ftString, 20);
            ds->CreateDataSet();
        }
    // The first click on a bed without a window clears its old samples, write position and
    // datasets, then opens the window and selects it. The window thus starts with an empty record.
    m_Placement->BedTileClick(4);
    ASSERT_EQ(m_Placement->WindowCount(), 2);
    for (int type : {kChannelFhr1, kChannelFhr1 + 1, kChannelFhr1 + 2, kChannelToco, kChannelMarks, kChannelPR})
        EXPECT_EQ(channels.Point(type, 100), 0) << "channel " << type;
    EXPECT_EQ(channels.Point(kChannelHR, 100), 90) << "the other 16-bit channels stay";
    EXPECT_EQ(doc.DocWritePos(), 0);
    EXPECT_FALSE(doc.CdsPatient()->Active());
    EXPECT_FALSE(doc.CdsDocument()->Active());
    EXPECT_TRUE(TestWindow(m_Placement->Window(1))->Marked);
    EXPECT_TRUE(TestWindow(m_Placement->Window(1))->ToolbarShown);
    EXPECT_EQ(TestWindow(m_Placement->Window(1))->Doc, &doc);
    EXPECT_EQ(m_Placement->SelectedWindow(), 1);
    // New data is stored before the second click. Clearing belongs to opening a window, so a click
    // on a bed already shown must select its window and leave the running record alone.
    channels.SetPoint(kChannelFhr1, 5, 140);
    doc.SetDocWritePos(6);
    m_Placement->BedTileClick(4);
    EXPECT_EQ(m_Placement->WindowCount(), 2) << "the second click selects the same window";
    EXPECT_EQ(m_Placement->SelectedWindow(), 1);
    EXPECT_EQ(channels.Point(kChannelFhr1, 5), 140) << "a bed with its window keeps its record";
}

TEST_F(Placement, AWindowMarksItsTileClearsTheSelectionAndOpensItsDocument) {
    // A plain widget is enough as a tile view, because the mark is read back from its Highlighted
    // property.
    TClientFormRegistry::Register(QString::fromLatin1(TMonitorPlacement::kBedPanelClass),
                                  [](QWidget*, QWidget* parent) { return new QWidget(parent); });
    for (int bed : {4, 6}) m_Placement->AddBedToPanel(bed, false);
    m_Placement->BedTileClick(4);
    m_Placement->BedTileClick(6);
    ASSERT_EQ(m_Placement->WindowCount(), 3);
    QWidget pm4;
    pm4.resize(900, 200);
    // Number 0 was still free, so this window takes it although the windows of beds 4 and 6 came
    // first. It has no document and serves as the window without a live bed.
    m_Placement->LayoutMonitorWindows(&pm4, 1);
    TTestMonitorWindow* four = TestWindow(m_Placement->Window(1));
    TTestMonitorWindow* six = TestWindow(m_Placement->Window(2));
    TTestMonitorWindow* zero = TestWindow(m_Placement->Window(0));
    ASSERT_TRUE(six->Marked);
    auto tileMarked = [&](int bed) { return m_Placement->TileView(bed)->property("Highlighted").toBool(); };
    for (TTestMonitorWindow* w : {four, six, zero}) {
        // Page windows and layout windows must carry the same handlers, since a user can click on
        // either.
        ASSERT_TRUE(w->Events.SelectBed && w->Events.ClearHighlight && w->Events.OpenDocument);
        EXPECT_TRUE(w->Events.ToolbarsShown);
    }
    // A click on window 4's chart: its tile marked, every window's frame cleared.
    four->Events.SelectBed();
    // Selecting a bed marks one tile and unmarks the others; bed 6 had the mark from the last tile
    // click.
    EXPECT_TRUE(tileMarked(4));
    EXPECT_FALSE(tileMarked(6));
    EXPECT_EQ(m_Placement->TileGroup(4)->property("HighlightedBed").toInt(), 4) << "the group keeps the mark";
    // ClearHighlight acts on all windows, not just the one that calls it: window 6 was the marked
    // one and loses its frame through window 4's handler.
    four->Events.ClearHighlight();
    EXPECT_FALSE(four->Marked);
    EXPECT_FALSE(six->Marked);
    // A window without a live bed marks nothing.
    zero->Events.SelectBed();
    EXPECT_TRUE(tileMarked(4));
    // The patient-document form is the main window's, for page and layout windows alike.
    six->Events.OpenDocument(m_Docs[6].get());
    zero->Events.OpenDocument(m_Docs[4].get());
    EXPECT_EQ(m_Opened, (std::vector<TBedDocument*>{m_Docs[6].get(), m_Docs[4].get()}));
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kBedPanelClass));
}

TEST_F(Placement, TileDoubleClickEnlargesOnlyAnOpenWindowOfTheBed) {
    m_Placement->AddBedToPanel(4, false);
    m_Placement->AddBedToPanel(6, false);
    m_Placement->BedTileDblClick(4);
    EXPECT_EQ(m_Placement->WindowCount(), 1) << "a bed without a window opens none";
    m_Placement->BedTileClick(4);
    m_Placement->BedTileClick(6);
    ASSERT_EQ(m_Placement->WindowCount(), 3);
    TTestMonitorWindow* four = TestWindow(m_Placement->Window(1));
    TTestMonitorWindow* six = TestWindow(m_Placement->Window(2));
    // Both flags are reset so that what is true afterwards can come only from the double click.
    four->ToolbarShown = six->ToolbarShown = false;  // the single clicks showed them
    m_Placement->BedTileDblClick(4);
    EXPECT_EQ(four->DblClicks, 1);
    EXPECT_TRUE(four->ToolbarShown);
    EXPECT_EQ(six->DblClicks, 0);
    EXPECT_FALSE(six->ToolbarShown);
    // A window number past the windows names none.
    ViewState(*m_Docs[6]).SetWindowSlot(7);
    m_Placement->BedTileDblClick(6);
    EXPECT_EQ(six->DblClicks, 0);
}

TEST_F(Placement, LayoutMonitorWindowsMakesTheGridOnceThenPlacesIt) {
    QWidget pm4, second;
    pm4.resize(900, 200);
    second.resize(800, 600);
    // The result is the number of windows made by this call, so a repeated call that only moves
    // windows gives 0.
    EXPECT_EQ(m_Placement->LayoutMonitorWindows(&pm4, 1), 1);
    ASSERT_NE(m_Placement->Window(0), nullptr);
    EXPECT_EQ(m_Placement->Window(0)->objectName(), QStringLiteral("bed_monitor_0"));
    EXPECT_EQ(m_Placement->Window(0)->geometry(), QRect(-2, -2, 896, 196));
    EXPECT_EQ(m_Placement->WindowCount(), 1) << "window 0 is counted from the start";
    EXPECT_EQ(m_Placement->LayoutMonitorWindows(&second, 4), 4);
    EXPECT_EQ(m_Placement->WindowCount(), 5);
    // A panel of 800 by 600 has cells of 400 by 300. New windows start 2 pixels before their cell
    // and are 4 smaller, so the fourth is at 398, 298 with a size of 396 by 296.
    const QRect made[] = {{-2, -2, 396, 296}, {398, -2, 396, 296}, {-2, 298, 396, 296}, {398, 298, 396, 296}};
    for (int no = 1; no <= 4; ++no) {
        QWidget* w = m_Placement->Window(no);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), QStringLiteral("bed_monitor_%1").arg(no));
        EXPECT_EQ(w->geometry(), made[no - 1]) << no;
        EXPECT_FALSE(TestWindow(w)->Closed) << "these windows never close themselves";
    }
    // Again after a resize: the same windows, placed cell by cell in name order.
    second.resize(400, 300);
    EXPECT_EQ(m_Placement->LayoutMonitorWindows(&second, 4), 0);
    EXPECT_EQ(m_Placement->WindowCount(), 5);
    // Placing existing windows uses other margins than making them: cells of 200 by 150, no offset
    // and 2 pixels off each side. The fourth window thus gets 198 by 148 at the exact corner of
    // its cell.
    EXPECT_EQ(m_Placement->Window(4)->geometry(), QRect(200, 150, 198, 148));
    // A count without a grid.
    QWidget other;
    other.resize(300, 300);
    // Three is not a grid size, so no window is made and a warning is logged; a null panel also
    // gives 0.
    EXPECT_EQ(m_Placement->LayoutMonitorWindows(&other, 3), 0);
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("3 windows have no grid")));
    EXPECT_EQ(m_Placement->LayoutMonitorWindows(nullptr, 4), 0);
    // Page windows follow them in number.
    Open(1, 1);
    // Numbers 0 to 4 belong to the two layouts, so the first window on a page gets 5.
    EXPECT_EQ(TestWindow(m_Placement->Window(5))->Doc, m_Docs[1].get());
}

TEST_F(Placement, ABedButtonTakesTheBedOfTheLastTileClickWithItsTwin) {
    // With a count of 2, layout windows 1 and 2 pair with 3 and 4, so a window and its twin lie
    // two numbers apart.
    m_Config->MonitorCount = 2;
    m_Config->MonitorCount2 = 2;
    QWidget pm4, secondScreen, secondPage;
    // The panels differ in their object names, so the two layouts of two windows each can be told
    // apart; the layout order below fixes which numbers they get.
    secondScreen.setObjectName(QStringLiteral("PanelMonitor"));
    secondPage.setObjectName(QStringLiteral("PanelMonitorSecond"));
    for (QWidget* panel : {&pm4, &secondScreen, &secondPage}) panel->resize(400, 300);
    m_Placement->LayoutMonitorWindows(&pm4, 1);
    m_Placement->LayoutMonitorWindows(&secondScreen, 2);  // windows 1 and 2
    m_Placement->LayoutMonitorWindows(&secondPage, 2);    // their twins 3 and 4
    auto window = [&](int no) { return TestWindow(m_Placement->Window(no)); };
    // No tile clicked yet: the button does nothing.
    window(3)->Events.BedButtonClick();
    EXPECT_EQ(window(3)->Doc, nullptr);
    EXPECT_EQ(window(0)->BedButtonToggled, 0);

    m_Placement->AddBedToPanel(7, false);
    // The click does two things: it opens the bed in window 5, the first number after the layouts,
    // and it makes bed 7 the one a bed button will take.
    m_Placement->BedTileClick(7);
    ASSERT_EQ(m_Placement->WindowCount(), 6);
    TBedDocument* doc = m_Docs[7].get();
    ASSERT_EQ(window(5)->Doc, doc);
    ASSERT_TRUE(window(3)->Events.BedButtonClick) << "the layout's windows route their bed button";
    // Window 3 takes the bed, and so does window 1, two numbers below it. The page window that
    // showed the bed must release it, and every window's button is toggled once, including those
    // the bed does not touch.
    window(3)->Events.BedButtonClick();
    EXPECT_EQ(window(5)->Doc, nullptr) << "the window that showed the bed lets it go";
    EXPECT_EQ(window(5)->Released, 1);
    EXPECT_EQ(window(3)->Doc, doc);
    EXPECT_EQ(window(1)->Doc, doc) << "the twin on the second screen";
    EXPECT_EQ(window(2)->Doc, nullptr);
    for (int no = 0; no < 6; ++no) EXPECT_EQ(window(no)->BedButtonToggled, 1) << no;

    // Window 2 is within the page count: it takes the bed alone; 1 and 3 let it go.
    window(2)->Events.BedButtonClick();
    EXPECT_EQ(window(2)->Doc, doc);
    // Both holders of the bed must let it go, or it would show in three windows at once. Window 4
    // stays empty, so the pairing works from the higher number to the lower one only.
    EXPECT_EQ(window(1)->Doc, nullptr);
    EXPECT_EQ(window(3)->Doc, nullptr);
    EXPECT_EQ(window(4)->Doc, nullptr);
}

TEST_F(Placement, WithoutTheWindowClassNoWindowAndANotice) {
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
    Open(1, 2);
    // Without the class no window is made and the count stays at its initial 1. The Missing
    // callback is called for both beds, while the log line is written once.
    EXPECT_EQ(m_Placement->WindowCount(), 1);
    EXPECT_EQ(m_Missing.size(), 2u);
    EXPECT_EQ(ClientLogText().count(QStringLiteral("no form class TfrmMonitorForm is registered")), 1);
}

// ---- the main window ----

namespace {

// A bare page for the settings action. The factory in SetUp passes the parent only, so a test can
// read from it which tab page the form was put on.
class TTestConfigForm : public QWidget {
public:
    explicit TTestConfigForm(QWidget* parent) : QWidget(parent) {}
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestWindows();
        TClientFormRegistry::Register(QStringLiteral("TFrmCTGConfig"),
                                      [](QWidget*, QWidget* parent) { return new TTestConfigForm(parent); });
        m_Main = std::make_unique<TFrmClientMain>();
    }
    void TearDown() override {
        // The window is destroyed before the classes are removed, and the next test starts with a
        // new one.
        m_Main.reset();
        TClientFormRegistry::Unregister(QStringLiteral("TFrmCTGConfig"));
        TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
    }
    // Returns null when the main window has no action of that name, so a misspelt name crashes at
    // the following trigger.
    QAction* Action(const char* name) {
        return m_Main->findChild<QAction*>(QString::fromLatin1(name));
    }
    std::unique_ptr<TFrmClientMain> m_Main;
};

}  // namespace

TEST_F(MainWindow, PagesInOrderAndSidePanels) {
    // This order is also the index order behind the page strings in the show filter test; a page
    // added or moved here changes both.
    const QStringList names = {"TabSheetConfig",       "TabSheetMain",         "TabSheetSecond",
                               "TabSheetDocumentInfo", "TabSheetAnalgesia",    "TabSheetDocManage",
                               "TabSheetParamMonitor", "TabSheetParamManager", "TabSheetParamConfig"};
    ASSERT_EQ(m_Main->PageControlMain->count(), names.size());
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(m_Main->PageControlMain->widget(i)->objectName(), names[i]);
    for (const char* name : {"PanelBed", "PanelAnalgesia", "PanelParam", "RzGroupBar1", "RzGroupBarAnalgesia",
                             "RzGroupBarParam", "edtSearch", "ComboBox1", "ImageSearch", "edtSearch1",
                             "ComboBox2", "ImageSearch1", "ActionMainMenuBar1", "ActionMainMenuBar2",
                             "ActionMainMenuBar3", "PM4", "PanelMonitorForm0", "Memo1"})
        EXPECT_NE(m_Main->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(m_Main->ComboBox1->count(), 3);
    // Each box is changed once to check that the other follows, since a link in one direction
    // alone would pass half of this.
    m_Main->ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(m_Main->ComboBox2->currentIndex(), 2) << "the two criteria stay in step";
    m_Main->ComboBox2->setCurrentIndex(1);
    EXPECT_EQ(m_Main->ComboBox1->currentIndex(), 1);
    // Changing the page also changes the side panel. The window is not shown yet, so visibility is
    // asked relative to it.
    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetAnalgesia);
    EXPECT_FALSE(m_Main->PanelBed->isVisibleTo(m_Main.get()));
    EXPECT_TRUE(m_Main->PanelAnalgesia->isVisibleTo(m_Main.get()));
    m_Main->show();
    SaveClientScreenshot(*m_Main, QStringLiteral("main_window_pages"));
}

TEST_F(MainWindow, ARegisteredFormOpensOnceAndAnUnregisteredOneGivesTheNotice) {
    Action("actCTGConfig")->trigger();
    auto forms = TClientFormRegistry::OpenForms(QStringLiteral("TFrmCTGConfig"), m_Main.get());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms.front()->parentWidget(), m_Main->TabSheetConfig);
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetConfig);
    // Moving to another page first makes the second trigger prove two things: the open form is
    // reused, and its page comes to the front again.
    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetMain);
    Action("actCTGConfig")->trigger();
    EXPECT_EQ(TClientFormRegistry::OpenForms(QStringLiteral("TFrmCTGConfig"), m_Main.get()).size(), 1u);
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetConfig);

    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetMain);
    Action("actFetalAlarm")->trigger();
    EXPECT_EQ(m_Main->StatusBar->currentMessage(), QStringLiteral("此功能尚未提供：报警设置"));
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetMain) << "no page for it";
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("no form is registered for TFrmFetalAlarmConfig")))
        << "the warning names the class";
}

TEST_F(MainWindow, TheUpdateAddressCarriesNoPassword) {
    TMessageBoxRecorder boxes;
    m_Main->m_ClientConfig->host = QStringLiteral("10.0.0.5");
    m_Main->m_ClientConfig->port = 9999;
    QUrl opened;
    // The opener is replaced, so the address is caught here and nothing is opened on the computer
    // running the test.
    m_Main->SetUrlOpener([&](const QUrl& url) { opened = url; });
    Action("actSystemUpdate")->trigger();
    // The port in the address is one above the configured one: 9999 becomes 10000.
    EXPECT_EQ(opened.toString(), QStringLiteral("ftp://korvan_up@10.0.0.5:10000"));
    EXPECT_TRUE(opened.password().isEmpty());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("更新完程序完成后，关闭文件夹才能生效！"));
}

TEST_F(MainWindow, MenuEntriesFollowTheirActions) {
    QAction* sys = MenuEntry(m_Main->ActionMainMenuBar1, QStringLiteral("系统设置(&X)"));
    QAction* ctg = MenuEntry(m_Main->ActionMainMenuBar1, QStringLiteral("CTG设置(&C)"));
    ASSERT_NE(sys, nullptr);
    ASSERT_NE(ctg, nullptr);
    // Hiding the action must hide its menu entry and leave the neighbouring entry alone. The log
    // entries checked next are hidden from the start in both bars.
    Action("actSysConfig")->setVisible(false);  // as a role without it
    EXPECT_FALSE(sys->isVisible());
    EXPECT_TRUE(ctg->isVisible());
    EXPECT_FALSE(MenuEntry(m_Main->ActionMainMenuBar1, QStringLiteral("系统日志(&T)"))->isVisible());
    QAction* log = MenuEntry(m_Main->ActionMainMenuBar3, QStringLiteral("系统日志(&Z)"));
    ASSERT_NE(log, nullptr) << "the analgesia bar's log entry has its own accelerator";
    EXPECT_FALSE(log->isVisible());
    // The entries carry the menu pictures of Images/.
    EXPECT_FALSE(ctg->icon().isNull());
    QAction* exit = MenuEntry(m_Main->ActionMainMenuBar3, QStringLiteral("退出(&S)"));
    ASSERT_NE(exit, nullptr);
    EXPECT_FALSE(exit->icon().isNull());
    for (QMenu* menu : m_Main->ActionMainMenuBar1->findChildren<QMenu*>())
        if (menu->title() == QStringLiteral("系统设置(&Y)")) {
            // popup returns at once, unlike exec, so the picture can be taken and the menu hidden
            // again without user input.
            menu->popup(QPoint(0, 0));
            SaveClientScreenshot(*menu, QStringLiteral("main_menu_system"));
            menu->hide();
        }
}

namespace {

// A text field of a record dataset, the dataset made when it has none.
void PutText(TClientDataSet* ds, const char* field, const QString& value) {
    // A missing field makes the dataset anew with that field as the only one, which drops its
    // earlier fields and rows. Writing a second field to the same dataset therefore loses the
    // first, so each dataset below gets a single field.
    if (!ds->Active() || !ds->FindField(QString::fromLatin1(field))) {
        ds->Close();
        ds->FieldDefs().Clear();
        ds->FieldDefs().Add(QString::fromLatin1(field), ftString, 64);
        ds->CreateDataSet();
    }
    ds->Append();
    ds->FindField(QString::fromLatin1(field))->SetAsString(value);
    ds->Post();
}

// Main-screen windows 1-3 on the fetal base page and one of the second screen.
class BedSearch : public MainWindow {
protected:
    // Windows 0 to 3 come from the first layout and window 4 from the second. Bed 3 exists twice
    // as a live document and a stopped copy, and is also shown on the second screen, so the search
    // has doubles to tell apart.
    void SetUp() override {
        MainWindow::SetUp();
        for (int bed : {3, 5}) {
            m_Docs[bed] = std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool);
            m_Docs[bed]->SetBedNo(static_cast<std::uint8_t>(bed));
        }
        m_Stopped = std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool);
        m_Stopped->SetBedNo(3);
        PutText(m_Docs[3]->CdsPatient(), "name", QStringLiteral("王芳"));
        PutText(m_Docs[5]->CdsPatient(), "name", QStringLiteral("李娜"));
        PutText(m_Docs[5]->CdsDocument(), "hospital_bed_no", QStringLiteral("A12"));
        m_Main->PanelMonitorForm0->resize(900, 600);
        m_Main->PanelMonitorSecond->resize(900, 600);
        m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorForm0, 4);
        m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorSecond, 1);
        for (int no = 0; no <= 4; ++no) m_Windows[no] = TestWindow(m_Main->Placement()->Window(no));
        m_Windows[1]->Doc = m_Docs[3].get();
        m_Windows[2]->Doc = m_Docs[5].get();
        m_Windows[4]->Doc = m_Docs[3].get();
        // Marks window 4 as one of the second screen. It shows bed 3 like window 1, so a search
        // that did not skip it would find two hits.
        m_Windows[4]->SecondScreen = true;
        ViewState(*m_Docs[3]).SetWindowSlot(1);
        ViewState(*m_Docs[5]).SetWindowSlot(2);
        ViewState(*m_Stopped).SetWindowSlot(3);
        // The search starts from another page, so the switch to the page of the found window can
        // be seen.
        m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetAnalgesia);
    }
    void TearDown() override {
        // The documents are members of this derived class and are destroyed before the members of
        // its base. The main window, whose windows point to them, must therefore be gone by the
        // end of TearDown.
        m_Main.reset();
        MainWindow::TearDown();
    }
    // Sets the first criterion box for either side, since the second box follows it. A side other
    // than 0 uses the second text field.
    void Search(const QString& text, int criterion, int side = 0) {
        (side ? m_Main->edtSearch1 : m_Main->edtSearch)->setText(text);
        m_Main->ComboBox1->setCurrentIndex(criterion);
        m_Main->SearchBed(side);
    }
    std::vector<int> Marked() const {
        std::vector<int> marked;
        for (int no = 0; no <= 4; ++no)
            if (m_Windows[no]->Marked) marked.push_back(no);
        return marked;
    }
    // The picture is checked by the file name kept in a property, not by its pixels.
    QString Picture(int side = 0) const {
        return (side ? m_Main->ImageSearch1 : m_Main->ImageSearch)->property("Picture").toString();
    }

    // Collects message boxes for the whole test, so checks compare with the count taken before a
    // search.
    TMessageBoxRecorder m_Boxes;
    TMemPool m_Pool;
    std::map<int, std::unique_ptr<TBedDocument>> m_Docs;
    std::unique_ptr<TBedDocument> m_Stopped;
    TTestMonitorWindow* m_Windows[5] = {};
};

}  // namespace

TEST_F(BedSearch, EachCriterionFindsItsWindowOnTheMainScreenOnly) {
    const struct {
        const char* Text;
        int Criterion;
        int Window;  // 0: none found
        const char* Box;
    } cases[] = {
        {"3", 0, 1, nullptr},
        {" 5 ", 0, 2, nullptr},
        {"李娜", 1, 2, nullptr},
        {"A12", 2, 2, nullptr},
        {"王", 1, 0, "未搜索到该名字病人信息窗口!"},
        {"a12", 2, 0, "未搜索到该床位号信息窗口!"},
        {"9", 0, 0, "未搜索到该编号子机窗口!"},
    };
    // The rows fix the rules: the bed number is trimmed, the name must match as a whole and the
    // hospital bed is case-sensitive. Their order counts too: the failed searches follow a hit, so
    // finding no marked window shows that a search clears the old mark first.
    for (const auto& c : cases) {
        const size_t boxes = m_Boxes.Boxes().size();
        m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetAnalgesia);
        Search(QString::fromUtf8(c.Text), c.Criterion);
        if (c.Window) {
            EXPECT_EQ(Marked(), std::vector<int>{c.Window}) << c.Text;
            EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetMain) << c.Text;
            EXPECT_EQ(m_Main->Placement()->SelectedWindow(), c.Window) << c.Text;
            EXPECT_EQ(m_Boxes.Boxes().size(), boxes) << c.Text;
        } else {
            EXPECT_TRUE(Marked().empty()) << c.Text;
            ASSERT_EQ(m_Boxes.Boxes().size(), boxes + 1) << c.Text;
            EXPECT_EQ(m_Boxes.Boxes().back().Text, QString::fromUtf8(c.Box));
        }
        EXPECT_EQ(m_Main->SearchPictureTag(0), 0) << c.Text << ": one hit or none does not browse";
        EXPECT_FALSE(m_Windows[4]->Marked) << "a second-screen window is never found";
    }
    // A hit is set up again because the last row found nothing; the blank text must then leave
    // this mark and the box count as they are.
    Search(QStringLiteral("3"), 0);
    const size_t boxes = m_Boxes.Boxes().size();
    m_Main->edtSearch->setText(QStringLiteral("   "));
    m_Main->SearchBed(0);
    EXPECT_EQ(Marked(), std::vector<int>{1}) << "a blank text does nothing";
    EXPECT_EQ(m_Boxes.Boxes().size(), boxes);
}

TEST_F(BedSearch, TwoHitsAreBrowsedWithTheNextPicture) {
    // Window 1 has the live bed 3 and window 3 the stopped copy, so one search gives two hits.
    m_Windows[3]->Stopped = m_Stopped.get();  // a stopped copy of bed 3
    Search(QStringLiteral("3"), 0);
    EXPECT_EQ(Marked(), std::vector<int>{1});
    EXPECT_EQ(Picture(), QStringLiteral("next.png"));
    EXPECT_EQ(m_Main->SearchPictureTag(0), 1);
    // While the tag is 1, a call goes to the next hit and does not search again. The last hit puts
    // the tag back to 0 and restores the search picture.
    m_Main->SearchBed(0);
    EXPECT_EQ(Marked(), std::vector<int>{3});
    EXPECT_EQ(m_Main->Placement()->SelectedWindow(), 3);
    EXPECT_EQ(Picture(), QStringLiteral("search.png"));
    EXPECT_EQ(m_Main->SearchPictureTag(0), 0);
    m_Main->SearchBed(0);
    EXPECT_EQ(Marked(), std::vector<int>{1}) << "a further click searches anew";
    EXPECT_EQ(m_Main->SearchPictureTag(0), 1);
    // Leaving the picture ends the browsing.
    m_Main->SearchPictureLeft(0);
    EXPECT_EQ(m_Main->SearchPictureTag(0), 0);
    EXPECT_EQ(Picture(), QStringLiteral("search.png"));
    m_Main->SearchBed(0);
    EXPECT_EQ(Marked(), std::vector<int>{1}) << "a new search, not the next hit";
}

TEST_F(BedSearch, ABedWithATileOnlyHasItsTileMarked) {
    TClientFormRegistry::Register(QStringLiteral("TBedPanel"),
                                  [](QWidget*, QWidget* parent) { return new QWidget(parent); });
    // The tile needs a group to go into; the bar of a new main window gets one here.
    m_Main->RzGroupBar1->AddGroup(QStringLiteral("默认"));
    for (int bed : {6, 7}) m_Main->Placement()->AddBedToPanel(bed, false);
    // Bed 6 is marked beforehand to show that a search clears other tiles. The tile of bed 7 is
    // marked, but with no window for it the message still appears.
    m_Main->Placement()->HighlightTile(6, true);
    Search(QStringLiteral("7"), 0);
    EXPECT_TRUE(m_Main->Placement()->TileView(7)->property("Highlighted").toBool());
    EXPECT_FALSE(m_Main->Placement()->TileView(6)->property("Highlighted").toBool()) << "every other tile unmarked";
    ASSERT_FALSE(m_Boxes.Boxes().empty());
    EXPECT_EQ(m_Boxes.Boxes().back().Text, QStringLiteral("未搜索到该编号子机窗口!"));
    TClientFormRegistry::Unregister(QStringLiteral("TBedPanel"));
}

TEST_F(MainWindow, AChangeSetNotSentIsAFailure) {
    TMemPool pool;
    TBedDocument doc(nullptr, nullptr, &pool);
    doc.SetBedNo(2);
    EXPECT_FALSE(m_Main->ReopenDocInfo(&doc)) << "no patient-document form registered";
    TClientDataSet table;
    table.FieldDefs().Add(QStringLiteral("doc_id"), ftString, 20);
    table.CreateDataSet();
    // An empty change set counts as success, because nothing could be lost. Once a row is added,
    // the result must be false, so a caller does not take the row for saved.
    EXPECT_TRUE(m_Main->SaveDocumentTable(11, &table)) << "nothing to send";
    table.Append();
    table.FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("5"));
    table.Post();
    // The link has no server.
    EXPECT_FALSE(m_Main->SaveDocumentTable(11, &table));
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("table 11: the change set was not sent")));
}

TEST_F(MainWindow, ExitAsksForUnfiledRecordsAndListsAStoppedCopy) {
    TMemPool pool;
    TBedDocument stopped(nullptr, nullptr, &pool);
    stopped.SetPId(QStringLiteral("1000"));
    // PM4 is the parent and frees this window; SetBaseWindowZero enters it as number 0, where the
    // search for unfiled records then finds its stopped copy.
    auto* window = new TTestMonitorWindow(m_Main->PM4);
    window->Stopped = &stopped;
    m_Main->Placement()->SetBaseWindowZero(window);
    int listsShown = 0;
    // The factory counts its calls, which shows whether the list of unfiled records was opened.
    TClientFormRegistry::Register(QStringLiteral("TFrmExitFindNoDoc"), [&](QWidget*, QWidget*) {
        ++listsShown;
        return new QWidget;
    });
    m_Main->show();
    {
        // The recorder answers each box with the button given to it for as long as it lives, so
        // each answer gets a block of its own.
        TMessageBoxRecorder cancel(QMessageBox::Cancel);
        m_Main->actCloseExecute();
        ASSERT_EQ(cancel.Boxes().size(), 1u);
        EXPECT_EQ(cancel.Boxes()[0].Text, QStringLiteral("还有未建档的监护窗口，确定立刻退出程序吗？"));
        EXPECT_EQ(cancel.Boxes()[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    EXPECT_TRUE(m_Main->isVisible()) << "Cancel keeps the program";
    ASSERT_EQ(m_Main->UnfiledDocuments().size(), 1u) << "a stopped copy is listed although it no longer records";
    EXPECT_EQ(m_Main->UnfiledDocuments()[0], &stopped);
    {
        // No opens the list once and still closes the window; Cancel before it opened no list and
        // closed nothing.
        TMessageBoxRecorder no(QMessageBox::No);
        m_Main->actCloseExecute();
    }
    EXPECT_EQ(listsShown, 1);
    EXPECT_FALSE(m_Main->isVisible()) << "the window closed and the link with it";
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("the client ends")));
    // The factory holds a reference to the local counter, so it must not stay registered after
    // this test.
    TClientFormRegistry::Unregister(QStringLiteral("TFrmExitFindNoDoc"));
}

TEST_F(MainWindow, TheBottomPanelShowsForItsTimeAfterEachClick) {
    m_Main->show();
    // Calls the timer's handler directly to reach the hidden state without waiting.
    m_Main->TimerDisplayBottomMonitorTimer();
    EXPECT_TRUE(m_Main->PM4->isHidden());
    m_Main->TimerDisplayBottomMonitor->setInterval(300);
    m_Main->PM4Click();
    EXPECT_TRUE(!m_Main->PM4->isHidden());
    EXPECT_TRUE(m_Main->TimerDisplayBottomMonitor->isActive());
    m_Main->PM4Click();
    EXPECT_TRUE(m_Main->TimerDisplayBottomMonitor->isActive()) << "a second click restarts the time";
    // Ten seconds is the limit for a slow computer, not the expected time; the interval was cut to
    // 300 milliseconds. After hiding the panel the timer must stand still until the next click.
    EXPECT_TRUE(PumpUntil([&] { return !!m_Main->PM4->isHidden(); }, 10000));
    EXPECT_FALSE(m_Main->TimerDisplayBottomMonitor->isActive());
}

TEST_F(MainWindow, AboutShowsTheAboutDialogModallyAndFreesIt) {
    RegisterShellForms();
    QPointer<TTFrmAboutDialog> shown;
    bool modal = false;
    QTimer poll;
    poll.setInterval(10);
    // The modal dialog keeps the trigger call below from returning, so a timer running in the
    // dialog's own event loop has to find it, check it and press its button.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* about = qobject_cast<TTFrmAboutDialog*>(w); about && about->isVisible() && !shown) {
                shown = about;
                modal = QApplication::activeModalWidget() == about;
                SaveClientScreenshot(*about, QStringLiteral("about_dialog"));
                about->Button1->click();
            }
    });
    poll.start();
    Action("actAbout")->trigger();
    poll.stop();
    EXPECT_TRUE(modal) << "shown modally";
    // The pointer was set while the dialog was open, as the modal check proves, so null here means
    // that the dialog was deleted.
    EXPECT_FALSE(shown) << "freed once closed";
    EXPECT_TRUE(m_Main->StatusBar->currentMessage().isEmpty()) << m_Main->StatusBar->currentMessage().toStdString();
    TClientFormRegistry::Unregister(QStringLiteral("TTFrmAboutDialog"));
}

TEST_F(MainWindow, TheLogViewShowsTheLinesOfEveryThreadWhileItIsOn) {
    m_Main->show();
    Action("actDisplayLog")->trigger();
    EXPECT_TRUE(m_Main->Memo1->isVisibleTo(m_Main.get()));
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetConfig);
    EXPECT_TRUE(m_Main->PageControlMain->isTabVisible(m_Main->PageControlMain->indexOf(m_Main->TabSheetConfig)));
    // The line is written on another thread and joined before the second one, so the order is
    // fixed: once the second line shows, the first must be there as well.
    std::thread([] { KV_LOG_INFO("MainWindowTest", "a line for the log view"); }).join();
    KV_LOG_WARN("MainWindowTest", "a second line for the log view");
    EXPECT_TRUE(PumpUntil(
        [&] { return m_Main->Memo1->toPlainText().contains(QStringLiteral("second line for the log view")); },
        10000));
    EXPECT_TRUE(m_Main->Memo1->toPlainText().contains(QStringLiteral("INFO:MainWindowTest a line for the log view")));
    SaveClientScreenshot(*m_Main, QStringLiteral("main_window_log_view"));
    Action("actDisplayLog")->trigger();
    EXPECT_FALSE(m_Main->Memo1->isVisibleTo(m_Main.get()));
    KV_LOG_INFO("MainWindowTest", "a line after the log view");
    // Delivers what may still be queued; otherwise the missing line might just not have arrived
    // yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(m_Main->Memo1->toPlainText().contains(QStringLiteral("after the log view")));
}

TEST_F(MainWindow, TheShowFiltersLeaveThePagesOfTheKindsShown) {
    // The pointer is taken once and used after the main window has been replaced, so the test
    // relies on the configuration outliving the window. The old values are saved because later
    // tests would see the changed ones.
    TClientConfig* config = m_Main->m_ClientConfig;
    const bool saved[3] = {config->ShowBed, config->ShowAnalgesia, config->ShowParameter};
    // Pages in order: settings, fetal, second screen, record, analgesia,
    // archive, multi-parameter, its records, its settings; 0 = hidden and disabled.
    const struct {
        bool Bed, Analgesia, Parameter;
        const char* Pages;
        const char* Shown;  // the page shown first
        const char* Side;   // the side panel shown
    } cases[] = {
        {false, false, true, "101100111", "TabSheetParamMonitor", "PanelParam"},
        {false, true, false, "101111000", "TabSheetAnalgesia", "PanelAnalgesia"},
        {true, false, true, "111101111", "TabSheetMain", "PanelBed"},
        {true, true, true, "111111111", "TabSheetMain", "PanelBed"},
    };
    for (const auto& c : cases) {
        // Each row starts with a new window, since the filters hide and disable pages and the row
        // before would leave its marks.
        m_Main = std::make_unique<TFrmClientMain>();
        config->ShowBed = c.Bed;
        config->ShowAnalgesia = c.Analgesia;
        config->ShowParameter = c.Parameter;
        m_Main->ApplyShowFilters();
        QTabWidget* pages = m_Main->PageControlMain;
        for (int i = 0; i < pages->count(); ++i) {
            // The position in the string is the page index. In the first row only the parameter
            // kind is on, so the fetal page at 1 and the pages at 4 and 5 are off. A page that is
            // kept is checked for being enabled, not for a visible tab.
            const bool kept = c.Pages[i] == '1';
            EXPECT_EQ(pages->widget(i)->isEnabled(), kept) << c.Pages << " page " << i;
            if (!kept) EXPECT_FALSE(pages->isTabVisible(i)) << c.Pages << " page " << i;
        }
        EXPECT_EQ(pages->currentWidget()->objectName(), QString::fromLatin1(c.Shown)) << c.Pages;
        for (QWidget* side : {m_Main->PanelBed, m_Main->PanelAnalgesia, m_Main->PanelParam})
            EXPECT_EQ(side->isVisibleTo(m_Main.get()), side->objectName() == QLatin1String(c.Side))
                << c.Pages << " " << side->objectName().toStdString();
    }
    config->ShowBed = saved[0];
    config->ShowAnalgesia = saved[1];
    config->ShowParameter = saved[2];
}

TEST_F(MainWindow, ShowingAMonitoringPageFitsTheChartsOfItsWindows) {
    m_Main->PanelMonitorForm0->resize(900, 600);
    m_Main->PanelAnalgesiaForm0->resize(900, 600);
    // PM4 is laid out first so that its window gets number 0 and the pages' windows get 1 to 3.
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PM4, 1);
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorForm0, 2);     // windows 1, 2
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelAnalgesiaForm0, 1);  // window 3
    auto layouts = [&] {
        std::vector<int> counts;
        for (int no = 0; no <= 3; ++no) counts.push_back(TestWindow(m_Main->Placement()->Window(no))->ChartLayouts);
        return counts;
    };
    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetAnalgesia);
    // The counts add up over the test. Showing the analgesia page lays out window 3, then the
    // fetal page adds one for windows 1 and 2 and leaves window 3 as it was.
    EXPECT_EQ(layouts(), (std::vector<int>{0, 0, 0, 1}));
    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetMain);
    EXPECT_EQ(layouts(), (std::vector<int>{0, 1, 1, 1})) << "PM4's window is not on the page's panel";
    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetParamMonitor);
    // This page has no monitoring windows, so showing it changes no count.
    EXPECT_EQ(layouts(), (std::vector<int>{0, 1, 1, 1}));
}

TEST_F(MainWindow, AClosedWindowIsFreedByItsReleaseMessage) {
    m_Main->PanelMonitorForm0->resize(900, 600);
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PM4, 1);
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorForm0, 1);
    QPointer<QWidget> window = m_Main->Placement()->Window(1);
    // The window is closed through the placement by its number; the main window's message handling
    // is what frees it afterwards.
    m_Main->Placement()->MonitorFormClosed(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window) << "parked until the message";
    // The last argument says which kind of parked widget to free. The message is posted, so it
    // takes effect once events are pumped.
    ASSERT_TRUE(PostMessage(m_Main.get(), WM_MONITOR_RELEASE, 0, RELEASE_MONITOR_WINDOW));
    EXPECT_TRUE(PumpUntil([&] { return !window; }, 10000));
}

TEST_F(MainWindow, ExitAsksForARecordingUnfiledRecordOnly) {
    TMemPool pool;
    m_Main->PanelMonitorForm0->resize(900, 600);
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PanelMonitorForm0, 4);
    // Window 1 records unfiled, 2 is unfiled but not recording, 3 records a filed record.
    const struct {
        const char* PId;
        bool Recording;
    } records[] = {{"1000", true}, {"1000", false}, {"2001", true}};
    std::vector<std::unique_ptr<TBedDocument>> docs;
    for (int no = 1; no <= 3; ++no) {
        docs.push_back(std::make_unique<TBedDocument>(nullptr, nullptr, &pool));
        TBedDocument* doc = docs.back().get();
        doc->SetBedNo(static_cast<std::uint8_t>(no));
        if (records[no - 1].Recording) ASSERT_TRUE(doc->StartRecord());
        doc->SetPId(QString::fromLatin1(records[no - 1].PId));  // the start made a new record
        TestWindow(m_Main->Placement()->Window(no))->Doc = doc;
    }
    m_Main->show();
    {
        TMessageBoxRecorder cancel(QMessageBox::Cancel);
        m_Main->actCloseExecute();
        ASSERT_EQ(cancel.Boxes().size(), 1u);
        EXPECT_EQ(cancel.Boxes()[0].Text, QStringLiteral("还有未建档的监护窗口，确定立刻退出程序吗？"));
    }
    EXPECT_TRUE(m_Main->isVisible()) << "Cancel keeps the program";
    EXPECT_EQ(m_Main->UnfiledDocuments(), std::vector<TBedDocument*>{docs[0].get()});
    {
        // Yes closes at once after a single question, where No would open the list first.
        TMessageBoxRecorder yes(QMessageBox::Yes);
        m_Main->actCloseExecute();
        EXPECT_EQ(yes.Boxes().size(), 1u);
    }
    EXPECT_FALSE(m_Main->isVisible()) << "Yes ends the program without the list";
    // The documents are local and go before the main window does, so its windows must drop their
    // pointers now.
    for (int no = 1; no <= 3; ++no) TestWindow(m_Main->Placement()->Window(no))->Doc = nullptr;
}
