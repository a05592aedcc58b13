// What a midwife stumbles on at the ward's screen, over the real server and a
// scripted monitor on a virtual X display: a lost link must not leave numbers
// on the screen, a tool bar opened from a tile hides on the chart's clock,
// every tool-bar button has its picture, the display settings open whole.
// Each test saves its screens under <build>/screenshots/xvfb/ by its name.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstring>

#include "KVImagePanel.h"
#include "uDisplayConfig.h"
#include "uFrmClientMain.h"
#include "uLiveScreenRig.h"
#include "uMonitorFormSupport.h"
#include "uMonitoringForms.h"
#include "uParamForms.h"

using kvtest::SaveScreen;
using kvtest::ScreenRect;
using kvtest::Shown;

namespace {

constexpr int kBed = 1;

bool ShowsANumber(const QString& text) { return text.contains(QRegularExpression(QStringLiteral("[0-9]"))); }

}  // namespace

class LiveScreenWard : public TLiveScreenRig {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "no X display: Qt runs on " << QGuiApplication::platformName().toStdString();
        RegisterMonitoringForms();
    }
    void TearDown() override {
        TMonitorTimers::SetHook({});
        TLiveScreenRig::TearDown();
    }
    void StartOneBed(const std::string& tag) {
        StartWard(tag, kBed, 1);
        ASSERT_TRUE(m_Monitor->Connected());
        ASSERT_TRUE(PumpUntil([&] { return BedShown(kBed); }, 120000)) << Diagnosis(kBed, 1);
    }
    // The maternal panel and the FHR/TOCO numbers of the window, by name.
    static std::vector<std::pair<std::string, QString>> ShownValues(TfrmMonitorForm* w) {
        return {{"PanelSPO2", w->PanelSPO2->Caption()}, {"PanelPRHR", w->PanelPRHR->Caption()},
                {"PanelRR", w->PanelRR->Caption()},     {"PanelTemp", w->PanelTemp->Caption()},
                {"LabelFHR1", w->Chart->LabelFHR1->text()},    {"FHR1Label", w->FHR1Label->text()},
                {"LabelToco", w->Chart->LabelToco->text()},    {"LabelUC", w->LabelUC->text()}};
    }
};

TEST_F(LiveScreenWard, AfterTheMonitorsLinkDropsNoValueIsANumber) {
    StartOneBed("wardlinkdrop");
    TfrmMonitorForm* window = Window(kBed);
    ASSERT_TRUE(PumpUntil([&] { return !window->PanelECG->isHidden() && ShowsANumber(window->PanelSPO2->Caption()); },
                          30000))
        << "the maternal panel never showed a reading";
    SaveScreen(QStringLiteral("AfterTheMonitorsLinkDropsNoValueIsANumber_before"));
    m_Monitor->CutLink(100000);
    TBedDocument* doc = window->Document();
    ASSERT_TRUE(PumpUntil([&] { return !doc->OnLine(); }, 60000)) << Diagnosis(kBed, 1);
    auto numbers = [&] {
        std::string found;
        for (const auto& [name, text] : ShownValues(window))
            if (ShowsANumber(text)) found += name + " \"" + text.toStdString() + "\" ";
        return found;
    };
    // The screen follows within a few data messages.
    PumpUntil([&] { return numbers().empty(); }, 20000);
    SaveScreen(QStringLiteral("AfterTheMonitorsLinkDropsNoValueIsANumber_after"));
    EXPECT_EQ(numbers(), "");
    // The disconnect panel reads whole, like every other text of the window.
    EXPECT_TRUE(kvtest::CutTexts(*window).isEmpty()) << kvtest::CutTexts(*window).join(QLatin1Char('\n')).toStdString();
    if (TBedPanel* tile = Tile(kBed))
        for (QLabel* label : {tile->labelFhr1, tile->labelToco, tile->lbWarnFhr1})
            EXPECT_FALSE(ShowsANumber(label->text())) << label->objectName().toStdString();
}

