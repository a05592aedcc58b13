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

constexpr TMeasureTemplate kGlassTools[6] = {
    TMeasureTemplate::Acceleration10, TMeasureTemplate::Acceleration15, TMeasureTemplate::Deceleration10,
    TMeasureTemplate::Deceleration15, TMeasureTemplate::Variability5,   TMeasureTemplate::Variability25};

// The transparent picture of a template: an outline the label stretches.
QPixmap GlassTemplatePicture(TMeasureShape shape) {
    QPixmap picture(120, 120);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x00, 0x60, 0xC0);
    painter.setPen(QPen(ink, 3));
    QColor fill = ink;
    fill.setAlpha(40);
    painter.setBrush(fill);
    switch (shape) {
        case TMeasureShape::Acceleration: {
            QPainterPath path(QPointF(2, 118));
            path.lineTo(30, 2);
            path.lineTo(90, 2);
            path.lineTo(118, 118);
            painter.drawPath(path);
            break;
        }
        case TMeasureShape::Deceleration: {
            QPainterPath path(QPointF(2, 2));
            path.lineTo(30, 118);
            path.lineTo(90, 118);
            path.lineTo(118, 2);
            painter.drawPath(path);
            break;
        }
        case TMeasureShape::Variability:
            painter.drawRect(QRectF(1.5, 1.5, 117, 117));
            painter.setPen(QPen(ink, 1, Qt::DashLine));
            painter.drawLine(QPointF(0, 60), QPointF(120, 60));
            break;
    }
    return picture;
}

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

