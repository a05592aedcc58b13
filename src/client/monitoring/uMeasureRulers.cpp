/*
 * Lays three draggable overlays over a chart and sizes them to its current scale. The constructor
 * makes them hidden on the chart's parent and, given a menu, adds six items that lead to Choose,
 * which asks for the renderer, takes the geometry from ChartTemplate and shows the matching
 * overlay. From then on eventFilter moves it or hides it. For the assessment forms the same filter
 * also watches the chart, where a double-click goes to ToggleEnlargedChart and hides the overlays
 * again.
 */
#include "uMeasureRulers.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QScrollBar>

#include "uBaseForm.h"
#include "uChartWidgets.h"
#include "uDrawDocument.h"
#include "uMessageBoxService.h"

using namespace MeasureTools;

namespace {

// This table, the captions and the object names are read with one index, so the three must keep
// the same order.
constexpr TMeasureTemplate kRulerItems[6] = {
    TMeasureTemplate::Acceleration10, TMeasureTemplate::Acceleration15, TMeasureTemplate::Deceleration10,
    TMeasureTemplate::Deceleration15, TMeasureTemplate::Variability5,   TMeasureTemplate::Variability25};
const char* const kRulerCaptions[6] = {"加速【10bpm*10s】", "加速【15bpm*15s】", "减速【10bpm*10s】",
                                       "减速【15bpm*15s】", "变异【5bpm*2min】", "变异【25bpm*2min】"};
const char* const kArchiveItemNames[6] = {"pupAcceleration10", "pupAcceleration15", "pupDeceleration10",
                                          "pupDeceleration15", "pupVariability5",   "pupVariability25"};

// The index of a shape in m_Dragging.
int ShapeIndex(TMeasureShape shape) {
    return shape == TMeasureShape::Acceleration ? 0 : shape == TMeasureShape::Deceleration ? 1 : 2;
}

}  // namespace

// The pixel size is just the resolution of the source picture; the label stretches it to whatever
// geometry Choose sets. The variability band is a plain filled rectangle, the other two are
// triangles on a transparent ground.
QImage TMeasureRulers::RulerPicture(TMeasureShape shape, int alpha) {
    const bool band = shape == TMeasureShape::Variability;
    QImage picture(band ? 554 : 401, band ? 47 : 601, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    const QColor grey(kGrey, kGrey, kGrey, alpha);
    if (band) {
        picture.fill(grey);
        return picture;
    }
    const int w = picture.width(), h = picture.height();
    QPolygon triangle;
    // Acceleration points up from a base at the bottom, deceleration points down from a base at
    // the top.
    if (shape == TMeasureShape::Acceleration)
        triangle << QPoint(w / 2, 0) << QPoint(w, h) << QPoint(0, h);
    else
        triangle << QPoint(0, 0) << QPoint(w, 0) << QPoint(w / 2, h);
    // The triangle drawn opaque, then given the opacity exactly.
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kGrey, kGrey, kGrey));
    painter.drawPolygon(triangle);
    painter.end();
    const QRgb value = grey.rgba();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // Replaces the pixels the polygon covered and leaves the transparent ones alone. ARGB32 is
        // not premultiplied, so the grey and its alpha are stored exactly as given.
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) != 0) line[x] = value;
    }
    return picture;
}

TMeasureRulers::TMeasureRulers(TSetup setup, QObject* parent) : QObject(parent), m_Setup(std::move(setup)) {
    ImgAcceleration = MakeRuler("ImgAcceleration", TMeasureShape::Acceleration);
    ImgDeceleration = MakeRuler("ImgDeceleration", TMeasureShape::Deceleration);
    ImgVariability = MakeRuler("ImgVariability", TMeasureShape::Variability);
    // Without a menu the rulers still exist and Choose can be called directly, but Items stays
    // null.
    if (!m_Setup.Tools) return;
    const char* const* names = m_Setup.ItemNames ? m_Setup.ItemNames : kArchiveItemNames;
    for (int i = 0; i < 6; ++i) {
        Items[static_cast<size_t>(i)] = m_Setup.Tools->addAction(QString::fromUtf8(kRulerCaptions[i]));
        Items[static_cast<size_t>(i)]->setObjectName(QString::fromLatin1(names[i]));
        // A copy for each item, captured by value, so that every action keeps its own template
        // after the loop has moved on.
        const TMeasureTemplate tool = kRulerItems[i];
        connect(Items[static_cast<size_t>(i)], &QAction::triggered, this, [this, tool] { Choose(tool); });
    }
}

