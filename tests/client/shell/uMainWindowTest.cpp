#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <map>
#include <memory>

#include "uActionList.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientFormRegistry.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uGroupBar.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorPlacement.h"

namespace {

// A monitoring window as the placement sees it.
class TTestMonitorWindow : public QWidget, public IMonitorWindow, public IPlacedWindow {
public:
    explicit TTestMonitorWindow(QWidget* parent) : QWidget(parent) {}
    int No = -1;
    TBedDocument* Doc = nullptr;
    TBedDocument* Stopped = nullptr;
    bool SecondScreen = false;
    bool Marked = false;
    std::function<void()> Closed;

    int MonitorNo() const override { return No; }
    TBedDocument* Document() const override { return Doc; }
    TBedDocument* StoppedDocument() const override { return Stopped; }
    bool IsSecondScreen() const override { return SecondScreen; }
    bool IsShownNow() const override { return isVisible(); }
    void PostWindowMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    void MonitorBed(TBedDocument* doc) override { Doc = doc; }
    void ShowMonitorStopped() override {}
    void UnbindBed() override { Doc = nullptr; }
    void RefreshStatePictures() override {}
    void ReceiveUnitStatus(const MemNode*, int) override {}
    void ReloadDocumentDatasets() override {}
    void ShowNewestPoint(bool) override {}
    void AddTocoZeroEvent() override {}
    void BedCommandIgnored() override {}
    void StartAnalgesiaLoopTimers() override {}
    void StopAnalgesiaLoopTimers() override {}
    void ReceiveDatasetReply(const MemNode*) override {}
    void CloseWithoutQuestion() override {}
    void SetMonitorNo(int no) override { No = no; }
    void Highlight() override { Marked = true; }
    void Unhighlight() override { Marked = false; }
    void SetClosedCallback(std::function<void()> closed) override { Closed = std::move(closed); }
};

TTestMonitorWindow* TestWindow(QWidget* w) {
    return dynamic_cast<TTestMonitorWindow*>(w);
}

void RegisterTestWindows() {
    TClientFormRegistry::Register(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass),
                                  [](QWidget*, QWidget* parent) { return new TTestMonitorWindow(parent); });
}

// The placement on pages and bars of its own, with documents of the test.
class Placement : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestWindows();
        m_Config = std::make_unique<TClientConfig>(m_Dir.filePath("ClientConfig.ini"));
        m_Config->MonitorCount = 9;
        m_Config->BedPnlPosType = 0;
        m_Pages.resize(900, 640);
        for (int kind = 0; kind < 2; ++kind) {
            m_Base[kind] = new QWidget(&m_Pages);
            m_Panel[kind] = new QWidget(m_Base[kind]);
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
        setup.Release = [](QWidget* parked) { parked->deleteLater(); };
        setup.Document = [this](int bed) -> TBedDocument* {
            auto& doc = m_Docs[bed];
            if (!doc) {
                doc = std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool);
                doc->SetBedNo(static_cast<std::uint8_t>(bed));
            }
            return doc.get();
        };
        m_Placement = std::make_unique<TMonitorPlacement>(std::move(setup));
    }
    void TearDown() override { TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass)); }
    void Open(int from, int to) {
        for (int bed = from; bed <= to; ++bed) m_Placement->AddMonitorForm(bed, false);
    }
    QString Tab(int index) const { return m_Pages.tabText(index); }

    QTemporaryDir m_Dir;
    TMemPool m_Pool;
    QTabWidget m_Pages;
    QWidget m_Side;
    QWidget* m_Base[2];
    QWidget* m_Panel[2];
    TGroupBar* m_Bar[2];
    std::unique_ptr<TClientConfig> m_Config;
    std::map<int, std::unique_ptr<TBedDocument>> m_Docs;
    std::vector<QString> m_Missing;
    std::unique_ptr<TMonitorPlacement> m_Placement;
};

}  // namespace

