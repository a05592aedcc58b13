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

// The design height of the chart's scroll bar (PanelCTGScroll).
constexpr int kMonitorScrollBarHeight = 15;
// The smallest type of the badges and of the tool-bar captions (four
// characters under a plate of the nine-window layout), in pixels.
constexpr int kMonitorMinTypePixels = 11;
constexpr int kMonitorMinCaptionPixels = 10;

// The selection frame: a blue border over the window's edge that lets the
// mouse through.
class TMonitorSelectionFrame : public QWidget {
public:
    // The border width is fixed when the frame is created, and each strip in paintEvent is that
    // many pixels thick.
    TMonitorSelectionFrame(QWidget* parent, int width) : QWidget(parent), m_Width(width) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Only the four strips are painted, so no background may be filled first or the frame
        // would hide the window under it.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = rect();
        const QColor blue(Qt::blue);
        // Top, bottom, left and right strips. They overlap in the corners, which does not show
        // because the colour is opaque.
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
    // The frame follows the window before FormResize, which can return early without laying
    // anything out.
    if (m_Frame) m_Frame->setGeometry(rect());
    FormResize();
}

void TfrmMonitorForm::showEvent(QShowEvent* event) {
    TMonitorBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example after a minimised window is
    // restored. They leave the chart where it was scrolled.
    if (!event->spontaneous()) FormShow();
}

void TfrmMonitorForm::FormShow() {
    if (m_DrawDocument) m_DrawDocument->ScrollToNewest();
}

void TfrmMonitorForm::FormResize() {
    // A closed window, or one without a design width, has nothing to lay out against.
    if (m_Closed || LayoutValue(QStringLiteral("Form->ClientWidth")) < 0) return;
    // Resizing closes the open analysis and print windows. The QPointers read as null for forms
    // that are already destroyed.
    for (const QPointer<QWidget>& form : {m_BaseAnalyse, m_AdvancedAnalyse, m_PrintForm, m_ThreeAnalyse})
        if (form) form->close();
    // A TimeClose of 0 never closes the window (a timer of interval 0 never fires there).
    TimerClose->setInterval(
        TMonitorTimers::Interval("TimerClose", std::max(0, m_ClientConfig->TimeClose) * 60000));
    bool maternal = false;
    bool analgesia = false;
    // Without a live bed both panels go away. In a tile the maternal panel also needs
    // m_ECGAllowed, while the enlarged window shows it whenever the bed has maternal data.
    if (m_Record.Live()) {
        maternal = m_ECGAllowed && m_Record.Live()->HasMaternal();
        analgesia = m_Record.Live()->HasAnalgesia();
        if (m_AlignClient) maternal = m_Record.Live()->HasMaternal();
    }
    SetPanelECGVisible(maternal);
    SetPanelAnalgesiaVisible(analgesia);
    // The flag serves one resize and is cleared here, so the next one does the full layout again.
    if (m_ChartOnlyResize) {
        LayoutChart();
        m_ChartOnlyResize = false;
    } else {
        // The order matters: the maternal panel gets its scaled height before Relayout places
        // things around it, and the time badge comes last because it reads the chart's final
        // height and position.
        ScaleMaternalPanel();
        Relayout();
        LayoutChart();
        LayoutMonitorTimePanel();
    }
}

void TfrmMonitorForm::LayoutToolbarCaptions() {
    // The plates scale by the smaller of the window's two ratios; their
    // captions do too, at least the smallest type, as wide as their plate.
    const double cw0 = LayoutValue(QStringLiteral("Form->ClientWidth"));
    const double ch0 = LayoutValue(QStringLiteral("Form->ClientHeight"));
    if (cw0 <= 0 || ch0 <= 0) return;
    // In a 200x240 window with a 400x300 design the ratios are 0.5 and 0.8, so s is 0.5. A caption
    // type of 14 would become 7 and is held at 10.
    const double s = std::min(width() / cw0, height() / ch0);
    for (QLabel* caption : findChildren<QLabel*>()) {
        if (!caption->property("ToolCaption").toBool()) continue;
        const int f0 = LayoutValue(LayoutKey(caption->objectName(), "->Font->Height"));
        const int t0 = LayoutValue(LayoutKey(caption->objectName(), "->Top"));
        // Captions without a design type or position keep what they have.
        if (f0 == -1 || t0 < 0) continue;
        SetFontHeight(caption, -std::max(kMonitorMinCaptionPixels, RoundHalf(std::abs(f0) * s)));
        // Down to the plate's bottom, at least a line of the type high.
        QWidget* plate = caption->parentWidget();
        const int line = QFontMetrics(caption->font()).height();
        // On a plate 30 high with a line of 14, a scaled top of 20 is pulled up to 16, so the
        // whole line fits. On a plate lower than one line the top becomes 0 and the label keeps
        // the line's height.
        const int top = std::min(RoundHalf(t0 * s), std::max(0, plate->height() - line));
        caption->setGeometry(0, top, plate->width(), std::max(line, plate->height() - top));
    }
}