TMeasureRulers* TMeasureRulers::ForAnalysisForm(TBaseForm* form, QWidget* chart, QWidget* lowerPanel,
                                                QScrollBar* scrollBar, QMenu* tools,
                                                std::function<TDrawDocument2*()> drawer, const char* const* itemNames) {
    TSetup setup;
    setup.Form = form;
    setup.Chart = chart;
    setup.Drawer = std::move(drawer);
    // isHidden tells whether the panel itself was hidden. A test for visibility would also take a
    // form that is not on screen for an enlarged chart.
    setup.Enlarged = [lowerPanel] { return lowerPanel && lowerPanel->isHidden(); };
    setup.Tools = tools;
    setup.Alpha = kAnalysisAlpha;
    setup.ItemNames = itemNames;
    auto* rulers = new TMeasureRulers(std::move(setup), form);
    // Set after construction, and needed: eventFilter handles the chart's double-click only when
    // m_LowerPanel is not null.
    rulers->m_LowerPanel = lowerPanel;
    rulers->m_ScrollBar = scrollBar;
    if (chart) chart->installEventFilter(rulers);
    return rulers;
}

QLabel* TMeasureRulers::MakeRuler(const char* name, TMeasureShape shape) {
    // As a sibling of the chart, a ruler takes its coordinates from the chart's parent.
    QWidget* parent = m_Setup.Chart ? m_Setup.Chart->parentWidget() : nullptr;
    auto* ruler = new QLabel(parent);
    ruler->setObjectName(QString::fromLatin1(name));
    // Lets the fixed picture fill any width and height the label is given.
    ruler->setScaledContents(true);
    ruler->setAttribute(Qt::WA_TranslucentBackground);
    ruler->setPixmap(QPixmap::fromImage(RulerPicture(shape, m_Setup.Alpha)));
    ruler->setCursor(Qt::SizeAllCursor);
    ruler->hide();
    // The labels have no mouse code of their own; dragging and hiding happen in eventFilter.
    ruler->installEventFilter(this);
    return ruler;
}

QLabel* TMeasureRulers::RulerOf(TMeasureShape shape) const {
    return shape == TMeasureShape::Acceleration   ? ImgAcceleration
           : shape == TMeasureShape::Deceleration ? ImgDeceleration
                                                  : ImgVariability;
}

