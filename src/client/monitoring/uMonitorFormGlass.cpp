// The measuring templates and the magnifier of an enlarged monitoring window:
// the chart menu's tools, dragging, the magnified copy with its cross-hair
// and FHR reading, and the zoom.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QSlider>

#include "KVImagePanel.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uColor.h"
#include "uDrawDocument.h"
#include "uMonitorForm.h"
#include "uMonitorFormSupport.h"

using namespace MeasureTools;

namespace {

// The order is shared with the captions and object names in ConnectMeasureTools, which uses one
// index for all of them. Moving an entry here alone would put a caption on the wrong template.
constexpr TMeasureTemplate kGlassTools[6] = {
    TMeasureTemplate::Acceleration10, TMeasureTemplate::Acceleration15, TMeasureTemplate::Deceleration10,
    TMeasureTemplate::Deceleration15, TMeasureTemplate::Variability5,   TMeasureTemplate::Variability25};

// The transparent picture of a template: an outline the label stretches.
QPixmap GlassTemplatePicture(TMeasureShape shape) {
    // The outlines keep about 2 pixels from the edge so that half of the 3-pixel pen, 1.5 pixels,
    // is not cut off.
    QPixmap picture(120, 120);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x00, 0x60, 0xC0);
    painter.setPen(QPen(ink, 3));
    QColor fill = ink;
    // An alpha of 40 out of 255, about 16 percent, tints the area and leaves the trace beneath
    // readable.
    fill.setAlpha(40);
    painter.setBrush(fill);
    switch (shape) {
        // y grows downwards, so the flat part at y = 2 is the top of a hill. The path is left
        // open: the fill closes it, but no line is drawn along the base.
        case TMeasureShape::Acceleration: {
            QPainterPath path(QPointF(2, 118));
            path.lineTo(30, 2);
            path.lineTo(90, 2);
            path.lineTo(118, 118);
            painter.drawPath(path);
            break;
        }
        // The same trapezoid upside down, open at the top.
        case TMeasureShape::Deceleration: {
            QPainterPath path(QPointF(2, 2));
            path.lineTo(30, 118);
            path.lineTo(90, 118);
            path.lineTo(118, 2);
            painter.drawPath(path);
            break;
        }
        // From 1.5 to 118.5 with a 3-pixel pen, the frame covers exactly 0 to 120. The dashed line
        // marks the middle of the band at y = 60.
        case TMeasureShape::Variability:
            painter.drawRect(QRectF(1.5, 1.5, 117, 117));
            painter.setPen(QPen(ink, 1, Qt::DashLine));
            painter.drawLine(QPointF(0, 60), QPointF(120, 60));
            break;
    }
    return picture;
}

// Makes a hidden label for the magnifier. Scaled contents let one picture serve every size that
// PlaceGlassTemplate sets; the parent owns the label.
QLabel* GlassToolLabel(QWidget* parent, const char* name, TMeasureShape shape) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setScaledContents(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setPixmap(GlassTemplatePicture(shape));
    label->hide();
    return label;
}

}  // namespace