TEST_F(LiveScreenWard, AToolBarOpenedFromATileHidesOnTheChartsClock) {
    // The chart's 20 s, shortened on the window's settable clock.
    TMonitorTimers::SetHook([](const char* timer, int ms) {
        return std::strcmp(timer, "TimerDisplayToolBar") == 0 ? 2000 : ms;
    });
    StartOneBed("wardtoolbar");
    TfrmMonitorForm* window = Window(kBed);
    TBedPanel* tile = Tile(kBed);
    QTest::mouseClick(tile->panelTitle, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return window->Toolbar->PanelToolbar->isVisible(); }, 10000));
    kvtest::ShownOnScreen(window->Toolbar->PanelToolbar, 0xCFD8DC, [&](auto done) { return PumpUntil(done, 10000); });
    SaveScreen(QStringLiteral("AToolBarOpenedFromATileHidesOnTheChartsClock_open"));
    EXPECT_TRUE(PumpUntil([&] { return window->Toolbar->PanelToolbar->isHidden(); }, 30000))
        << "the tool bar opened from the tile is still up";
    SaveScreen(QStringLiteral("AToolBarOpenedFromATileHidesOnTheChartsClock_hidden"));
}

TEST_F(LiveScreenWard, EveryToolBarButtonHasAPicture) {
    StartOneBed("wardpictures");
    TfrmMonitorForm* window = Window(kBed);
    QStringList blank;
    int buttons = 0;
    for (TKVImagePanel* bar : {window->Toolbar->PanelToolbar, window->Toolbar->PanelToolbar2, window->Toolbar->PanelToolbar3,
                               window->Toolbar->PanelToolbarAnalgesia}) {
        // A button is a plate holding its picture and its caption.
        for (QWidget* plate : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QList<QLabel*> labels = plate->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            if (labels.size() != 2) continue;
            ++buttons;
            QLabel* picture = labels[0]->text().isEmpty() ? labels[0] : labels[1];
            if (picture->pixmap().isNull()) blank << picture->objectName();
        }
    }
    window->ShowMainToolbar();
    kvtest::ShownOnScreen(window->Toolbar->PanelToolbar, 0xCFD8DC, [&](auto done) { return PumpUntil(done, 10000); });
    SaveScreen(QStringLiteral("EveryToolBarButtonHasAPicture"));
    EXPECT_GE(buttons, 20);
    EXPECT_TRUE(blank.isEmpty()) << blank.join(QLatin1Char(' ')).toStdString();
}

TEST_F(LiveScreenWard, DisplaySettingsShowAllTheirControlsInsideThePage) {
    RegisterParamForms();
    StartWard("warddisplay", kBed, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Main.get()));
    auto* open = m_Main->findChild<QAction*>(QStringLiteral("actDisplayConfig"));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    TFrmDisplayConfig* form = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            form = m_Main->findChild<TFrmDisplayConfig*>();
            return form && form->isVisible() && form->ComboBox1->isVisible();
        },
        10000));
    QWidget* page = form->parentWidget();
    PumpUntil([&] { return page->isVisible() && form->geometry() == page->rect(); }, 10000);
    // Painted and flushed to the X server before the screen is read.
    m_Main->repaint();
    SaveScreen(QStringLiteral("DisplaySettingsShowAllTheirControlsInsideThePage"));
    EXPECT_EQ(form->geometry(), page->rect());
    for (QWidget* control : std::initializer_list<QWidget*>{form->RzToolButton4, form->RzToolButton5,
                                                           form->RzToolButton6, form->ComboBox1, form->lbl3}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_EQ(Shown(control), ScreenRect(control));
        EXPECT_FALSE(ScreenRect(control).isEmpty());
    }
}

TEST_F(LiveScreenWard, LookingBackByDragShowsTheScrollBar) {
    StartOneBed("warddrag");
    TfrmMonitorForm* window = Window(kBed);
    // Enough trace to look back over.
    ASSERT_TRUE(PumpUntil([&] { return window->Document()->DocWritePos() >= 60; }, 120000));
    QWidget* chart = window->Chart->ImageCTG;
    auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        const QPointF local(x, chart->height() / 2);
        QMouseEvent event(type, local, chart->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(chart, &event);
    };
    int x = chart->width() / 3;
    send(QEvent::MouseButtonPress, x, Qt::LeftButton);
    // A drag counts after 100 ms: move on to the right until the window looks
    // back; the screen is read at once, as live drawing comes back by itself.
    QRect bar;
    QImage shot;
    const bool scrolled = PumpUntil(
        [&] {
            x = std::min(x + 12, chart->width() - 10);
            send(QEvent::MouseMove, x, Qt::LeftButton);
            if (!window->Chart->PanelCTGScroll->isVisible()) return false;
            bar = Shown(window->Chart->scrlbrFHR);
            shot = SaveScreen(QStringLiteral("LookingBackByDragShowsTheScrollBar"));
            return true;
        },
        10000);
    send(QEvent::MouseButtonRelease, x, Qt::NoButton);
    ASSERT_TRUE(scrolled);
    auto where = [](const QWidget* w) {
        std::string text;
        for (; w; w = w->parentWidget())
            text += w->objectName().toStdString() + " " + std::to_string(w->x()) + "," + std::to_string(w->y()) +
                    " " + std::to_string(w->width()) + "x" + std::to_string(w->height()) + "; ";
        return text;
    };
    SCOPED_TRACE(where(window->Chart->scrlbrFHR));
    EXPECT_GE(bar.height(), 12) << "the scroll bar is " << bar.height() << " px high on the screen";
    EXPECT_GT(bar.width(), chart->width() / 2);
    // Drawn on the screen: the bar's own colours, not the chart's white.
    QSet<QRgb> colours;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int px = bar.left(); px <= bar.right(); px += 4) colours.insert(shot.pixel(px, y) & 0xFFFFFF);
    EXPECT_GT(colours.size(), 1);
}

