#pragma once
// The monitoring window's toolbars: the main toolbar, the unit-control and
// analysis toolbars above it, the analgesia toolbar and the bed button, each
// button a picture with its caption on a small plate; the window's actions;
// the timers that hide the toolbars after 20 s and the bed button after 5 s.
// The part shows, hides and presses its buttons; what a button does is the
// window's command, wired by the window.
//
// Thread contract: main thread only, as the window that holds it.
#include <QObject>
#include <QString>

class QAction;
class QCheckBox;
class QLabel;
class QTimer;
class QWidget;
class TActionList;
class TKVImagePanel;

class TMonitorToolbar : public QObject {
    Q_OBJECT
public:
    // The toolbars on the window's background panel, hidden.
    TMonitorToolbar(QWidget* background, QObject* parent);

    // The main toolbar, or the analgesia toolbar, shown and raised; the
    // hide timer runs again.
    void ShowToolbar(bool main);
    // The main toolbar or the analgesia toolbar is up.
    bool Shown() const;
    void ShowMainToolbar();
    // Every toolbar hidden, the hide timer stopped.
    void HideToolbars();
    // The hide timer from now.
    void RestartHideTimer();
    // The unit-control or analysis toolbar above the main one, under its button.
    void ShowSubToolbar(TKVImagePanel* shown, TKVImagePanel* hidden, QWidget* under);
    // The bed button in the middle of a window of the size, or hidden again.
    void ToggleBedButtonPanel(int windowWidth, int windowHeight);
    // The press animation: the button's plate moves and comes back on a timer.
    static void PressButton(QWidget* sender);
    // A button whose command the role lacks is disabled for the window's life.
    void DisableButtonsWithoutRight();

    // ---- components (objectName = the member's name) ----
    TKVImagePanel* PanelToolbar;
    TKVImagePanel* PanelToolbar2;
    TKVImagePanel* PanelToolbar3;
    TKVImagePanel* PanelToolbarAnalgesia;
    TKVImagePanel* PanelDisplayBedButton;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;
    QLabel* Image4;
    QLabel* Label4;
    QLabel* Image5;
    QLabel* Image6;
    QLabel* Image7;
    QLabel* Image8;
    QLabel* Image10;
    QLabel* Image11;
    QLabel* imgChangeBed;
    QCheckBox* cbMoveSecScreen;
    QLabel* Image15;
    QLabel* Image18;
    QLabel* Image19;
    QLabel* Image20;
    QLabel* Image12;
    QLabel* Image16;
    QLabel* ImageThree;
    QLabel* ImageStart;
    QLabel* LabelStart;
    QLabel* ImageEditDoc;
    QLabel* ImageStop;
    QLabel* ImageDiagnosis;
    QLabel* ImageEnergy;
    TActionList* ActionList1;
    QAction* actMonitorStart;
    QAction* actMonitorPrint;
    QAction* actMonitorMachineControl;
    QAction* actMonitorAnalyse;
    QAction* actMonitorSet;
    QAction* actMonitorPartogram;
    QTimer* TimerDisplayToolBar;
    QTimer* TimerDisplayBedButton;

private:
    QLabel* ToolButton(TKVImagePanel* bar, const QString& image, const QString& caption, int index,
                       const QString& captionName = QString());
    void BuildToolbars(QWidget* background);
    void BuildActions();
};