// Both templates of a shape share one label, so choosing the 15 bpm acceleration resizes the 10
// bpm one if that is shown. Rulers of other shapes stay where they are.
void TMeasureRulers::Choose(TMeasureTemplate tool) {
    // Fetched anew for each choice, so the size follows the renderer's present paper speed and
    // scale. With no renderer the notice appears, as for a chart that is not enlarged.
    TDrawDocument2* drawer = m_Setup.Drawer ? m_Setup.Drawer() : nullptr;
    if (!m_Setup.Enlarged || !m_Setup.Enlarged() || !drawer) {
        const QString caption =
            m_Setup.Form ? m_Setup.Form->GetText(QStringLiteral("Tips"), QStringLiteral("提示")) : QStringLiteral("提示");
        const QString text = m_Setup.Form ? m_Setup.Form->GetText(QStringLiteral("UseToolsMustInAlClient"),
                                                                  QStringLiteral("必须放大CTG图才能使用工具"))
                                          : QStringLiteral("必须放大CTG图才能使用工具");
        ShowMessageBox(nullptr, caption, text, QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    QLabel* ruler = RulerOf(ShapeOf(tool));
    // The present width is handed in because ChartTemplate keeps it when the paper speed is not 1,
    // 2 or 3.
    ruler->setGeometry(ChartTemplate(tool, drawer->GetPaperSpeed(), drawer->GetScaleY(), ruler->width(),
                                     m_Setup.FirstLeft));
    ruler->show();
    // Puts the chosen ruler above the chart and above rulers shown earlier.
    ruler->raise();
}

void TMeasureRulers::HideAll() {
    for (QLabel* ruler : {ImgAcceleration, ImgDeceleration, ImgVariability}) ruler->hide();
    // Ends a drag in progress, so that a ruler shown later does not follow the mouse without a new
    // press.
    m_Dragging = {};
}

// Tests each ruler's own hidden flag, so a shown ruler counts even while its window is off screen.
bool TMeasureRulers::AnyShown() const {
    return !ImgAcceleration->isHidden() || !ImgDeceleration->isHidden() || !ImgVariability->isHidden();
}

// Finds out first which ruler, if any, the event belongs to. Ruler mouse events are consumed here;
// whatever is not handled goes to the base class.
bool TMeasureRulers::eventFilter(QObject* watched, QEvent* event) {
    int kind = -1;
    for (TMeasureShape shape : {TMeasureShape::Acceleration, TMeasureShape::Deceleration, TMeasureShape::Variability})
        if (watched == RulerOf(shape)) kind = ShapeIndex(shape);
    if (kind < 0) {
        if (watched == m_Setup.Chart && m_LowerPanel) {
            // The press is noted but not consumed, so the chart still receives it.
            if (event->type() == QEvent::MouseButtonPress)
                m_PressPoint = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (event->type() == QEvent::MouseButtonDblClick) {
                ToggleEnlargedChart(m_LowerPanel, m_Setup.Chart, m_Setup.Drawer ? m_Setup.Drawer() : nullptr,
                                    m_ScrollBar, this);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
    auto* ruler = static_cast<QLabel*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_PressPoint = static_cast<QMouseEvent*>(event)->position().toPoint();
            m_Dragging[static_cast<size_t>(kind)] = true;
            return true;
        // The position is relative to the ruler, so adding its distance from the press point keeps
        // the same spot under the mouse. A ruler at (100, 50) pressed at (10, 5) with the mouse
        // now at (17, 9) moves to (107, 54).
        case QEvent::MouseMove:
            // No bound: a ruler may leave the chart; its parent clips it.
            if (m_Dragging[static_cast<size_t>(kind)])
                ruler->move(ruler->pos() + static_cast<QMouseEvent*>(event)->position().toPoint() - m_PressPoint);
            return true;
        case QEvent::MouseButtonRelease:
            m_Dragging[static_cast<size_t>(kind)] = false;
            return true;
        case QEvent::MouseButtonDblClick:
            // The press before the double-click has started a drag, which must end with the ruler
            // hidden.
            m_Dragging[static_cast<size_t>(kind)] = false;
            ruler->hide();
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

// The order matters: the panel is switched, the layouts give the chart its new size, the bitmap
// follows, and then the renderer draws. Drawing earlier would use the previous size.
void ToggleEnlargedChart(QWidget* lowerPanel, QWidget* chart, TDrawDocument2* drawer, QScrollBar* scrollBar,
                         TMeasureRulers* rulers) {
    if (!lowerPanel || !chart) return;
    lowerPanel->setVisible(lowerPanel->isHidden());
    // The chart takes its new size now, and its bitmap with it.
    for (QWidget* w = chart->parentWidget(); w; w = w->parentWidget())
        if (QLayout* layout = w->layout()) layout->activate();
    // Called for its effect on the bitmap; the returned image is not needed.
    if (auto* surface = dynamic_cast<TChartSurface*>(chart)) (void)surface->Canvas();
    if (drawer) drawer->SetStartPos(scrollBar ? scrollBar->value() : 0);
    // Their size and place belonged to the chart as it was before the switch.
    if (rulers) rulers->HideAll();
}
