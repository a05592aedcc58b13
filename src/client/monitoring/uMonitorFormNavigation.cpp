// Moving about the monitoring window's chart: the double click that enlarges
// a tile to the whole page and back, the drag back in time with its scroll
// bar, and the maternal wave's speed menu.
#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "KVImagePanel.h"
#include "uChartWidgets.h"
#include "uDrawDocument.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"

void TfrmMonitorForm::ImageCTGDblClick() {
    Toolbar->PanelToolbar->hide();
    Toolbar->PanelToolbarAnalgesia->hide();
    if (AlignClient()) {
        SetAlignClient(false);
        Chart->TimerReduce->stop();
        if (m_TileGeometry.isValid()) setGeometry(m_TileGeometry);
    } else {
        m_TileGeometry = geometry();
        SetAlignClient(true);
        if (QWidget* parent = parentWidget()) setGeometry(parent->rect());
        Chart->TimerReduce->start(TMonitorTimers::Interval("TimerReduce", 300000));
    }
    raise();
    // The wave box starts white again under the chart's new size.
    QImage& wave = WavePaintBox->Canvas();
    QPainter painter(&wave);
    painter.fillRect(Chart->ImageCTG->rect(), Qt::white);
    painter.end();
    WavePaintBox->update();
}

void TfrmMonitorForm::ImageCTGMouseDown(QMouseEvent* event) {
    Chart->m_Drag.MouseDown(event->button(), event->position().toPoint(),
                            static_cast<int>(event->globalPosition().x()));
}

void TfrmMonitorForm::ImageCTGMouseMove(QMouseEvent* event) {
    if (!Chart->m_Drag.Dragging()) return;
    const int lastDrawn = m_DrawDocument ? m_DrawDocument->m_LastDrawnPos : 0;
    const int chartWidth = m_DrawDocument ? m_DrawDocument->GetChartWidth() : 0;
    const TChartDrag::TStep step = Chart->m_Drag.MouseMove(static_cast<int>(event->globalPosition().x()),
                                                           lastDrawn, chartWidth, Chart->m_ScrollMode);
    if (!step.Scroll) return;
    if (step.StartScrollMode) {
        Chart->scrlbrFHR->setRange(1, step.Maximum);
        Chart->scrlbrFHR->setValue(step.Maximum);
        Chart->m_ScrollMode = true;
    }
    Chart->scrlbrFHR->setValue(Chart->scrlbrFHR->value() + step.Delta);
    // The bar, hidden in the design, shows with its panel: where the chart stands in the record.
    Chart->scrlbrFHR->show();
    Chart->PanelCTGScroll->show();
    Chart->PanelCTGScroll->raise();
    // An open magnifier shows the chart that moved under it.
    if (!Chart->PanelGlass->isHidden()) {
        DrawMagnifier();
        ShowMagnifierReading();
    }
}

void TfrmMonitorForm::ImageCTGMouseUp(QMouseEvent* event) {
    Chart->m_Drag.MouseUp(event->button(), static_cast<int>(event->globalPosition().x()));
}

void TfrmMonitorForm::ScrollBar1Change() {
    if (m_DrawDocument) m_DrawDocument->SetStartPos(Chart->scrlbrFHR->value());
    Toolbar->PanelToolbar->hide();
    Chart->m_LiveDrawDelay = TChartDrag::LiveDrawDelayFor(
        Chart->scrlbrFHR->value(), Chart->scrlbrFHR->maximum(), Chart->scrlbrFHR->pageStep());
}

void TfrmMonitorForm::SetWaveSpeedItem(QAction* item, int code) {
    if (m_DrawDocument) m_DrawDocument->SetWaveSpeed(code);
    for (QAction* each : {N25mms1, N50mms1, N100mms1}) each->setChecked(each == item);
}

void TfrmMonitorForm::N25mms1Click() {
    SetWaveSpeedItem(N25mms1, 0);
}

void TfrmMonitorForm::N50mms1Click() {
    SetWaveSpeedItem(N50mms1, 1);
}

void TfrmMonitorForm::N100mms1Click() {
    SetWaveSpeedItem(N100mms1, 2);
}
