// The main window's alarm test over real monitoring windows: besides the low
// sound, the alarm panels of every window of the dispatcher's list flash once.
#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QScopeGuard>
#include <QTimer>
#include <vector>

#include "KVImagePanel.h"
#include "uClientFormRegistry.h"
#include "uClientTestSupport.h"
#include "uDataProcessorUser.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorForm.h"
#include "uMonitorPlacement.h"
#include "uMonitoringForms.h"

namespace {

// What a window's alarm panels show: hidden, or the colour of both.
enum class TFlashState { Hidden, RedAndYellow, White, Other };

TFlashState FlashState(const TfrmMonitorForm& window) {
    const bool high = !window.Alarms->WarnPanelHigh->isHidden();
    const bool low = !window.Alarms->WarnPanelLow->isHidden();
    if (!high && !low) return TFlashState::Hidden;
    if (!high || !low) return TFlashState::Other;
    const QColor h = window.Alarms->WarnPanelHigh->Color();
    const QColor l = window.Alarms->WarnPanelLow->Color();
    if (h == QColor(Qt::red) && l == QColor(Qt::yellow)) return TFlashState::RedAndYellow;
    if (h == QColor(Qt::white) && l == QColor(Qt::white)) return TFlashState::White;
    return TFlashState::Other;
}

}  // namespace

TEST(AlarmTestFlash, TheAlarmPanelsOfEveryMonitoringWindowFlashOnce) {
    RegisterMonitoringForms();
    const auto unregister = qScopeGuard(
        [] { TClientFormRegistry::Unregister(QString::fromLatin1(TMonitorPlacement::kMonitorFormClass)); });
    TMessageBoxRecorder boxes;
    TFrmClientMain main;
    main.resize(1400, 900);
    main.PanelMonitorForm0->resize(1000, 700);
    main.PanelAnalgesiaForm0->resize(1000, 700);
    // Window 0 of PM4, two on the fetal page and one on the analgesia page; none has a bed.
    ASSERT_EQ(main.Placement()->LayoutMonitorWindows(main.PM4, 1), 1);
    ASSERT_EQ(main.Placement()->LayoutMonitorWindows(main.PanelMonitorForm0, 2), 2);
    ASSERT_EQ(main.Placement()->LayoutMonitorWindows(main.PanelAnalgesiaForm0, 1), 1);
    std::vector<TfrmMonitorForm*> windows;
    for (IMonitorWindow* each : main.Dispatcher()->MonitorWindows())
        if (auto* window = dynamic_cast<TfrmMonitorForm*>(each)) windows.push_back(window);
    ASSERT_EQ(windows.size(), 4u);
    // A new window flashes once by itself; that flash ends first.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (TfrmMonitorForm* w : windows)
                if (w->Alarms->TimerCheckWarnColor->isActive() || FlashState(*w) != TFlashState::Hidden)
                    return false;
            return true;
        },
        15000));

    main.findChild<QAction*>(QStringLiteral("actAlarmTest"))->trigger();
    // What each window shows, every change noted, until every flash has ended.
    std::vector<std::vector<TFlashState>> seen(windows.size());
    auto note = [&] {
        bool ended = true;
        for (size_t i = 0; i < windows.size(); ++i) {
            const TFlashState now = FlashState(*windows[i]);
            if (seen[i].empty() || seen[i].back() != now) seen[i].push_back(now);
            ended = ended && !windows[i]->Alarms->TimerCheckWarnColor->isActive();
        }
        return ended;
    };
    note();
    ASSERT_TRUE(PumpUntil(note, 15000));
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(windows[i]->MonitorNo());
        EXPECT_EQ(seen[i], (std::vector<TFlashState>{TFlashState::Hidden, TFlashState::RedAndYellow,
                                                     TFlashState::White, TFlashState::Hidden}));
    }
}
