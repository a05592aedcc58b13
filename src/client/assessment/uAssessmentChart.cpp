/*
 * Builds the chart pane and its pop-up menu and hands back plain pointers to the parts. The panel
 * and the menu are children of the form, so Qt deletes them with it and the caller must not.
 * Placing the panel in the form and filling the menus is left to the caller.
 */
#include "uAssessmentChart.h"

#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

#include "uChartWidgets.h"

TAssessmentChart BuildAssessmentChart(QWidget* form, QObject* filter, const char* menuName, const char* toolsName) {
    constexpr int kScrollStep = 40;
    TAssessmentChart chart;
    chart.Panel = new QWidget(form);
    chart.Panel->setObjectName(QStringLiteral("PanelCtg"));
    auto* box = new QVBoxLayout(chart.Panel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    chart.Image = new TChartImage(chart.Panel);
    chart.Image->setObjectName(QStringLiteral("ImageCTG"));
    chart.Image->setMinimumHeight(200);
    // The filter sees the image's events before the image does and can stop them there.
    chart.Image->installEventFilter(filter);
    // Stretch 1 gives the image the spare height; the scroll bar keeps its own.
    box->addWidget(chart.Image, 1);
    chart.ScrollBar = new QScrollBar(Qt::Horizontal, chart.Panel);
    chart.ScrollBar->setObjectName(QStringLiteral("ScrollBar1"));
    chart.ScrollBar->setSingleStep(kScrollStep);
    chart.ScrollBar->setPageStep(kScrollStep);
    box->addWidget(chart.ScrollBar);
    chart.Menu = new QMenu(form);
    chart.Menu->setObjectName(QString::fromLatin1(menuName));
    chart.Tools = chart.Menu->addMenu(QStringLiteral("辅助分析工具"));
    chart.Tools->setObjectName(QString::fromLatin1(toolsName));
    return chart;
}
