/*
 * Creates the timers and the widgets of three stacked channel rows and publishes them through
 * public members; no signal is connected here, so the behaviour comes from whoever holds the
 * object. The constructor makes the timers at once, while the row pointers stay null until
 * BuildRows has run.
 */
#include "uMonitorAnalgesiaPanel.h"

#include <QLabel>
#include <QTimer>

#include "KVImagePanel.h"
#include "uMonitorBuilders.h"

TMonitorAnalgesiaPanel::TMonitorAnalgesiaPanel(QObject* parent) : QObject(parent) {
    // All eight timers are created stopped, with this object as parent, which deletes them with
    // itself.
    TimerA = MonitorTimer(this, "TimerA", 300, false);
    TimerB = MonitorTimer(this, "TimerB", 300, false);
    TimerC = MonitorTimer(this, "TimerC", 300, false);
    TimerCheckEnergy = MonitorTimer(this, "TimerCheckEnergy", 300, false);
    TimerCheckSave = MonitorTimer(this, "TimerCheckSave", 1000, false);
    TimerLoopValueA = MonitorTimer(this, "TimerLoopValueA", 1000, false);
    TimerLoopValueB = MonitorTimer(this, "TimerLoopValueB", 1000, false);
    TimerLoopValueC = MonitorTimer(this, "TimerLoopValueC", 1000, false);
}

void TMonitorAnalgesiaPanel::BuildRows(QWidget* tab) {
    // Each row: the channel, its intensity and the up and down buttons.
    const char* const rowNames[3] = {"PanelC", "PanelA", "PanelB"};
    const char* const valueNames[3] = {"LabelChannelC", "LabelChannelA", "LabelChannelB"};
    const char* const channelNames[3] = {"C", "A", "B"};
    // These tables point at the members themselves, so the loop can fill PanelC, PanelA and PanelB
    // by index. All the tables must keep the order C, A, B, because the same index fills ImageUp,
    // ImageDown and LabelStrength.
    TKVImagePanel** rows[3] = {&PanelC, &PanelA, &PanelB};
    QLabel** values[3] = {&LabelChannelC, &LabelChannelA, &LabelChannelB};
    for (int i = 0; i < 3; ++i) {
        const QLatin1String channel(channelNames[i]);
        *rows[i] = MonitorPanel(tab, rowNames[i], 0, i * 140, 194, 140, Qt::white, -1);
        (*rows[i])->setProperty("Align", QStringLiteral("Top"));
        (*rows[i])->SetBorderWidth(1);
        (*rows[i])->SetBorderDraw(TKVImagePanel::DownSide, true);
        (*rows[i])->SetBorderColor(TKVImagePanel::DownSide, QColor(0xCF, 0xD8, 0xDC));
        // The temporary Latin-1 name lives until the end of the full call, which is enough because
        // MonitorLabel converts it to a QString of its own.
        auto* name = MonitorLabel(*rows[i], QStringLiteral("LabelName%1").arg(channel).toLatin1().constData(),
                                  QString(channel), 6, 6, -28, -1, true);
        MonitorSetTextColour(name, QColor(0x6A, 0x1B, 0x9A));
        *values[i] = MonitorLabel(*rows[i], valueNames[i], QStringLiteral("---"), 120, 40, -30, -1, true);
        ImageUp[i] = MonitorBox(*rows[i], QStringLiteral("ImageUp%1").arg(channel).toLatin1().constData(), 6,
                                50, 32, 32, -1);
        ImageDown[i] = MonitorBox(*rows[i], QStringLiteral("ImageDown%1").arg(channel).toLatin1().constData(),
                                  6, 90, 32, 32, -1);
        // Like the other row parts this has Tag -1 and no Align, so a re-layout leaves it at its
        // design place. The row itself docks to the top: at 140 px each, C lands at 0, A at 140
        // and B at 280.
        LabelStrength[i] =
            MonitorLabel(*rows[i], QStringLiteral("LabelStrength%1").arg(channel).toLatin1().constData(),
                         QStringLiteral("强度"), 44, 58, -12, -1);
    }
}