TEST(ChooseGrid, CellsByWindowsPerPageAndWanted) {
    const struct {
        int n, a, want;
    } cases[] = {{9, 0, 1}, {9, 1, 1}, {2, 2, 2},   {4, 2, 2},   {4, 3, 4},   {6, 2, 2},   {6, 4, 4},
                 {6, 5, 6}, {9, 2, 2}, {9, 4, 4},   {9, 6, 6},   {9, 7, 9},   {9, 9, 9},   {16, 9, 9},
                 {16, 10, 12}, {16, 12, 12}, {16, 13, 16}, {5, 2, 2}, {5, 5, 6}, {5, 8, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(TMonitorPlacement::ChooseGrid(c.n, c.a), c.want) << c.n << " per page, " << c.a << " wanted";
}

TEST_F(Placement, GridsGrowAndTheTenthWindowOpensASecondPage) {
    const int grids[] = {1, 2, 4, 4, 6, 6, 9, 9, 9};
    for (int bed = 1; bed <= 9; ++bed) {
        Open(bed, bed);
        EXPECT_EQ(m_Placement->PageGrid(m_Panel[0]), grids[bed - 1]) << bed << " windows";
    }
    // Nine cells: three columns of 300, three rows of 200.
    EXPECT_EQ(m_Placement->Window(5)->geometry(), QRect(300 - 4, 200, 296, 196));
    EXPECT_EQ(Tab(0), QStringLiteral("胎儿监护区"));
    Open(10, 10);
    ASSERT_EQ(m_Pages.count(), 3);
    EXPECT_EQ(Tab(0), QStringLiteral("胎儿监护区1"));
    EXPECT_EQ(Tab(1), QStringLiteral("胎儿监护区2")) << "after the kind's own pages";
    EXPECT_EQ(m_Placement->PageOfWindow(10), m_Pages.widget(1));
    EXPECT_EQ(m_Docs[10]->WindowSlot(), 10);
    Open(10, 10);
    EXPECT_EQ(m_Placement->WindowCount(), 11) << "a bed shown already gets no second window";
}

TEST_F(Placement, SixteenPerPageWithTenToTwelveWindowsIsThreeColumnsFourRows) {
    m_Config->MonitorCount = 16;
    for (int n = 10; n <= 12; ++n) {
        Open(n == 10 ? 1 : n, n);
        EXPECT_EQ(m_Placement->PageGrid(m_Panel[0]), 12);
        EXPECT_EQ(m_Placement->Window(n)->geometry(), QRect(((n - 1) % 3) * 300 - 4, ((n - 1) / 3) * 150, 296, 146));
    }
}

TEST_F(Placement, ClosingAWindowMovesTheLastIntoItsPlace) {
    Open(1, 5);
    QWidget* fifth = m_Placement->Window(5);
    QWidget* third = m_Placement->Window(3);
    TestWindow(third)->Closed();
    EXPECT_EQ(m_Placement->Window(3), fifth);
    EXPECT_EQ(TestWindow(fifth)->No, 3);
    EXPECT_EQ(m_Docs[5]->WindowSlot(), 3);
    EXPECT_EQ(m_Placement->Window(5), nullptr);
    EXPECT_EQ(m_Placement->WindowCount(), 5);
    EXPECT_EQ(m_Placement->PageWindowCount(m_Panel[0]), 4);
    EXPECT_EQ(m_Placement->Window(1)->geometry(), QRect(-4, 0, 446, 296)) << "four cells again";
}

TEST_F(Placement, AnEmptiedPageGoesAndLaterPagesStillTakeWindows) {
    m_Config->MonitorCount = 2;
    Open(1, 6);  // pages 1, 2, 3 with two windows each
    ASSERT_EQ(m_Pages.count(), 4);
    EXPECT_EQ(Tab(2), QStringLiteral("胎儿监护区3"));
    // Page 3's windows move into page 2's places; page 3 goes.
    QWidget* pageTwo = m_Placement->PageOfWindow(3);
    TestWindow(m_Placement->Window(3))->Closed();
    TestWindow(m_Placement->Window(4))->Closed();
    EXPECT_EQ(m_Placement->PageOfWindow(3), pageTwo);
    EXPECT_EQ(m_Pages.count(), 3);
    // Close page 2's windows: the base page loses its number.
    TestWindow(m_Placement->Window(3))->Closed();
    TestWindow(m_Placement->Window(3))->Closed();
    EXPECT_EQ(m_Pages.count(), 2);
    EXPECT_EQ(Tab(0), QStringLiteral("胎儿监护区"));
    EXPECT_EQ(m_Placement->WindowCount(), 3);
    // New pages get panel names never used before and take windows.
    Open(7, 10);
    ASSERT_EQ(m_Placement->PagePanels(0).size(), 3u);
    EXPECT_EQ(m_Placement->PagePanels(0)[2]->objectName(), QStringLiteral("PanelMonitorForm4"));
    EXPECT_EQ(m_Placement->WindowCount(), 7);
}

TEST_F(Placement, AMiddlePageRemovedLeavesLaterPagesFound) {
    m_Config->MonitorCount = 1;
    Open(1, 3);  // base, page 2, page 3
    QWidget* lastPanel = m_Placement->PagePanels(0)[2];
    // Window 2 on page 2 closes: window 3 (the last page's) moves in, page 3 goes.
    TestWindow(m_Placement->Window(2))->Closed();
    EXPECT_EQ(m_Placement->PagePanels(0).size(), 2u);
    Q_UNUSED(lastPanel);
    Open(4, 4);
    EXPECT_EQ(m_Placement->WindowCount(), 4);
    EXPECT_NE(m_Placement->PageOfWindow(3), nullptr);
}

TEST_F(Placement, TilesTakeTheirGroupAndItemHeights) {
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
    EXPECT_EQ(group->ItemHeight, 120 / 6 + 60 + 1);
    EXPECT_EQ(m_Placement->BedTileKind(3), 0);
    m_Placement->RemoveBedFromPanel(3);
    EXPECT_EQ(m_Placement->BedTileKind(3), -1);
    EXPECT_EQ(group->Tag, 2);
    EXPECT_FALSE(m_Docs[3]->OnLine());
}

TEST_F(Placement, TileClickOpensThenSelectsTheWindow) {
    m_Placement->AddBedToPanel(4, false);
    m_Docs[4]->SetDocWritePos(0);
    m_Placement->BedTileClick(4);
    ASSERT_EQ(m_Placement->WindowCount(), 2);
    EXPECT_TRUE(TestWindow(m_Placement->Window(1))->Marked);
    EXPECT_EQ(m_Placement->SelectedWindow(), 1);
    m_Placement->BedTileClick(4);
    EXPECT_EQ(m_Placement->WindowCount(), 2) << "the second click selects the same window";
    EXPECT_EQ(m_Placement->SelectedWindow(), 1);
}

TEST_F(Placement, WithoutTheWindowClassNoWindowAndANotice) {
    TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
    Open(1, 2);
    EXPECT_EQ(m_Placement->WindowCount(), 1);
    EXPECT_EQ(m_Missing.size(), 2u);
    EXPECT_EQ(ClientLogText().count(QStringLiteral("no form class TfrmMonitorForm is registered")), 1);
}

// ---- the main window ----

namespace {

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
        m_Main.reset();
        TClientFormRegistry::Unregister(QStringLiteral("TFrmCTGConfig"));
        TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
    }
    QAction* Action(const char* name) {
        return m_Main->findChild<QAction*>(QString::fromLatin1(name));
    }
    std::unique_ptr<TFrmClientMain> m_Main;
};

QAction* MenuEntry(QMenuBar* bar, const QString& text) {
    for (QMenu* menu : bar->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
    return nullptr;
}

}  // namespace

TEST_F(MainWindow, PagesInOrderAndSidePanels) {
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
    m_Main->ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(m_Main->ComboBox2->currentIndex(), 2) << "the two criteria stay in step";
    m_Main->ComboBox2->setCurrentIndex(1);
    EXPECT_EQ(m_Main->ComboBox1->currentIndex(), 1);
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
    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetMain);
    Action("actCTGConfig")->trigger();
    EXPECT_EQ(TClientFormRegistry::OpenForms(QStringLiteral("TFrmCTGConfig"), m_Main.get()).size(), 1u);
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetConfig);

    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetMain);
    Action("actFetalAlarm")->trigger();
    EXPECT_EQ(m_Main->StatusBar->currentMessage(), QStringLiteral("此功能尚未提供：报警设置"));
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetMain) << "no page for it";
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("no form is registered for 报警设置")));
}

