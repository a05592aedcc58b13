#pragma once
// The chart pane of the assessment forms: the record's chart `ImageCTG`
// above its scroll bar `ScrollBar1` (steps of 40 samples) in the panel
// `PanelCtg`, and the chart's pop-up menu with its analysis-tools entry
// "辅助分析工具" (the rulers put their entries there).
class QMenu;
class QObject;
class QScrollBar;
class QWidget;
class TChartImage;

struct TAssessmentChart {
    QWidget* Panel = nullptr;
    TChartImage* Image = nullptr;
    QScrollBar* ScrollBar = nullptr;
    QMenu* Menu = nullptr;
    QMenu* Tools = nullptr;
};

// The pane in form; the chart's mouse events go to filter. menuName and
// toolsName: the object names of the pop-up menu and its tools entry.
TAssessmentChart BuildAssessmentChart(QWidget* form, QObject* filter, const char* menuName, const char* toolsName);