// Every label, badge and caption of the live windows reads whole, in type a
// midwife reads, at 1920 x 1080 in the one-, two-, four- and nine-window
// layouts, tool bar shown.
TEST_F(LiveScreenWard, EveryTextOfTheWindowsFitsInTheOneFourAndNineWindowLayouts) {
    for (const int beds : {1, 2, 4, 9}) {
        SCOPED_TRACE(std::to_string(beds) + " windows");
        StartWard("wardtexts" + std::to_string(beds), kBed, beds);
        ASSERT_TRUE(m_Monitor->Connected());
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (int bed = kBed; bed < kBed + beds; ++bed)
                    if (!BedShown(bed)) return false;
                return true;
            },
            180000))
            << Diagnosis(kBed, beds);
        QStringList cut;
        for (int bed = kBed; bed < kBed + beds; ++bed) {
            TfrmMonitorForm* window = Window(bed);
            window->ShowMainToolbar();
            for (const QString& text : kvtest::CutTexts(*window))
                cut << QStringLiteral("bed %1: %2").arg(bed).arg(text);
            // Type a midwife reads: the time badge and the tool-bar captions.
            QList<QLabel*> small{window->Chart->m_Label_monitor_time};
            for (QLabel* label : window->Toolbar->PanelToolbar->findChildren<QLabel*>())
                if (!label->text().isEmpty()) small << label;
            for (QLabel* label : small)
                if (label->isVisible() && QFontMetrics(label->font()).capHeight() < 7)
                    cut << QStringLiteral("bed %1: %2 \"%3\" in type %4 px high")
                               .arg(bed)
                               .arg(label->objectName(), label->text())
                               .arg(QFontMetrics(label->font()).capHeight());
        }
        kvtest::ShownOnScreen(Window(kBed)->Toolbar->PanelToolbar, 0xCFD8DC, [&](auto done) { return PumpUntil(done, 10000); });
        SaveScreen(QStringLiteral("EveryTextOfTheWindowsFits_%1_windows").arg(beds));
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        m_Monitor->Stop();
        m_Monitor.reset();
        StopAll();
    }
}

TEST_F(LiveScreenWard, AStoppedCopyDrawsItsTraceAtOnceAndKeepsIt) {
    StartOneBed("wardstopped");
    TfrmMonitorForm* window = Window(kBed);
    auto traced = [&] {
        QImage& canvas = window->Chart->ImageCTG->Canvas();
        return kvtest::PixelsOf(canvas, FhrLine(), canvas.rect()) > 20;
    };
    m_Monitor->EndRecording();
    ASSERT_TRUE(PumpUntil([&] { return window->StoppedDocument() != nullptr; }, 60000)) << Diagnosis(kBed, 1);
    EXPECT_TRUE(PumpUntil(traced, 5000)) << "the stopped copy's chart is blank";
    SaveScreen(QStringLiteral("AStoppedCopyDrawsItsTraceAtOnceAndKeepsIt_stopped"));
    // The monitor goes on sending its idle records: the chart stays drawn.
    const int cycles = m_Monitor->Cycles();
    ASSERT_TRUE(PumpUntil([&] { return m_Monitor->Cycles() >= cycles + 12; }, 60000));
    QCoreApplication::processEvents();
    SaveScreen(QStringLiteral("AStoppedCopyDrawsItsTraceAtOnceAndKeepsIt_later"));
    EXPECT_TRUE(traced()) << "the stopped copy's chart went blank";
    EXPECT_TRUE(window->Chart->LabelStopInfo->isVisible());
}
