// The alarm panels over the chart: texts from the alarm processor, the
// colours of its blink phase, and the flash after creation and binding.
#include <QLabel>
#include <QTimer>

#include "KVImagePanel.h"
#include "uMonitorForm.h"

void TfrmMonitorForm::SetPanelColour(TKVImagePanel* panel, const QColor& colour) {
    panel->SetTransparent(false);
    panel->SetColor(colour);
}

void TfrmMonitorForm::ShowWarnText(int level, const QString& key, const QString& text) {
    if (!m_Record.Live()) return;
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
    label->setText(QString(std::max(0, level), QLatin1Char(' ')) + text);
    label->setToolTip(key);
}

void TfrmMonitorForm::ShowAlarmColours() {
    if (!m_Record.Live()) return;
    SetPanelColour(WarnPanelHigh, Qt::red);
    SetPanelColour(WarnPanelLow, Qt::yellow);
}

void TfrmMonitorForm::TimerCheckWarnColorTimer() {
    WarnPanelHigh->show();
    WarnPanelLow->show();
    WarnPanelHigh->raise();
    WarnPanelLow->raise();
    int tag = TimerCheckWarnColor->property("Tag").toInt() + 1;
    if (tag > 2) {
        tag = 0;
        TimerCheckWarnColor->stop();
        WarnPanelHigh->hide();
        WarnPanelLow->hide();
    }
    TimerCheckWarnColor->setProperty("Tag", tag);
    if (tag % 2) {
        SetPanelColour(WarnPanelHigh, Qt::red);
        SetPanelColour(WarnPanelLow, Qt::yellow);
    } else {
        SetPanelColour(WarnPanelHigh, Qt::white);
        SetPanelColour(WarnPanelLow, Qt::white);
    }
}

void TfrmMonitorForm::EnableCheckWarnColor() {
    TimerCheckWarnColor->start();
}
