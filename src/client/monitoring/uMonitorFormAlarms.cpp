// The alarm strip's calls from the alarm processor: a window shows alarms
// only while a live bed is bound.
#include "uMonitorAlarmStrip.h"
#include "uMonitorForm.h"

void TfrmMonitorForm::ShowWarnText(int level, const QString& key, const QString& text) {
    if (!m_Record.Live()) return;
    Alarms->ShowText(level, key, text);
}

void TfrmMonitorForm::ShowAlarmColours() {
    if (!m_Record.Live()) return;
    Alarms->ShowColours();
}

void TfrmMonitorForm::EnableCheckWarnColor() {
    Alarms->StartFlash();
}