void TfrmMonitorForm::ScaleMaternalPanel() {
    const double cw0 = LayoutValue(QStringLiteral("Form->ClientWidth"));
    const double ch0 = LayoutValue(QStringLiteral("Form->ClientHeight"));
    if (cw0 <= 0 || ch0 <= 0) return;
    // The panel grows with the window but never shrinks below its design size. A 1200x600 window
    // over a 400x300 design gives ratios 3 and 2, so s is 2.
    const double s = std::max(1.0, std::min(width() / cw0, height() / ch0));
    // Before the first call the property is unset and reads as 0, so that call always goes
    // through. Later calls with an unchanged scale stop here.
    if (PanelECG->property("Scale").toDouble() == s) return;
    PanelECG->setProperty("Scale", s);
    auto scaled = [s](int design) { return RoundHalf(design * s); };
    PanelECG->resize(PanelECG->width(), scaled(LayoutValue(QStringLiteral("PanelECG->Height"))));
    // Its parts keep their design places and type, times the scale; docked
    // parts take their new size on docking.
    for (QWidget* part : PanelECG->findChildren<QWidget*>()) {
        // The search also reaches nested parts, each placed relative to its own parent. Parts
        // without a name or a design width are left alone.
        const QString name = part->objectName();
        const int w0 = LayoutValue(LayoutKey(name, "->Width"));
        if (name.isEmpty() || w0 < 0) continue;
        part->setGeometry(scaled(LayoutValue(LayoutKey(name, "->Left"))),
                          scaled(LayoutValue(LayoutKey(name, "->Top"))), scaled(w0),
                          scaled(LayoutValue(LayoutKey(name, "->Height"))));
        const int font = LayoutValue(LayoutKey(name, "->Font->Height"));
        // Here -1 and 0 mean there is no type to scale. The sign survives the scaling: -12 at a
        // scale of 1.5 becomes -18.
        if (font != -1 && font != 0) SetFontHeight(part, scaled(font));
        // The label is fitted to its text again after the type has changed, overriding the scaled
        // design size set above.
        if (auto* label = qobject_cast<QLabel*>(part); label && label->property("AutoSize").toBool())
            label->adjustSize();
    }
}

void TfrmMonitorForm::SetPanelECGVisible(bool show) {
    if (!m_AlignClient && !m_ECGAllowed) show = false;
    // Goes on only when the state really changes. The layout values below are shifted by a
    // difference, so showing the panel twice in a row would take its height off twice. isHidden
    // reads the panel's own flag, which holds even while the window itself is not on screen.
    if (PanelECG->isHidden() != show) return;
    PanelECG->setVisible(show);
    PanelECG->raise();
    // Showing takes the panel's design height from the chart and hiding gives it back. With a
    // height of 120, a design chart height of 400 becomes 280 and later 400 again. LayoutHeader
    // then applies the panel's actual, scaled height.
    int d = LayoutValue(QStringLiteral("PanelECG->Height"));
    if (show) d = -d;
    AddLayoutValue(QStringLiteral("ImageCTG->Height"), d);
    AddLayoutValue(QStringLiteral("PanelCTG->Height"), d);
    AddLayoutValue(QStringLiteral("PanelCTGScroll->Top"), d);
    Relayout();
}

