// The main window on a computer with two monitors (offscreen screens of the
// test program): the second-screen form, reached through the form registry.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <memory>

#include "uClientConfig.h"
#include "uClientFormRegistry.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMainWindowTestViews.h"

namespace {

// The second-screen form as the main window sees it: a window with PanelMonitor.
QWidget* MakeTestSecondScreen(QWidget* owner) {
    auto* form = new QWidget(owner, Qt::Window | Qt::FramelessWindowHint);
    auto* panel = new QWidget(form);
    panel->setObjectName(QStringLiteral("PanelMonitor"));
    panel->setGeometry(5, 25, 1000, 800);
    return form;
}

class SecondScreen : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestWindows();
        m_Main = std::make_unique<TFrmClientMain>();
        // With four windows in the second-screen grid and window 0 on PM4, the count checked later
        // is five.
        m_Main->m_ClientConfig->MonitorCount2 = 4;
    }
    void TearDown() override {
        // The main window goes first, while the form classes it may have opened are still
        // registered.
        m_Main.reset();
        TClientFormRegistry::Unregister(QStringLiteral("TFrmClientSecond"));
        TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass));
    }
    std::unique_ptr<TFrmClientMain> m_Main;
};

}  // namespace

TEST_F(SecondScreen, TheFormFillsTheSecondMonitorAndHoldsItsGrid) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    TClientFormRegistry::Register(QStringLiteral("TFrmClientSecond"),
                                  [](QWidget* owner, QWidget*) { return MakeTestSecondScreen(owner); });
    // The first window laid out takes number 0, so PM4 comes first and the second screen's windows
    // get numbers 1 to 4.
    m_Main->Placement()->LayoutMonitorWindows(m_Main->PM4, 1);
    m_Main->MakeSecondScreen();
    QWidget* form = m_Main->SecondScreenForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->geometry(), QGuiApplication::screens()[1]->availableGeometry());
    QWidget* panel = form->findChild<QWidget*>(QStringLiteral("PanelMonitor"));
    EXPECT_EQ(m_Main->Placement()->WindowCount(), 5) << "window 0 and four on the second screen";
    // The panel has no layout and keeps its 1000 by 800, so a two by two grid has cells of 500 by
    // 400. Each window starts 2 pixels before its cell and is 4 pixels smaller both ways: the
    // second begins at 500 - 2 = 498 and is 496 wide.
    const QRect cells[] = {
        {-2, -2, 496, 396}, {498, -2, 496, 396}, {-2, 398, 496, 396}, {498, 398, 496, 396}};
    for (int no = 1; no <= 4; ++no) {
        QWidget* w = m_Main->Placement()->Window(no);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), panel);
        EXPECT_EQ(w->geometry(), cells[no - 1]);
    }
    EXPECT_EQ(m_Main->TabSheetSecond->property("Tag").toInt(), 0);
    SaveClientScreenshot(*form, QStringLiteral("second_screen_grid"));
}

TEST_F(SecondScreen, WithoutTheFormClassTheNoticeNamesIt) {
    // Nothing in this test registers the second-screen class, so the form pointer must stay null
    // while the status bar and the log both report the missing class.
    m_Main->MakeSecondScreen();
    EXPECT_EQ(m_Main->SecondScreenForm(), nullptr);
    EXPECT_EQ(m_Main->StatusBar->currentMessage(), QStringLiteral("此功能尚未提供：TFrmClientSecond"));
    EXPECT_TRUE(ClientLogText().contains(QStringLiteral("no form is registered for TFrmClientSecond")));
}
