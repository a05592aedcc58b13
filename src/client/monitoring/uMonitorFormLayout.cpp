// The window's layout: the maternal and analgesia panels in the design
// geometry, the header and value labels after every re-layout, the chart,
// the monitoring-time badge, the chart settings and the selection frame.
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "KVImagePanel.h"
#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uDrawDocument.h"
#include "uLog.h"
#include "uLogLimiter.h"
#include "uMonitorBuilders.h"
#include "uMonitorForm.h"

namespace {

// The selection frame: a blue border over the window's edge that lets the
// mouse through.
class TMonitorSelectionFrame : public QWidget {
public:
    TMonitorSelectionFrame(QWidget* parent, int width) : QWidget(parent), m_Width(width) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = rect();
        const QColor blue(Qt::blue);
        painter.fillRect(0, 0, r.width(), m_Width, blue);
        painter.fillRect(0, r.height() - m_Width, r.width(), m_Width, blue);
        painter.fillRect(0, 0, m_Width, r.height(), blue);
        painter.fillRect(r.width() - m_Width, 0, m_Width, r.height(), blue);
    }

private:
    int m_Width;
};

}  // namespace

void TfrmMonitorForm::resizeEvent(QResizeEvent* event) {
    TMonitorBaseForm::resizeEvent(event);
    if (m_Frame) m_Frame->setGeometry(rect());
    FormResize();
}

