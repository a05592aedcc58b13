/*
 * Owner calls set text, colour and visibility of two overlay panels, while a repeating timer
 * blinks both and stops itself. The timer already runs after construction and its handler uses the
 * panels, so BuildPanels has to come before the event loop delivers the first tick at 500 ms.
 * ShowText leaves the colour alone, and a finished flash leaves both panels white until
 * ShowColours runs.
 */
#include "uMonitorAlarmStrip.h"

#include <QLabel>
#include <QTimer>
#include <algorithm>

#include "KVImagePanel.h"
#include "uMonitorBaseForm.h"
#include "uMonitorBuilders.h"

TMonitorAlarmStrip::TMonitorAlarmStrip(QObject* parent) : QObject(parent) {
    TimerCheckWarnColor = MonitorTimer(this, "TimerCheckWarnColor", 500, true);
    connect(TimerCheckWarnColor, &QTimer::timeout, this, &TMonitorAlarmStrip::FlashStep);
}

void TMonitorAlarmStrip::BuildPanels(QWidget* chartPanel) {
    // The middle half of the chart, red then yellow.
    WarnPanelHigh = MonitorPanel(chartPanel, "WarnPanelHigh", 149, 2, 149, 26, Qt::red, 98);
    WarnLabelHigh = MonitorBox(WarnPanelHigh, "WarnLabelHigh", 0, 0, 149, 26, 1);
    WarnLabelHigh->setText(QStringLiteral("高级报警"));
    WarnPanelLow = MonitorPanel(chartPanel, "WarnPanelLow", 298, 2, 149, 26, Qt::yellow, 98);
    WarnLabelLow = MonitorBox(WarnPanelLow, "WarnLabelLow", 0, 0, 149, 26, 1);
    WarnLabelLow->setText(QStringLiteral("低级报警"));
    // Overrides the -12 height and scaled contents set by MonitorBox. With Tag 1, a re-layout at
    // ratio 1 rounds -19 to -18 and, as that is under 20, makes it a cell height of 23.
    for (QLabel* label : {WarnLabelHigh, WarnLabelLow}) {
        label->setScaledContents(false);
        label->setAlignment(Qt::AlignCenter);
        TMonitorBaseForm::SetFontHeight(label, -19);
    }
    WarnPanelHigh->hide();
    WarnPanelLow->hide();
}

void TMonitorAlarmStrip::BuildPausePicture(QWidget* infoLine) {
    ImageWarn = MonitorBox(infoLine, "ImageWarn", 520, 0, 26, 25, 100);
}

void TMonitorAlarmStrip::SetPanelColour(TKVImagePanel* panel, const QColor& colour) {
    panel->SetTransparent(false);
    panel->SetColor(colour);
}

void TMonitorAlarmStrip::ShowText(int level, const QString& key, const QString& text) {
    // Any level other than 1 or 2, 0 and negatives included, goes to the high panel.
    const bool low = level == 1 || level == 2;
    QLabel* label = low ? WarnLabelLow : WarnLabelHigh;
    TKVImagePanel* panel = low ? WarnPanelLow : WarnPanelHigh;
    if (key == QLatin1String("0")) {
        panel->hide();
        return;
    }
    if (panel->isHidden()) {
        panel->show();
        panel->raise();
    }
    // The level becomes leading blanks, three for level 3; the clamp keeps a negative level from
    // giving a negative length.
    label->setText(QString(std::max(0, level), QLatin1Char(' ')) + text);
    label->setToolTip(key);
}

void TMonitorAlarmStrip::ShowColours() {
    SetPanelColour(WarnPanelHigh, Qt::red);
    SetPanelColour(WarnPanelLow, Qt::yellow);
}

// Turning the state on shows no panel; that is left to ShowText. Turning it off keeps the label
// texts.
void TMonitorAlarmStrip::SetState(bool on) {
    WarnPanelHigh->SetCaption(QString());
    WarnPanelLow->SetCaption(QString());
    m_Active = on;
    if (!on) {
        WarnPanelHigh->hide();
        WarnPanelLow->hide();
    }
}

void TMonitorAlarmStrip::ClearTexts() {
    for (QLabel* text : {WarnLabelHigh, WarnLabelLow}) text->clear();
    WarnPanelHigh->hide();
    WarnPanelLow->hide();
}

void TMonitorAlarmStrip::Clear() {
    m_Active = false;
    ClearTexts();
}

void TMonitorAlarmStrip::StartFlash() {
    TimerCheckWarnColor->start();
}

void TMonitorAlarmStrip::RestartFlash() {
    TimerCheckWarnColor->stop();
    TimerCheckWarnColor->start();
}

void TMonitorAlarmStrip::FlashStep() {
    WarnPanelHigh->show();
    WarnPanelLow->show();
    WarnPanelHigh->raise();
    WarnPanelLow->raise();
    // The count runs 1, 2, 3: colours after 500 ms, white after 1000, hidden after 1500. Resetting
    // it to 0 lets the next start run the same three steps.
    if (++m_FlashStep > 2) {
        m_FlashStep = 0;
        TimerCheckWarnColor->stop();
        WarnPanelHigh->hide();
        WarnPanelLow->hide();
    }
    if (m_FlashStep % 2) {
        ShowColours();
    } else {
        SetPanelColour(WarnPanelHigh, Qt::white);
        SetPanelColour(WarnPanelLow, Qt::white);
    }
}