void TfrmMonitorForm::ConnectMeasureTools() {
    // The chart's templates: pictures of their own, stretched over the chart.
    const TMeasureShape shapes[3] = {TMeasureShape::Acceleration, TMeasureShape::Deceleration,
                                     TMeasureShape::Variability};
    QLabel* chartTools[3] = {ImgAcceleration, ImgDeceleration, ImgVariability};
    for (int i = 0; i < 3; ++i) {
        chartTools[i]->setAttribute(Qt::WA_TranslucentBackground);
        chartTools[i]->setPixmap(GlassTemplatePicture(shapes[i]));
        WatchTemplate(chartTools[i], i, false);
    }

    const int image = kGlassPanelSize - 2 * kGlassInset;
    PanelTBarGlass = new TKVImagePanel(PanelGlass);
    PanelTBarGlass->setObjectName(QStringLiteral("PanelTBarGlass"));
    PanelTBarGlass->setGeometry(kGlassInset, kGlassInset, image, image);
    PanelGlass->SetColor(QColor(0x37, 0x47, 0x4F));
    imgMagnifyingGlass = new TChartSurface(PanelTBarGlass);
    imgMagnifyingGlass->setObjectName(QStringLiteral("imgMagnifyingGlass"));
    imgMagnifyingGlass->setGeometry(0, 0, image, image);
    imgMagnifyingGlass->setContextMenuPolicy(Qt::CustomContextMenu);
    ImgGlassAcc = GlassToolLabel(PanelTBarGlass, "ImgGlassAcc", TMeasureShape::Acceleration);
    ImgGlassDec = GlassToolLabel(PanelTBarGlass, "ImgGlassDec", TMeasureShape::Deceleration);
    ImgGlassVar = GlassToolLabel(PanelTBarGlass, "ImgGlassVar", TMeasureShape::Variability);
    WatchTemplate(ImgGlassAcc, 0, true);
    WatchTemplate(ImgGlassDec, 1, true);
    WatchTemplate(ImgGlassVar, 2, true);
    lbGlassPos = new QLabel(PanelTBarGlass);
    lbGlassPos->setObjectName(QStringLiteral("lbGlassPos"));
    lbGlassPos->setAutoFillBackground(true);
    QPalette palette = lbGlassPos->palette();
    palette.setColor(QPalette::Window, ColorFromTColor(8454143));
    lbGlassPos->setPalette(palette);
    SetFontHeight(lbGlassPos, -16);
    lbGlassPos->hide();
    tBarGlass = new QSlider(Qt::Horizontal, PanelTBarGlass);
    tBarGlass->setObjectName(QStringLiteral("tBarGlass"));
    tBarGlass->setRange(0, kGlassZoomMax);
    tBarGlass->setPageStep(1);
    // At the bottom, inside the round window.
    tBarGlass->setGeometry(image / 2 - 60, image - 48, 120, 22);
    connect(tBarGlass, &QSlider::valueChanged, this, &TfrmMonitorForm::tBarGlassChange);

    TMonitorMouse::THandlers glass;
    glass.Press = [this](QMouseEvent* e) { imgMagnifyingGlassMouseDown(e); };
    glass.Move = [this](QMouseEvent* e) { imgMagnifyingGlassMouseMove(e); };
    glass.Release = [this](QMouseEvent* e) { imgMagnifyingGlassMouseUp(e); };
    glass.Click = [this] { imgMagnifyingGlassClick(); };
    glass.DoubleClick = [this] { imgMagnifyingGlassDblClick(); };
    m_Mouse->Watch(imgMagnifyingGlass, std::move(glass));
    TMonitorMouse::THandlers reading;
    reading.Click = [this] { lbGlassPosClick(); };
    m_Mouse->Watch(lbGlassPos, std::move(reading));

    // The menus: six templates on the chart and in the magnifier.
    static const char* const kCaptions[6] = {"加速【10bpm*10s】", "加速【15bpm*15s】", "减速【10bpm*10s】",
                                             "减速【15bpm*15s】", "变异【5bpm*2min】", "变异【25bpm*2min】"};
    static const char* const kChartNames[6] = {"pupAcceleration10", "pupAcceleration15", "pupDeceleration10",
                                               "pupDeceleration15", "pupVariability5",   "pupVariability25"};
    static const char* const kGlassNames[6] = {"popGlassAcceleration10", "popGlassAcceleration15",
                                               "popGlassDeceleration10", "popGlassDeceleration15",
                                               "popGlassVariability5",   "popGlassVariability25"};
    popAnalysisTools = ImagePopupMenu->addMenu(QStringLiteral("辅助分析工具"));
    popAnalysisTools->setObjectName(QStringLiteral("popAnalysisTools"));
    popGlassTool = ImagePopupMenu->addAction(QStringLiteral("放大镜工具"));
    popGlassTool->setObjectName(QStringLiteral("popGlassTool"));
    connect(popGlassTool, &QAction::triggered, this, &TfrmMonitorForm::popGlassToolClick);
    GlassPopupMenu = new QMenu(this);
    GlassPopupMenu->setObjectName(QStringLiteral("GlassPopupMenu"));
    for (int i = 0; i < 6; ++i) {
        const TMeasureTemplate tool = kGlassTools[i];
        pupTemplates[i] = popAnalysisTools->addAction(QString::fromUtf8(kCaptions[i]));
        pupTemplates[i]->setObjectName(QString::fromLatin1(kChartNames[i]));
        connect(pupTemplates[i], &QAction::triggered, this, [this, tool] { ShowChartTemplate(tool); });
        popGlassTemplates[i] = GlassPopupMenu->addAction(QString::fromUtf8(kCaptions[i]));
        popGlassTemplates[i]->setObjectName(QString::fromLatin1(kGlassNames[i]));
        connect(popGlassTemplates[i], &QAction::triggered, this, [this, tool] { ShowGlassTemplate(tool); });
    }
    pupGlassCloseTools = GlassPopupMenu->addAction(QStringLiteral("关闭镜中辅助分析工具"));
    pupGlassCloseTools->setObjectName(QStringLiteral("pupGlassCloseTools"));
    connect(pupGlassCloseTools, &QAction::triggered, this, &TfrmMonitorForm::pupGlassCloseToolsClick);
    connect(imgMagnifyingGlass, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { GlassPopupMenu->popup(imgMagnifyingGlass->mapToGlobal(at)); });
    // Placed by their own rules: the proportional re-layout leaves them alone.
    for (QWidget* tool : PanelGlass->findChildren<QWidget*>()) SetTag(tool, -1);
    for (QWidget* tool : {static_cast<QWidget*>(PanelGlass), static_cast<QWidget*>(ImgAcceleration),
                          static_cast<QWidget*>(ImgDeceleration), static_cast<QWidget*>(ImgVariability)})
        SetTag(tool, -1);
    Text("UseToolsMustAlClient", "必须双击放大窗口才能使用工具");
}