void TfrmMonitorForm::showEvent(QShowEvent* event) {
    TMonitorBaseForm::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmMonitorForm::FormShow() {
    if (m_DrawDocument) m_DrawDocument->ScrollToNewest();
}

void TfrmMonitorForm::FormResize() {
    if (m_Closed || LayoutValue(QStringLiteral("Form->ClientWidth")) < 0) return;
    for (const QPointer<QWidget>& form : {m_BaseAnalyse, m_AdvancedAnalyse, m_PrintForm, m_ThreeAnalyse})
        if (form) form->close();
    // A TimeClose of 0 never closes the window (a timer of interval 0 never fires there).
    TimerClose->setInterval(
        TMonitorTimers::Interval("TimerClose", std::max(0, m_ClientConfig->TimeClose) * 60000));
    bool maternal = false;
    bool analgesia = false;
    if (m_Record.Live()) {
        maternal = m_ECGAllowed && m_Record.Live()->HasMaternal();
        analgesia = m_Record.Live()->HasAnalgesia();
        if (m_AlignClient) maternal = m_Record.Live()->HasMaternal();
    }
    SetPanelECGVisible(maternal);
    SetPanelAnalgesiaVisible(analgesia);
    if (m_ChartOnlyResize) {
        LayoutChart();
        m_ChartOnlyResize = false;
    } else {
        Relayout();
        LayoutChart();
        LayoutMonitorTimePanel();
    }
}

void TfrmMonitorForm::SetPanelECGVisible(bool show) {
    if (!m_AlignClient && !m_ECGAllowed) show = false;
    if (PanelECG->isHidden() != show) return;
    PanelECG->setVisible(show);
    PanelECG->raise();
    int d = LayoutValue(QStringLiteral("PanelECG->Height"));
    if (show) d = -d;
    AddLayoutValue(QStringLiteral("ImageCTG->Height"), d);
    AddLayoutValue(QStringLiteral("PanelCTG->Height"), d);
    AddLayoutValue(QStringLiteral("PanelCTGScroll->Top"), d);
    Relayout();
}

void TfrmMonitorForm::SetPanelAnalgesiaVisible(bool show) {
    if (PanelAnalgesia->isHidden() != show) return;
    PanelAnalgesia->setVisible(show);
    PanelAnalgesia->raise();
    int d = LayoutValue(QStringLiteral("PanelAnalgesia->Width"));
    if (show) d = -d;
    for (const char* name : {"PanelLeft", "PanelCTG", "ImageCTG", "PanelCTGScroll"})
        AddLayoutValue(LayoutKey(QString::fromLatin1(name), "->Width"), d);
    // Divisions truncate toward zero, both ways alike.
    AddLayoutValue(QStringLiteral("WarnPanelHigh->Width"), d / 4);
    AddLayoutValue(QStringLiteral("WarnPanelLow->Width"), d / 4);
    AddLayoutValue(QStringLiteral("WarnPanelHigh->Left"), d / 4);
    AddLayoutValue(QStringLiteral("WarnPanelLow->Left"), d / 2);
    Relayout();
}

void TfrmMonitorForm::LayoutHeader() {
    try {
        // Chart and info line above the maternal panel.
        const int ecg = PanelECG->isHidden() ? 0 : PanelECG->height();
        Chart->PanelCTG->resize(Chart->PanelCTG->width(), Chart->PanelLeft->height() - ecg);
        Chart->ImageCTG->resize(Chart->ImageCTG->width(),
                                std::max(0, Chart->PanelCTG->height() - Header->KVImagePanel2->height()));
        Header->KVImagePanel2->setGeometry(0, Chart->ImageCTG->y() + Chart->ImageCTG->height(),
                                           Chart->PanelCTG->width(), Header->KVImagePanel2->height());
        Chart->PanelCTGScroll->setGeometry(
            Chart->PanelCTGScroll->x(), Chart->PanelLeft->y() + Chart->PanelLeft->height() - 5,
            Chart->PanelCTGScroll->width(),
            std::max(0,
                     PanelBackground->height() - (Chart->PanelLeft->y() + Chart->PanelLeft->height() - 5)));
        Chart->scrlbrFHR->setGeometry(0, 0, Chart->PanelCTGScroll->width(), Chart->PanelCTGScroll->height());

        // Tabs: three analgesia rows, six fetal rows.
        const int inner = std::max(0, RzPageControl1->height() - RzPageControl1->tabBar()->height());
        for (TKVImagePanel* row : {Analgesia->PanelC, Analgesia->PanelA, Analgesia->PanelB})
            row->resize(row->width(), inner / 3);
        const int pageWidth = RzPageControl1->width();
        QLabel* channels[3] = {Analgesia->LabelChannelC, Analgesia->LabelChannelA, Analgesia->LabelChannelB};
        for (int i = 0; i < 3; ++i) {
            channels[i]->move(
                std::max(0, pageWidth - MonitorTextWidth(channels[i], QStringLiteral("000")) - 5),
                channels[i]->y());
            Analgesia->LabelStrength[i]->move(
                Analgesia->ImageUp[i]->x() +
                    (Analgesia->ImageUp[i]->width() - Analgesia->LabelStrength[i]->width()) / 2,
                Analgesia->LabelStrength[i]->y());
        }
        for (TKVImagePanel* row : {Panel18, Panel23, Panel25, Panel26, Panel27, Panel28})
            row->resize(row->width(), inner / 6);
        DockFixedControls();

        Header->Layout(width(), !m_SecondScreen);
        Alarms->ImageWarn->move(Header->KVImagePanel2->width() - 50, Alarms->ImageWarn->y());

        const int fhrStep = MonitorTextWidth(Chart->LabelFHR1, QStringLiteral("000")) + 10;
        Chart->LabelFHR2->move(Chart->LabelFHR1->x() + fhrStep, Chart->LabelFHR2->y());
        Chart->LabelFHR3->move(Chart->LabelFHR2->x() + fhrStep, Chart->LabelFHR3->y());
        PlaceTocoLabel();
        HideMeasureTools();
    } catch (const std::exception& e) {
        KV_LOG_WARN_LIMITED("monitor window", "header layout", "TfrmMonitorForm::LayoutHeader",
                            "window %d, bed %d: header not laid out: %s", m_MonitorNo,
                            Document() ? Document()->BedNo() : -1, e.what());
    }
}

void TfrmMonitorForm::LayoutChart() {
    if (!m_DrawDocument) return;
    m_DrawDocument->ScrollToNewest();
    if (!m_AlignClient) {
        Chart->LabelFHR1->move(m_DrawDocument->GetLeftMargin(), Chart->LabelFHR1->y());
        const int fhrStep = MonitorTextWidth(Chart->LabelFHR1, QStringLiteral("000")) + 10;
        Chart->LabelFHR2->move(Chart->LabelFHR1->x() + fhrStep, Chart->LabelFHR2->y());
        Chart->LabelFHR3->move(Chart->LabelFHR2->x() + fhrStep, Chart->LabelFHR3->y());
        Chart->LabelToco->move(Chart->LabelFHR1->x(), Chart->LabelToco->y());
    }
    Toolbar->PanelToolbar2->hide();
    Toolbar->PanelToolbar3->hide();
}

void TfrmMonitorForm::LayoutMonitorTimePanel() {
    if (!m_DrawDocument) return;
    const int h = Chart->ImageCTG->height();
    const bool large = h / 12 >= 23;
    const int f = m_DrawDocument->GetCTGStandard() == 1 ? (large ? 15 : 25) : (large ? 20 : 29);
    const int badge = static_cast<int>(m_DrawDocument->GetScaleY() * f);
    QFont font = Chart->m_Label_monitor_time->font();
    font.setPixelSize(std::max(1, std::min(badge / 2, 25)));
    Chart->m_Label_monitor_time->setFont(font);
    const int w = QFontMetrics(font).horizontalAdvance(QStringLiteral(" 00:00:00 "));
    Chart->m_Panel_monitor_time->setGeometry(m_DrawDocument->GetGridLeft() + (large ? 7 : 3),
                                             Chart->PanelLeft->y() + Chart->PanelCTG->y() + 2, w,
                                             std::max(1, badge));
    Chart->m_Label_monitor_time->setGeometry(0, 0, w, std::max(1, badge));
    // The analgesia badge sits right of it in the same size of type.
    m_Label_analgesia_time->setFont(font);
    const int aw = QFontMetrics(font).horizontalAdvance(QStringLiteral(" 00时00分00秒 "));
    m_Panel_analgesia_time->setGeometry(Chart->m_Panel_monitor_time->x() + w + 6,
                                        Chart->m_Panel_monitor_time->y(), aw, std::max(1, badge));
    m_Label_analgesia_time->setGeometry(0, 0, aw, std::max(1, badge));
}

void TfrmMonitorForm::ApplyChartSettings() {
    if (!m_DrawDocument) return;
    m_DrawDocument->SetPaperSpeed(m_ClientConfig->PaperSpeed);
    m_DrawDocument->SetCTGStandard(m_ClientConfig->CTGStandard);
    m_DrawDocument->SetWaveSpeed(m_ClientConfig->Speed);
    LayoutChart();
    if (!PanelECG->isHidden()) m_DrawDocument->UpdateWave();
}

void TfrmMonitorForm::Highlight() {
    m_BorderWidth = 3;
    if (!m_Frame) m_Frame = new TMonitorSelectionFrame(this, m_BorderWidth);
    m_Frame->setGeometry(rect());
    m_Frame->show();
    m_Frame->raise();
    Toolbar->PanelToolbar2->hide();
    Toolbar->PanelToolbar3->hide();
}

void TfrmMonitorForm::Unhighlight() {
    m_BorderWidth = 0;
    if (m_Frame) m_Frame->hide();
    Toolbar->PanelToolbar2->hide();
    Toolbar->PanelToolbar3->hide();
}

bool TfrmMonitorForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Chart->ImageCTG && event->type() == QEvent::Enter) ImageCTGMouseEnter();
    return TMonitorBaseForm::eventFilter(watched, event);
}

void TfrmMonitorForm::ImageCTGMouseEnter() {
    if (m_BorderWidth > 0) Unhighlight();
    setFocus();
}
