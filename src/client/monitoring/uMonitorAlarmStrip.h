#pragma once
// The monitoring window's alarm strip: the high and low alarm panels over the
// middle of the chart with the alarm processor's texts and the colours of its
// blink phase, the flash that shows both panels once after creation, binding
// and the alarm test, and the unit's alarm-pause picture in the info line.
//
// Thread contract: main thread only, as the window that holds it.
#include <QObject>
#include <QString>

class QColor;
class QLabel;
class QTimer;
class QWidget;
class TKVImagePanel;

class TMonitorAlarmStrip : public QObject {
    Q_OBJECT
public:
    // The flash runs from now; the controls come with the window's build,
    // in its order: the pause picture in the info line, then the panels.
    explicit TMonitorAlarmStrip(QObject* parent);
    // The alarm-pause picture in the info line under the chart.
    void BuildPausePicture(QWidget* infoLine);
    // The panels over the chart panel, hidden.
    void BuildPanels(QWidget* chartPanel);

    // Level 1-3 with the alarm's key and text; key "0" hides the panel of
    // that level's group.
    void ShowText(int level, const QString& key, const QString& text);
    // The blink phase: the panels in their alarm colours.
    void ShowColours();
    // The shown alarm state; off hides both panels.
    void SetState(bool on);
    bool Active() const { return m_Active; }
    // Both panels empty and hidden.
    void ClearTexts();
    // Both panels empty and hidden, no alarm shown.
    void Clear();
    // The flash once more (the alarm test); Restart begins it afresh (a binding).
    void StartFlash();
    void RestartFlash();

    // ---- components (objectName = the member's name) ----
    TKVImagePanel* WarnPanelHigh = nullptr;
    QLabel* WarnLabelHigh = nullptr;
    TKVImagePanel* WarnPanelLow = nullptr;
    QLabel* WarnLabelLow = nullptr;
    QLabel* ImageWarn = nullptr;
    QTimer* TimerCheckWarnColor;

private:
    // A flash step: red and yellow, white, then both panels hidden again.
    void FlashStep();
    static void SetPanelColour(TKVImagePanel* panel, const QColor& colour);

    int m_FlashStep = 0;
    bool m_Active = false;
};