void TfrmMonitorForm::WatchTemplate(QLabel* tool, int shape, bool glass) {
    TMonitorMouse::THandlers handlers;
    handlers.Press = [this, shape](QMouseEvent* e) {
        if (e->button() != Qt::LeftButton) return;
        m_PressPoint = e->position().toPoint();
        m_ToolDragging[shape] = true;
    };
    handlers.Move = [this, tool, shape](QMouseEvent* e) {
        if (!m_ToolDragging[shape]) return;
        const QPoint at = e->position().toPoint();
        tool->move(tool->pos() + at - m_PressPoint);
    };
    handlers.Release = [this, shape](QMouseEvent*) { m_ToolDragging[shape] = false; };
    handlers.DoubleClick = [this, tool, glass] {
        tool->hide();
        if (glass) ShowMagnifierReading();
    };
    m_Mouse->Watch(tool, std::move(handlers));
}

void TfrmMonitorForm::HideMeasureTools() {
    for (QWidget* tool : {static_cast<QWidget*>(ImgAcceleration), static_cast<QWidget*>(ImgDeceleration),
                          static_cast<QWidget*>(ImgVariability), static_cast<QWidget*>(PanelGlass)})
        tool->hide();
}

void TfrmMonitorForm::ShowChartTemplate(TMeasureTemplate tool) {
    if (!AlignClient()) {
        ShowInfo(Text("UseToolsMustAlClient", "必须双击放大窗口才能使用工具"));
        return;
    }
    if (!m_DrawDocument) return;
    const TMeasureShape shape = ShapeOf(tool);
    QLabel* label = shape == TMeasureShape::Acceleration   ? ImgAcceleration
                    : shape == TMeasureShape::Deceleration ? ImgDeceleration
                                                           : ImgVariability;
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
    for (QLabel* tool : {ImgGlassAcc, ImgGlassDec, ImgGlassVar}) tool->hide();
    const int image = kGlassPanelSize - 2 * kGlassInset;
    PanelGlass->resize(kGlassPanelSize, kGlassPanelSize);
    PanelTBarGlass->setGeometry(kGlassInset, kGlassInset, image, image);
    imgMagnifyingGlass->setGeometry(0, 0, image, image);
    lbGlassPos->adjustSize();
    lbGlassPos->move(image / 2 + 10, image / 2 - lbGlassPos->height() - 10);
    for (QWidget* round : {static_cast<QWidget*>(PanelGlass), static_cast<QWidget*>(PanelTBarGlass)})
        round->setMask(QRegion(round->rect().adjusted(3, 3, -3, -3), QRegion::Ellipse));
    m_GlassSource = image / 2 + 1;
    const QPoint press = m_Drag.PressPoint();
    PanelGlass->move(press.x() - PanelGlass->width() / 2, press.y() - PanelGlass->height() / 2);
    DrawMagnifier();
    ShowMagnifierReading();
    PanelGlass->show();
    PanelGlass->raise();
    tBarGlass->setFocus();
}

void TfrmMonitorForm::DrawMagnifier() {
    QImage& glass = imgMagnifyingGlass->Canvas();
    const QImage& chart = ImageCTG->Canvas();
    const int s = m_GlassSource;
    const QRect source(PanelGlass->x() + (PanelGlass->width() - s) / 2,
                       PanelGlass->y() + (PanelGlass->height() - s) / 2, s, s);
    const int w = glass.width();
    const int h = glass.height();
    const QRectF target(0, 0, w - 1, h - 1);
    QPainter painter(&glass);
    // Beyond the chart's edge the copy shows paper.
    const QRect inside = source & chart.rect();
    if (inside != source) painter.fillRect(glass.rect(), Qt::white);
    if (!inside.isEmpty() && s > 0) {
        const double fx = target.width() / s;
        const double fy = target.height() / s;
        const QRectF part((inside.x() - source.x()) * fx, (inside.y() - source.y()) * fy, inside.width() * fx,
                          inside.height() * fy);
        painter.drawImage(part, chart, inside);
    }
    m_GlassCentreColour = glass.pixelColor(w / 2, h / 2 + 1);
    painter.setPen(QPen(Qt::red, 1));
    painter.drawLine(w / 2 + 1, (h / 30) * 14, w / 2 + 1, (h / 30) * 16);
    painter.drawLine((w / 30) * 14, h / 2 + 1, (w / 30) * 16, h / 2 + 1);
    painter.end();
    imgMagnifyingGlass->update();
}