// Builds the magnifier, its menu and the mouse handlers. It is to run once, since a second call
// would add all of them again, and only when the chart's labels, PanelGlass, ImagePopupMenu and
// m_Mouse exist.
void TfrmMonitorForm::ConnectMeasureTools() {
    // The chart's templates: pictures of their own, stretched over the chart.
    const TMeasureShape shapes[3] = {TMeasureShape::Acceleration, TMeasureShape::Deceleration,
                                     TMeasureShape::Variability};
    QLabel* chartTools[3] = {Chart->ImgAcceleration, Chart->ImgDeceleration, Chart->ImgVariability};
    // The index is also the template's slot in m_ToolDragging: 0 acceleration, 1 deceleration, 2
    // variability. The magnifier's labels below use the same numbers.
    for (int i = 0; i < 3; ++i) {
        chartTools[i]->setAttribute(Qt::WA_TranslucentBackground);
        chartTools[i]->setPixmap(GlassTemplatePicture(shapes[i]));
        WatchTemplate(chartTools[i], i, false);
    }

    const int image = kGlassPanelSize - 2 * kGlassInset;
    Chart->PanelTBarGlass = new TKVImagePanel(Chart->PanelGlass);
    Chart->PanelTBarGlass->setObjectName(QStringLiteral("PanelTBarGlass"));
    Chart->PanelTBarGlass->setGeometry(kGlassInset, kGlassInset, image, image);
    Chart->PanelGlass->SetColor(QColor(0x37, 0x47, 0x4F));
    Chart->imgMagnifyingGlass = new TChartSurface(Chart->PanelTBarGlass);
    Chart->imgMagnifyingGlass->setObjectName(QStringLiteral("imgMagnifyingGlass"));
    Chart->imgMagnifyingGlass->setGeometry(0, 0, image, image);
    // Without this policy the surface would not emit customContextMenuRequested, which opens the
    // magnifier's menu further down.
    Chart->imgMagnifyingGlass->setContextMenuPolicy(Qt::CustomContextMenu);
    Chart->ImgGlassAcc = GlassToolLabel(Chart->PanelTBarGlass, "ImgGlassAcc", TMeasureShape::Acceleration);
    Chart->ImgGlassDec = GlassToolLabel(Chart->PanelTBarGlass, "ImgGlassDec", TMeasureShape::Deceleration);
    Chart->ImgGlassVar = GlassToolLabel(Chart->PanelTBarGlass, "ImgGlassVar", TMeasureShape::Variability);
    WatchTemplate(Chart->ImgGlassAcc, 0, true);
    WatchTemplate(Chart->ImgGlassDec, 1, true);
    WatchTemplate(Chart->ImgGlassVar, 2, true);
    Chart->lbGlassPos = new QLabel(Chart->PanelTBarGlass);
    Chart->lbGlassPos->setObjectName(QStringLiteral("lbGlassPos"));
    // A label does not paint its window colour by default, so the palette set below would
    // otherwise not show.
    Chart->lbGlassPos->setAutoFillBackground(true);
    QPalette palette = Chart->lbGlassPos->palette();
    palette.setColor(QPalette::Window, ColorFromTColor(8454143));
    Chart->lbGlassPos->setPalette(palette);
    SetFontHeight(Chart->lbGlassPos, -16);
    Chart->lbGlassPos->hide();
    Chart->tBarGlass = new QSlider(Qt::Horizontal, Chart->PanelTBarGlass);
    Chart->tBarGlass->setObjectName(QStringLiteral("tBarGlass"));
    Chart->tBarGlass->setRange(0, kGlassZoomMax);
    Chart->tBarGlass->setPageStep(1);
    // At the bottom, inside the round window.
    Chart->tBarGlass->setGeometry(image / 2 - 60, image - 48, 120, 22);
    // Connected after the range is set, so that preparing the slider cannot start a redraw.
    connect(Chart->tBarGlass, &QSlider::valueChanged, this, &TfrmMonitorForm::tBarGlassChange);

    TMonitorMouse::THandlers glass;
    glass.Press = [this](QMouseEvent* e) { imgMagnifyingGlassMouseDown(e); };
    glass.Move = [this](QMouseEvent* e) { imgMagnifyingGlassMouseMove(e); };
    glass.Release = [this](QMouseEvent* e) { imgMagnifyingGlassMouseUp(e); };
    glass.Click = [this] { imgMagnifyingGlassClick(); };
    glass.DoubleClick = [this] { imgMagnifyingGlassDblClick(); };
    m_Mouse->Watch(Chart->imgMagnifyingGlass, std::move(glass));
    TMonitorMouse::THandlers reading;
    reading.Click = [this] { lbGlassPosClick(); };
    m_Mouse->Watch(Chart->lbGlassPos, std::move(reading));

    // The menus: six templates on the chart and in the magnifier.
    static const char* const kCaptions[6] = {"加速【10bpm*10s】", "加速【15bpm*15s】", "减速【10bpm*10s】",
                                             "减速【15bpm*15s】", "变异【5bpm*2min】", "变异【25bpm*2min】"};
    static const char* const kChartNames[6] = {"pupAcceleration10", "pupAcceleration15", "pupDeceleration10",
                                               "pupDeceleration15", "pupVariability5",   "pupVariability25"};
    static const char* const kGlassNames[6] = {"popGlassAcceleration10", "popGlassAcceleration15",
                                               "popGlassDeceleration10", "popGlassDeceleration15",
                                               "popGlassVariability5",   "popGlassVariability25"};
    Chart->popAnalysisTools = Chart->ImagePopupMenu->addMenu(QStringLiteral("辅助分析工具"));
    Chart->popAnalysisTools->setObjectName(QStringLiteral("popAnalysisTools"));
    Chart->popGlassTool = Chart->ImagePopupMenu->addAction(QStringLiteral("放大镜工具"));
    Chart->popGlassTool->setObjectName(QStringLiteral("popGlassTool"));
    connect(Chart->popGlassTool, &QAction::triggered, this, &TfrmMonitorForm::popGlassToolClick);
    Chart->GlassPopupMenu = new QMenu(this);
    Chart->GlassPopupMenu->setObjectName(QStringLiteral("GlassPopupMenu"));
    // Each template gets one action on the chart's menu and one on the magnifier's. The tool is
    // copied into the lambdas because the loop's constant is gone when an action fires.
    for (int i = 0; i < 6; ++i) {
        const TMeasureTemplate tool = kGlassTools[i];
        Chart->pupTemplates[i] = Chart->popAnalysisTools->addAction(QString::fromUtf8(kCaptions[i]));
        Chart->pupTemplates[i]->setObjectName(QString::fromLatin1(kChartNames[i]));
        connect(Chart->pupTemplates[i], &QAction::triggered, this, [this, tool] { ShowChartTemplate(tool); });
        Chart->popGlassTemplates[i] = Chart->GlassPopupMenu->addAction(QString::fromUtf8(kCaptions[i]));
        Chart->popGlassTemplates[i]->setObjectName(QString::fromLatin1(kGlassNames[i]));
        connect(Chart->popGlassTemplates[i], &QAction::triggered, this,
                [this, tool] { ShowGlassTemplate(tool); });
    }
    Chart->pupGlassCloseTools = Chart->GlassPopupMenu->addAction(QStringLiteral("关闭镜中辅助分析工具"));
    Chart->pupGlassCloseTools->setObjectName(QStringLiteral("pupGlassCloseTools"));
    connect(Chart->pupGlassCloseTools, &QAction::triggered, this, &TfrmMonitorForm::pupGlassCloseToolsClick);
    // The signal gives a point within the surface, while popup expects screen coordinates.
    connect(Chart->imgMagnifyingGlass, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        Chart->GlassPopupMenu->popup(Chart->imgMagnifyingGlass->mapToGlobal(at));
    });
    // Placed by their own rules: the proportional re-layout leaves them alone.
    for (QWidget* tool : Chart->PanelGlass->findChildren<QWidget*>()) SetTag(tool, -1);
    // findChildren above takes in what lies under PanelGlass at any depth, so it has to come after
    // the magnifier's widgets are made. The panel itself and the chart's own templates are not
    // among its children and are tagged here.
    for (QWidget* tool :
         {static_cast<QWidget*>(Chart->PanelGlass), static_cast<QWidget*>(Chart->ImgAcceleration),
          static_cast<QWidget*>(Chart->ImgDeceleration), static_cast<QWidget*>(Chart->ImgVariability)})
        SetTag(tool, -1);
    Text("UseToolsMustAlClient", "必须双击放大窗口才能使用工具");
}