TEST_F(MainWindow, TheUpdateAddressCarriesNoPassword) {
    TMessageBoxRecorder boxes;
    m_Main->m_ClientConfig->host = QStringLiteral("10.0.0.5");
    m_Main->m_ClientConfig->port = 9999;
    QUrl opened;
    m_Main->SetUrlOpener([&](const QUrl& url) { opened = url; });
    Action("actSystemUpdate")->trigger();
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
    Action("actSysConfig")->setVisible(false);  // as a role without it
    EXPECT_FALSE(sys->isVisible());
    EXPECT_TRUE(ctg->isVisible());
    EXPECT_FALSE(MenuEntry(m_Main->ActionMainMenuBar1, QStringLiteral("系统日志(&T)"))->isVisible());
}

TEST_F(MainWindow, BedSearchMarksTheWindowOrTheTile) {
    TMessageBoxRecorder boxes;
    TMemPool pool;
    TBedDocument three(nullptr, nullptr, &pool), seven(nullptr, nullptr, &pool);
    three.SetBedNo(3);
    seven.SetBedNo(7);
    // Windows of the main window, as the placement makes them.
    auto* one = new TTestMonitorWindow(m_Main->PanelMonitorForm0);
    auto* two = new TTestMonitorWindow(m_Main->PanelMonitorForm0);
    one->Doc = &three;
    two->Stopped = &three;
    two->Doc = &three;
    auto* second = new TTestMonitorWindow(m_Main->PanelMonitorSecond);
    second->Doc = &three;
    second->SecondScreen = true;
    m_Main->Placement()->SetBaseWindowZero(second);
    Q_UNUSED(one);
    Q_UNUSED(two);
    m_Main->edtSearch->setText(QStringLiteral(" 7 "));
    m_Main->SearchBed(0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("未搜索到该编号子机窗口!"));
    m_Main->edtSearch->setText(QStringLiteral("3"));
    m_Main->SearchBed(0);
    EXPECT_FALSE(second->Marked) << "a second-screen window is never found";
}

