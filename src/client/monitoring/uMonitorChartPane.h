#pragma once
// The monitoring window's chart pane: the chart image and its menu, the big
// FHR and TOCO values and the stop text over it, the scroll bar of a look
// back, the monitoring-time badge, the measuring templates and the
// magnifier with their menus, and the state of dragging, scrolling and
// enlarging the chart. The window builds the pane's controls in its own
// order and its navigation and tool commands work on them.
//
// Thread contract: main thread only, as the window that holds it.
#include <QColor>
#include <QObject>
#include <QPoint>
#include <array>

#include "uChartDrag.h"

class QAction;
class QLabel;
class QMenu;
class QScrollBar;
class QSlider;
class QTimer;
class TChartImage;
class TChartSurface;
class TKVImagePanel;

class TMonitorChartPane : public QObject {
    Q_OBJECT
public:
    explicit TMonitorChartPane(QObject* parent) : QObject(parent) {}

    // ---- components (objectName = the member's name) ----
    TKVImagePanel* PanelLeft = nullptr;
    TKVImagePanel* PanelCTG = nullptr;
    TChartImage* ImageCTG = nullptr;
    QMenu* ImagePopupMenu = nullptr;
    QAction* N1 = nullptr;  // "增加事件" of the chart's menu
    QLabel* LabelFHR1 = nullptr;
    QLabel* LabelFHR2 = nullptr;
    QLabel* LabelFHR3 = nullptr;
    QLabel* LabelToco = nullptr;
    QLabel* LabelStopInfo = nullptr;
    QLabel* ImgAcceleration = nullptr;
    QLabel* ImgDeceleration = nullptr;
    QLabel* ImgVariability = nullptr;
    TKVImagePanel* PanelGlass = nullptr;
    // scroll and badge
    TKVImagePanel* PanelCTGScroll = nullptr;
    QScrollBar* scrlbrFHR = nullptr;
    TKVImagePanel* m_Panel_monitor_time = nullptr;
    QLabel* m_Label_monitor_time = nullptr;
    // The enlarged tile goes back to its place on this timer.
    QTimer* TimerReduce = nullptr;
    // measuring tools
    QMenu* popAnalysisTools = nullptr;
    QAction* popGlassTool = nullptr;
    std::array<QAction*, 6> pupTemplates{};  // pupAcceleration10 ... pupVariability25
    QMenu* GlassPopupMenu = nullptr;
    std::array<QAction*, 6> popGlassTemplates{};
    QAction* pupGlassCloseTools = nullptr;
    TKVImagePanel* PanelTBarGlass = nullptr;
    TChartSurface* imgMagnifyingGlass = nullptr;
    QLabel* ImgGlassAcc = nullptr;
    QLabel* ImgGlassDec = nullptr;
    QLabel* ImgGlassVar = nullptr;
    QLabel* lbGlassPos = nullptr;
    QSlider* tBarGlass = nullptr;

    // ---- state ----
    // m_ClickPending, m_DragTick, m_DragFrom, m_DragTo, m_RightClickX.
    TChartDrag m_Drag;
    QPoint m_PressPoint;                   // of a template or the magnifier
    std::array<bool, 3> m_ToolDragging{};  // acceleration, deceleration, variability
    bool m_GlassDragging = false;
    int m_GlassSource = 181;
    QColor m_GlassCentreColour;
    int m_HistoryReplies = 0;
    int m_LiveDrawDelay = 21;
    bool m_ScrollMode = false;
};