// Lets a template be dragged with the left button and hidden by a double click. The chart's and
// the magnifier's template of one shape share a drag flag, and all of them share m_PressPoint,
// which works because one mouse drags one thing at a time.
void TfrmMonitorForm::WatchTemplate(QLabel* tool, int shape, bool glass) {
    TMonitorMouse::THandlers handlers;
    handlers.Press = [this, shape](QMouseEvent* e) {
        if (e->button() != Qt::LeftButton) return;
        Chart->m_PressPoint = e->position().toPoint();
        Chart->m_ToolDragging[shape] = true;
    };
    handlers.Move = [this, tool, shape](QMouseEvent* e) {
        if (!Chart->m_ToolDragging[shape]) return;
        const QPoint at = e->position().toPoint();
        // Both points are relative to the label, so adding their difference keeps the grabbed spot
        // under the mouse. A label at (100, 50), pressed at (10, 10) with the mouse now at (14,
        // 7), moves to (104, 47). The press point stays unchanged because the label has moved
        // along.
        tool->move(tool->pos() + at - Chart->m_PressPoint);
    };
    handlers.Release = [this, shape](QMouseEvent*) { Chart->m_ToolDragging[shape] = false; };
    handlers.DoubleClick = [this, tool, glass] {
        tool->hide();
        // The reading's height depends on which templates are visible, so it is placed again after
        // one is hidden.
        if (glass) ShowMagnifierReading();
    };
    m_Mouse->Watch(tool, std::move(handlers));
}

