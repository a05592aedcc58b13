#pragma once
// The monitoring window's analgesia panel: the rows of the C, A and B output
// channels with their intensities and up and down buttons on the analgesia
// tab, the timers of the intensity steps, the energy check, the filing check
// and the three ramps, and the panel's state (the unit's analgesia state, the
// intensities, a manual adjustment's hold). The window's analgesia commands
// drive it; channel 0 is C, 1 A, 2 B.
//
// Thread contract: main thread only, as the window that holds it.
#include <QObject>
#include <array>
#include <cstdint>

#include "uAnalgesiaRamp.h"

class QLabel;
class QTimer;
class QWidget;
class TKVImagePanel;

class TMonitorAnalgesiaPanel : public QObject {
    Q_OBJECT
public:
    // The timers, stopped; the rows come with the window's tabs.
    explicit TMonitorAnalgesiaPanel(QObject* parent);
    // The three channel rows on the analgesia tab.
    void BuildRows(QWidget* tab);

    // ---- components (objectName = the member's name) ----
    TKVImagePanel* PanelC = nullptr;
    TKVImagePanel* PanelA = nullptr;
    TKVImagePanel* PanelB = nullptr;
    QLabel* LabelChannelC = nullptr;
    QLabel* LabelChannelA = nullptr;
    QLabel* LabelChannelB = nullptr;
    std::array<QLabel*, 3> LabelStrength{};  // the "强度" labels of C, A, B
    std::array<QLabel*, 3> ImageUp{};
    std::array<QLabel*, 3> ImageDown{};
    std::array<QLabel*, 3> SBUp{};    // SBUpC, SBUpA, SBUpB: the up pictures once wired
    std::array<QLabel*, 3> SBDown{};  // SBDownC, SBDownA, SBDownB
    QTimer* TimerA;
    QTimer* TimerB;
    QTimer* TimerC;
    QTimer* TimerCheckEnergy;
    QTimer* TimerCheckSave;
    QTimer* TimerLoopValueA;
    QTimer* TimerLoopValueB;
    QTimer* TimerLoopValueC;
    QTimer* m_IntensityHoldTimer = nullptr;

    // ---- state ----
    std::array<TAnalgesiaRamp, 3> m_Ramp{};  // m_RampValue / m_RampTarget of TimerLoopValueA, B, C
    bool m_AnalgesiaStartedHere = false;
    std::uint8_t m_AnalgesiaState = 0;
    std::uint8_t m_IntensityC = 0, m_IntensityA = 0, m_IntensityB = 0;
    bool m_IntensityHold = false;  // a manual adjustment: the unit's reports wait
    bool m_IntensityReReadPending = false;
};