TEST_F(MainWindow, ExitAsksForUnfiledRecordsAndListsAStoppedCopy) {
    TMemPool pool;
    TBedDocument stopped(nullptr, nullptr, &pool);
    stopped.SetPId(QStringLiteral("1000"));
    auto* window = new TTestMonitorWindow(m_Main->PM4);
    window->Stopped = &stopped;
    m_Main->Placement()->SetBaseWindowZero(window);
    int listsShown = 0;
    TClientFormRegistry::Register(QStringLiteral("TFrmExitFindNoDoc"), [&](QWidget*, QWidget*) {
        ++listsShown;
        return new QWidget;
    });
    m_Main->show();
    {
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
        TMessageBoxRecorder no(QMessageBox::No);
        m_Main->actCloseExecute();
    }
    EXPECT_EQ(listsShown, 1);
    EXPECT_FALSE(m_Main->isVisible()) << "the window closed and the link with it";
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("the client ends")));
    TClientFormRegistry::Unregister(QStringLiteral("TFrmExitFindNoDoc"));
}

TEST_F(MainWindow, TheBottomPanelShowsForItsTimeAfterEachClick) {
    m_Main->show();
    m_Main->TimerDisplayBottomMonitorTimer();
    EXPECT_TRUE(m_Main->PM4->isHidden());
    m_Main->TimerDisplayBottomMonitor->setInterval(300);
    m_Main->PM4Click();
    EXPECT_TRUE(!m_Main->PM4->isHidden());
    EXPECT_TRUE(m_Main->TimerDisplayBottomMonitor->isActive());
    m_Main->PM4Click();
    EXPECT_TRUE(m_Main->TimerDisplayBottomMonitor->isActive()) << "a second click restarts the time";
    EXPECT_TRUE(PumpUntil([&] { return !!m_Main->PM4->isHidden(); }, 10000));
    EXPECT_FALSE(m_Main->TimerDisplayBottomMonitor->isActive());
}