// Hiding PanelGlass takes the magnifier's contents with it, but its templates keep their own
// hidden state until popGlassToolClick resets them.
void TfrmMonitorForm::HideMeasureTools() {
    for (QWidget* tool :
         {static_cast<QWidget*>(Chart->ImgAcceleration), static_cast<QWidget*>(Chart->ImgDeceleration),
          static_cast<QWidget*>(Chart->ImgVariability), static_cast<QWidget*>(Chart->PanelGlass)})
        tool->hide();
}

// Needs the enlarged window, and says so if it is not. Unlike in the magnifier, showing one
// template leaves the others on the chart, so up to three can be compared.
void TfrmMonitorForm::ShowChartTemplate(TMeasureTemplate tool) {
    if (!AlignClient()) {
        ShowInfo(Text("UseToolsMustAlClient", "必须双击放大窗口才能使用工具"));
        return;
    }
    if (!m_DrawDocument) return;
    const TMeasureShape shape = ShapeOf(tool);
    QLabel* label = shape == TMeasureShape::Acceleration   ? Chart->ImgAcceleration
                    : shape == TMeasureShape::Deceleration ? Chart->ImgDeceleration
                                                           : Chart->ImgVariability;
    label->setGeometry(
        ChartTemplate(tool, m_DrawDocument->GetPaperSpeed(), m_DrawDocument->GetScaleY(), label->width()));
    label->show();
    label->raise();
}

void TfrmMonitorForm::popGlassToolClick() {
    if (!AlignClient()) {
        ShowInfo(Text("UseToolsMustAlClient", "必须双击放大窗口才能使用工具"));
        return;
    }
    // The magnifier opens without a template, whatever was shown when it was last closed.
    for (QLabel* tool : {Chart->ImgGlassAcc, Chart->ImgGlassDec, Chart->ImgGlassVar}) tool->hide();
    const int image = kGlassPanelSize - 2 * kGlassInset;
    Chart->PanelGlass->resize(kGlassPanelSize, kGlassPanelSize);
    Chart->PanelTBarGlass->setGeometry(kGlassInset, kGlassInset, image, image);
    Chart->imgMagnifyingGlass->setGeometry(0, 0, image, image);
    Chart->lbGlassPos->adjustSize();
    // The reading starts 10 pixels right of and above the centre. adjustSize comes first because
    // the offset uses the label's height.
    Chart->lbGlassPos->move(image / 2 + 10, image / 2 - Chart->lbGlassPos->height() - 10);
    // A mask is a fixed region that does not follow a resize, so it is set again after the
    // geometry. The 3 pixels taken off each side trim the rim of the circle.
    for (QWidget* round :
         {static_cast<QWidget*>(Chart->PanelGlass), static_cast<QWidget*>(Chart->PanelTBarGlass)})
        round->setMask(QRegion(round->rect().adjusted(3, 3, -3, -3), QRegion::Ellipse));
    // The side of the chart square that gets magnified. Half the image gives about double size: an
    // image of 300 would take 151 pixels of chart.
    Chart->m_GlassSource = image / 2 + 1;
    const QPoint press = Chart->m_Drag.PressPoint();
    Chart->PanelGlass->move(press.x() - Chart->PanelGlass->width() / 2,
                            press.y() - Chart->PanelGlass->height() / 2);
    // The panel has to be in place before this call, because the copied square is worked out from
    // its position. The reading follows because it tests the colour found by the copy.
    DrawMagnifier();
    ShowMagnifierReading();
    Chart->PanelGlass->show();
    Chart->PanelGlass->raise();
    // With the focus on the slider, the arrow keys change the zoom.
    Chart->tBarGlass->setFocus();
}