void TfrmMonitorForm::SetPanelAnalgesiaVisible(bool show) {
    // As for the maternal panel, a repeated call must not shift the layout values a second time.
    if (PanelAnalgesia->isHidden() != show) return;
    PanelAnalgesia->setVisible(show);
    PanelAnalgesia->raise();
    // The panel's width is taken from the chart side when it shows and returned when it hides.
    int d = LayoutValue(QStringLiteral("PanelAnalgesia->Width"));
    if (show) d = -d;
    for (const char* name : {"PanelLeft", "PanelCTG", "ImageCTG", "PanelCTGScroll"})
        AddLayoutValue(LayoutKey(QString::fromLatin1(name), "->Width"), d);
    // Divisions truncate toward zero, both ways alike.
    AddLayoutValue(QStringLiteral("WarnPanelHigh->Width"), d / 4);
    AddLayoutValue(QStringLiteral("WarnPanelLow->Width"), d / 4);
    // With a panel width of 200, both warning panels narrow by 50, the high one moves left by 50
    // and the low one by 100. The right edge of the high panel and the left edge of the low one
    // thus move by the same 100, which keeps the gap between them.
    AddLayoutValue(QStringLiteral("WarnPanelHigh->Left"), d / 4);
    AddLayoutValue(QStringLiteral("WarnPanelLow->Left"), d / 2);
    Relayout();
}