void TfrmMonitorForm::ShowMagnifierReading() {
    lbGlassPos->hide();
    if (!m_DrawDocument) return;
    const QRgb centre = m_GlassCentreColour.rgb();
    bool onCurve = false;
    for (int line :
         {m_ClientConfig->ColorFhrLine1, m_ClientConfig->ColorFhrLine2, m_ClientConfig->ColorFhrLine3})
        onCurve = onCurve || ColorFromTColor(line).rgb() == centre;
    if (!onCurve) return;
    const int value = GlassValue(PanelGlass->y(), PanelGlass->height(), m_DrawDocument->GetTopMargin(),
                                 m_DrawDocument->GetFhrTop(), m_DrawDocument->GetScaleY());
    QPalette palette = lbGlassPos->palette();
    palette.setColor(QPalette::WindowText, m_GlassCentreColour);
    lbGlassPos->setPalette(palette);
    lbGlassPos->setText(GlassCaption(value, m_DrawDocument->GetCTGStandard()));
    lbGlassPos->adjustSize();
    const int image = imgMagnifyingGlass->height();
    lbGlassPos->move(lbGlassPos->x(), GlassReadingTop(image, lbGlassPos->height(), !ImgGlassVar->isHidden(),
                                                      ImgGlassVar->height(), m_GlassSource,
                                                      m_DrawDocument->GetScaleY(), !ImgGlassDec->isHidden()));
    lbGlassPos->show();
    lbGlassPos->raise();
}

void TfrmMonitorForm::imgMagnifyingGlassMouseDown(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_PressPoint = event->position().toPoint();
    m_GlassDragging = true;
}

void TfrmMonitorForm::imgMagnifyingGlassMouseMove(QMouseEvent* event) {
    if (!m_GlassDragging) return;
    PanelGlass->move(GlassDragTo(PanelGlass->pos(), m_PressPoint, event->position().toPoint(),
                                 PanelGlass->width(), PanelGlass->height(), PanelLeft->width(),
                                 PanelLeft->height()));
    DrawMagnifier();
    ShowMagnifierReading();
}

void TfrmMonitorForm::imgMagnifyingGlassMouseUp(QMouseEvent*) {
    m_GlassDragging = false;
}

void TfrmMonitorForm::imgMagnifyingGlassDblClick() {
    m_GlassDragging = false;
    PanelGlass->hide();
}

void TfrmMonitorForm::imgMagnifyingGlassClick() {
    tBarGlass->setFocus();
}

void TfrmMonitorForm::lbGlassPosClick() {
    lbGlassPos->hide();
}

void TfrmMonitorForm::PlaceGlassTemplate(TMeasureTemplate tool) {
    if (!m_DrawDocument) return;
    const TMeasureShape shape = ShapeOf(tool);
    QLabel* label = shape == TMeasureShape::Acceleration   ? ImgGlassAcc
                    : shape == TMeasureShape::Deceleration ? ImgGlassDec
                                                           : ImgGlassVar;
    label->setGeometry(GlassTemplate(tool, m_DrawDocument->GetPaperSpeed(), m_DrawDocument->GetScaleY(),
                                     imgMagnifyingGlass->width(), m_GlassSource, label->width()));
    for (QLabel* other : {ImgGlassAcc, ImgGlassDec, ImgGlassVar})
        if (other != label) other->hide();
    label->show();
    label->raise();
    lbGlassPos->raise();
    tBarGlass->raise();
}

void TfrmMonitorForm::ShowGlassTemplate(TMeasureTemplate tool) {
    PlaceGlassTemplate(tool);
    ShowMagnifierReading();
}

void TfrmMonitorForm::pupGlassCloseToolsClick() {
    for (QLabel* tool : {ImgGlassAcc, ImgGlassDec, ImgGlassVar}) tool->hide();
}

void TfrmMonitorForm::tBarGlassChange() {
    const int old = m_GlassSource;
    m_GlassSource = GlassSourceFor(imgMagnifyingGlass->width(), tBarGlass->value());
    DrawMagnifier();
    if (!m_DrawDocument) return;
    const double scale = m_DrawDocument->GetScaleY();
    const int image = imgMagnifyingGlass->height();
    // The visible template again at the new scale, its amplitude read back from its height.
    const std::pair<QLabel*, TMeasureShape> shown[3] = {{ImgGlassAcc, TMeasureShape::Acceleration},
                                                        {ImgGlassDec, TMeasureShape::Deceleration},
                                                        {ImgGlassVar, TMeasureShape::Variability}};
    for (const auto& [label, shape] : shown) {
        if (label->isHidden()) continue;
        ShowGlassTemplate(TemplateForAmplitude(shape, GlassAmplitude(label->height(), image, old, scale)));
        return;
    }
}