void TfrmMonitorForm::DrawMagnifier() {
    QImage& glass = Chart->imgMagnifyingGlass->Canvas();
    const QImage& chart = Chart->ImageCTG->Canvas();
    const int s = Chart->m_GlassSource;
    // Centres the source square under the panel. A panel 300 wide at x = 100 with a source of 151
    // starts at 100 + 149 / 2 = 174, the division dropping the half. The panel's position is used
    // directly as chart pixels, so the two must share an origin.
    const QRect source(Chart->PanelGlass->x() + (Chart->PanelGlass->width() - s) / 2,
                       Chart->PanelGlass->y() + (Chart->PanelGlass->height() - s) / 2, s, s);
    // The colour kept here is what ShowMagnifierReading tests, so each move or zoom has to draw
    // before it reads.
    Chart->m_GlassCentreColour = DrawGlassCopy(glass, chart, source);
    Chart->imgMagnifyingGlass->update();
}

// Shows the FHR value at the centre if a curve passes there. The colour only decides whether there
// is a curve; the number is worked out from the panel's height on the chart, its margins and its
// scale.
void TfrmMonitorForm::ShowMagnifierReading() {
    // Hidden first, so that each early return below leaves no reading from an earlier position.
    Chart->lbGlassPos->hide();
    if (!m_DrawDocument) return;
    const QRgb centre = Chart->m_GlassCentreColour.rgb();
    bool onCurve = false;
    // The match is exact: a centre pixel of a slightly different shade, such as a blended edge of
    // the line, gives no reading.
    for (int line :
         {m_ClientConfig->ColorFhrLine1, m_ClientConfig->ColorFhrLine2, m_ClientConfig->ColorFhrLine3})
        onCurve = onCurve || ColorFromTColor(line).rgb() == centre;
    if (!onCurve) return;
    const int value =
        GlassValue(Chart->PanelGlass->y(), Chart->PanelGlass->height(), m_DrawDocument->GetTopMargin(),
                   m_DrawDocument->GetFhrTop(), m_DrawDocument->GetScaleY());
    QPalette palette = Chart->lbGlassPos->palette();
    palette.setColor(QPalette::WindowText, Chart->m_GlassCentreColour);
    Chart->lbGlassPos->setPalette(palette);
    Chart->lbGlassPos->setText(GlassCaption(value, m_DrawDocument->GetCTGStandard()));
    Chart->lbGlassPos->adjustSize();
    const int image = Chart->imgMagnifyingGlass->height();
    // Only the height changes; x stays where popGlassToolClick put it. isHidden asks for the
    // label's own state and so gives the right answer while the panel is not yet shown, as on
    // opening, when isVisible would be false for every template.
    Chart->lbGlassPos->move(
        Chart->lbGlassPos->x(),
        GlassReadingTop(image, Chart->lbGlassPos->height(), !Chart->ImgGlassVar->isHidden(),
                        Chart->ImgGlassVar->height(), Chart->m_GlassSource, m_DrawDocument->GetScaleY(),
                        !Chart->ImgGlassDec->isHidden()));
    Chart->lbGlassPos->show();
    Chart->lbGlassPos->raise();
}

void TfrmMonitorForm::imgMagnifyingGlassMouseDown(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    Chart->m_PressPoint = event->position().toPoint();
    Chart->m_GlassDragging = true;
}