// Corrects by actual sizes what the design geometry alone cannot place. Each step builds on the
// sizes set before it, so the order counts. An exception ends the pass, leaves the remaining
// controls where they were and is logged with limited frequency.
void TfrmMonitorForm::LayoutHeader() {
    try {
        LayoutToolbarCaptions();
        // Chart and info line above the maternal panel.
        const int ecg = PanelECG->isHidden() ? 0 : PanelECG->height();
        // With PanelLeft 500 high, a maternal panel of 120 and an info line of 30, PanelCTG gets
        // 380 and the chart image 350. The info line follows directly below the image.
        Chart->PanelCTG->resize(Chart->PanelCTG->width(), Chart->PanelLeft->height() - ecg);
        Chart->ImageCTG->resize(Chart->ImageCTG->width(),
                                std::max(0, Chart->PanelCTG->height() - Header->KVImagePanel2->height()));
        Header->KVImagePanel2->setGeometry(0, Chart->ImageCTG->y() + Chart->ImageCTG->height(),
                                           Chart->PanelCTG->width(), Header->KVImagePanel2->height());
        // Under the chart in the room left below it, at least the design's
        // 15 px high: with no room left it covers the chart's bottom edge.
        const int scrollTop = Chart->PanelLeft->y() + Chart->PanelLeft->height() - 5;
        // With PanelLeft ending at 480 in a background 500 high, the bar starts at 475 and is 25
        // high. If the background also ends at 480, only 5 px remain, so the bar takes 15 and
        // moves up to 465.
        const int scrollHeight = std::max(kMonitorScrollBarHeight, PanelBackground->height() - scrollTop);
        Chart->PanelCTGScroll->setGeometry(
            Chart->PanelCTGScroll->x(), std::max(0, std::min(scrollTop, PanelBackground->height() - scrollHeight)),
            Chart->PanelCTGScroll->width(), scrollHeight);
        Chart->scrlbrFHR->setGeometry(0, 0, Chart->PanelCTGScroll->width(), Chart->PanelCTGScroll->height());

        // Tabs: three analgesia rows, six fetal rows.
        const int inner = std::max(0, RzPageControl1->height() - RzPageControl1->tabBar()->height());
        for (TKVImagePanel* row : {Analgesia->PanelC, Analgesia->PanelA, Analgesia->PanelB})
            row->resize(row->width(), inner / 3);
        const int pageWidth = RzPageControl1->width();
        QLabel* channels[3] = {Analgesia->LabelChannelC, Analgesia->LabelChannelA, Analgesia->LabelChannelB};
        for (int i = 0; i < 3; ++i) {
            // Room for three digits and a 5 px margin at the right edge, whatever number is shown
            // at the moment.
            channels[i]->move(
                std::max(0, pageWidth - MonitorTextWidth(channels[i], QStringLiteral("000")) - 5),
                channels[i]->y());
            // Centres the strength value on its up button: a label 24 wide on a button 40 wide is
            // moved in by 8.
            Analgesia->LabelStrength[i]->move(
                Analgesia->ImageUp[i]->x() +
                    (Analgesia->ImageUp[i]->width() - Analgesia->LabelStrength[i]->width()) / 2,
                Analgesia->LabelStrength[i]->y());
        }
        for (TKVImagePanel* row : {Panel18, Panel23, Panel25, Panel26, Panel27, Panel28})
            row->resize(row->width(), inner / 6);
        // Docked parts take their size on docking, so this comes after the rows have their
        // heights.
        DockFixedControls();

        Header->Layout(width(), !m_SecondScreen);
        Alarms->ImageWarn->move(Header->KVImagePanel2->width() - 50, Alarms->ImageWarn->y());

        // The distance is measured on three digits rather than on the current values, so the
        // labels stay put as the rates change. If "000" is 36 px wide, the second label stands 46
        // and the third 92 px right of the first.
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
    // In a tile the value labels line up with the chart's left margin. The enlarged window keeps
    // the places LayoutHeader gave them.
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
    // Integer division puts the limit at a chart height of 276: 275 / 12 is 22, 276 / 12 is 23.
    const bool large = h / 12 >= 23;
    // The factor gives the badge height in units of the chart's vertical scale, and half of that
    // is the type size. For standard 1 on a large chart with a scale of 2.0, the badge is 30 high
    // and the type 15 px. The type is kept between 11 and 25 px.
    const int f = m_DrawDocument->GetCTGStandard() == 1 ? (large ? 15 : 25) : (large ? 20 : 29);
    QFont font = Chart->m_Label_monitor_time->font();
    // Never smaller than a midwife reads across the room; the badge holds its type.
    font.setPixelSize(
        std::clamp(static_cast<int>(m_DrawDocument->GetScaleY() * f) / 2, kMonitorMinTypePixels, 25));
    // When the minimum type is larger than the scaled size, the badge grows to hold it. A scale of
    // 0.5 with factor 25 gives only 12, too low for a line of 11 px type plus 2.
    const int badge =
        std::max(static_cast<int>(m_DrawDocument->GetScaleY() * f), QFontMetrics(font).height() + 2);
    Chart->m_Label_monitor_time->setFont(font);
    // Measured on a full time text, so the badge keeps its width while the seconds run.
    const int w = QFontMetrics(font).horizontalAdvance(QStringLiteral(" 00:00:00 "));
    Chart->m_Panel_monitor_time->setGeometry(m_DrawDocument->GetGridLeft() + (large ? 7 : 3),
                                             Chart->PanelLeft->y() + Chart->PanelCTG->y() + 2, w,
                                             std::max(1, badge));
    Chart->m_Label_monitor_time->setGeometry(0, 0, w, std::max(1, badge));
    // The analgesia badge sits right of it in the same size of type.
    m_Label_analgesia_time->setFont(font);
    const int aw = QFontMetrics(font).horizontalAdvance(QStringLiteral(" 00时00分00秒 "));
    // Starts 6 px to the right of the time badge, so that badge must have its geometry first.
    m_Panel_analgesia_time->setGeometry(Chart->m_Panel_monitor_time->x() + w + 6,
                                        Chart->m_Panel_monitor_time->y(), aw, std::max(1, badge));
    m_Label_analgesia_time->setGeometry(0, 0, aw, std::max(1, badge));
}

void TfrmMonitorForm::ApplyChartSettings() {
    if (!m_DrawDocument) return;
    // The settings reach the chart document before LayoutChart, which reads the left margin from
    // it. The maternal wave is redrawn only while its panel is shown.
    m_DrawDocument->SetPaperSpeed(m_ClientConfig->PaperSpeed);
    m_DrawDocument->SetCTGStandard(m_ClientConfig->CTGStandard);
    m_DrawDocument->SetWaveSpeed(m_ClientConfig->Speed);
    LayoutChart();
    if (!PanelECG->isHidden()) m_DrawDocument->UpdateWave();
}

void TfrmMonitorForm::Highlight() {
    // A width above 0 also marks the window as selected, and ImageCTGMouseEnter tests it.
    m_BorderWidth = 3;
    // The frame is created at the first selection and reused afterwards. As a child of the window
    // it is destroyed with it.
    if (!m_Frame) m_Frame = new TMonitorSelectionFrame(this, m_BorderWidth);
    m_Frame->setGeometry(rect());
    m_Frame->show();
    // Panels raised since the last selection would otherwise cover the border.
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
    // Only looks on: the event still goes to the base class, whose answer decides whether it is
    // consumed.
    if (watched == Chart->ImageCTG && event->type() == QEvent::Enter) ImageCTGMouseEnter();
    return TMonitorBaseForm::eventFilter(watched, event);
}

void TfrmMonitorForm::ImageCTGMouseEnter() {
    // Moving the mouse onto the chart ends the selection, then the window takes the keyboard
    // focus.
    if (m_BorderWidth > 0) Unhighlight();
    setFocus();
}