void TfrmMonitorForm::imgMagnifyingGlassMouseMove(QMouseEvent* event) {
    if (!Chart->m_GlassDragging) return;
    // The new place is worked out from the panel's position, the press point and the sizes of the
    // panel and PanelLeft. The copy and then the reading are renewed on each move, so both follow
    // the drag.
    Chart->PanelGlass->move(GlassDragTo(Chart->PanelGlass->pos(), Chart->m_PressPoint,
                                        event->position().toPoint(), Chart->PanelGlass->width(),
                                        Chart->PanelGlass->height(), Chart->PanelLeft->width(),
                                        Chart->PanelLeft->height()));
    DrawMagnifier();
    ShowMagnifierReading();
}

void TfrmMonitorForm::imgMagnifyingGlassMouseUp(QMouseEvent*) {
    Chart->m_GlassDragging = false;
}

// The drag is ended here as well as on release. imgMagnifyingGlassMouseMove looks at the flag
// alone, so one left on would let the next move shift the panel when it is opened again.
void TfrmMonitorForm::imgMagnifyingGlassDblClick() {
    Chart->m_GlassDragging = false;
    Chart->PanelGlass->hide();
}

void TfrmMonitorForm::imgMagnifyingGlassClick() {
    Chart->tBarGlass->setFocus();
}

void TfrmMonitorForm::lbGlassPosClick() {
    Chart->lbGlassPos->hide();
}

// Shows one template in the magnifier and hides the other two. The image width and the source size
// go in with the paper speed and scale, so the template fits the magnified chart and not the chart
// beneath.
void TfrmMonitorForm::PlaceGlassTemplate(TMeasureTemplate tool) {
    if (!m_DrawDocument) return;
    const TMeasureShape shape = ShapeOf(tool);
    QLabel* label = shape == TMeasureShape::Acceleration   ? Chart->ImgGlassAcc
                    : shape == TMeasureShape::Deceleration ? Chart->ImgGlassDec
                                                           : Chart->ImgGlassVar;
    label->setGeometry(GlassTemplate(tool, m_DrawDocument->GetPaperSpeed(), m_DrawDocument->GetScaleY(),
                                     Chart->imgMagnifyingGlass->width(), Chart->m_GlassSource,
                                     label->width()));
    for (QLabel* other : {Chart->ImgGlassAcc, Chart->ImgGlassDec, Chart->ImgGlassVar})
        if (other != label) other->hide();
    // The order of raising matters: the template goes over the image, then the reading and the
    // slider go over the template, so that it covers neither.
    label->show();
    label->raise();
    Chart->lbGlassPos->raise();
    Chart->tBarGlass->raise();
}

// The template comes first because the reading is placed by its visibility and height. Without a
// drawing document no template is placed and the reading is only hidden.
void TfrmMonitorForm::ShowGlassTemplate(TMeasureTemplate tool) {
    PlaceGlassTemplate(tool);
    ShowMagnifierReading();
}

void TfrmMonitorForm::pupGlassCloseToolsClick() {
    for (QLabel* tool : {Chart->ImgGlassAcc, Chart->ImgGlassDec, Chart->ImgGlassVar}) tool->hide();
}

void TfrmMonitorForm::tBarGlassChange() {
    // The visible template still has the height it was given at the old zoom, so its amplitude can
    // only be read back with the old source size.
    const int old = Chart->m_GlassSource;
    Chart->m_GlassSource = GlassSourceFor(Chart->imgMagnifyingGlass->width(), Chart->tBarGlass->value());
    DrawMagnifier();
    if (!m_DrawDocument) return;
    const double scale = m_DrawDocument->GetScaleY();
    const int image = Chart->imgMagnifyingGlass->height();
    // The visible template again at the new scale, its amplitude read back from its height.
    const std::pair<QLabel*, TMeasureShape> shown[3] = {{Chart->ImgGlassAcc, TMeasureShape::Acceleration},
                                                        {Chart->ImgGlassDec, TMeasureShape::Deceleration},
                                                        {Chart->ImgGlassVar, TMeasureShape::Variability}};
    // The magnifier shows at most one template, so the loop stops at the first one found.
    // ShowGlassTemplate sizes it from the new source size and renews the reading too.
    for (const auto& [label, shape] : shown) {
        if (label->isHidden()) continue;
        ShowGlassTemplate(TemplateForAmplitude(shape, GlassAmplitude(label->height(), image, old, scale)));
        return;
    }
}
