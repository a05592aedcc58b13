// The archive window's magnifier over its enlarged chart: a round glass with
// a stretched copy of the chart square under it and a red cross, the FHR
// value under the cross, its own rulers at the magnification and three zoom
// steps on a keyboard-only track bar.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegion>
#include <QSlider>

#include "KVImagePanel.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uColor.h"
#include "uDocManager.h"
#include "uDrawDocument.h"
#include "uMeasureRulers.h"
#include "uMessageBoxService.h"

using namespace MeasureTools;

namespace {

// Builds a round panel that lies over the chart and redraws a small square of the chart's canvas
// at a larger scale. The state the methods share is m_GlassSource, the side of that square in
// chart pixels: opening the glass and the zoom slider set it, and the copy, the reading's place
// and the ruler sizes are worked out from it. RefreshGlass leaves the colour found by the copy in
// m_GlassColour, and RefreshGlassValue decides from that colour whether there is a value to show,
// so it has to run second. Mouse input arrives through GlassEvent, which the window's event filter
// calls before its own handling.
constexpr int kGlassLabelColor = 8454143;  // light yellow
// Paired by index with kCaptions and kNames in BuildGlass: entry 2, for instance, is
// Deceleration10 and belongs to popGlassDeceleration10. Reordering one list alone would make a
// menu item open another ruler.
constexpr TMeasureTemplate kGlassItems[6] = {
    TMeasureTemplate::Acceleration10, TMeasureTemplate::Acceleration15, TMeasureTemplate::Deceleration10,
    TMeasureTemplate::Deceleration15, TMeasureTemplate::Variability5,   TMeasureTemplate::Variability25};

}  // namespace

// Creates the widgets once, hidden; sizes and places come later, from popMagnifyingGlassToolClick.
// The nesting matters: the picture, rulers, reading and slider are children of PanelTBarGlass,
// which sits in PanelGlass, so their coordinates are relative to the picture area and hiding
// PanelGlass hides them too. The Qt parents own them all.
void TFrmDocManager::BuildGlass() {
    PanelGlass = new TKVImagePanel(TabSheetBed);
    PanelGlass->setObjectName(QStringLiteral("PanelGlass"));
    PanelGlass->SetColor(palette().color(QPalette::Mid));
    PanelGlass->hide();
    PanelTBarGlass = new TKVImagePanel(PanelGlass);
    PanelTBarGlass->setObjectName(QStringLiteral("PanelTBarGlass"));
    PanelTBarGlass->SetColor(Qt::white);
    imgMagnifyingGlass = new TChartSurface(PanelTBarGlass);
    imgMagnifyingGlass->setObjectName(QStringLiteral("imgMagnifyingGlass"));
    imgMagnifyingGlass->setCursor(Qt::SizeAllCursor);
    imgMagnifyingGlass->setContextMenuPolicy(Qt::CustomContextMenu);
    imgMagnifyingGlass->installEventFilter(this);
    // The three rulers differ only in name and picture. Scaled contents let one picture stretch to
    // whatever geometry ShowGlassRuler works out, so a new zoom needs no new pixmap.
    auto ruler = [this](const char* name, TMeasureShape shape) {
        auto* label = new QLabel(PanelTBarGlass);
        label->setObjectName(QString::fromLatin1(name));
        label->setScaledContents(true);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setPixmap(QPixmap::fromImage(TMeasureRulers::RulerPicture(shape, kGlassRulerAlpha)));
        label->setCursor(Qt::PointingHandCursor);
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        label->installEventFilter(this);
        label->hide();
        return label;
    };
    ImgGlassAcc = ruler("ImgGlassAcc", TMeasureShape::Acceleration);
    ImgGlassDec = ruler("ImgGlassDec", TMeasureShape::Deceleration);
    ImgGlassVar = ruler("ImgGlassVar", TMeasureShape::Variability);
    lbGlassPos = new QLabel(PanelTBarGlass);
    lbGlassPos->setObjectName(QStringLiteral("lbGlassPos"));
    lbGlassPos->setAutoFillBackground(true);
    QPalette yellow = lbGlassPos->palette();
    yellow.setColor(QPalette::Window, ColorFromTColor(kGlassLabelColor));
    lbGlassPos->setPalette(yellow);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    lbGlassPos->setFont(font);
    lbGlassPos->setCursor(Qt::PointingHandCursor);
    lbGlassPos->installEventFilter(this);
    lbGlassPos->hide();
    // Zero pixels high: used from the keyboard only, while it has the focus.
    tBarGlass = new QSlider(Qt::Horizontal, PanelTBarGlass);
    tBarGlass->setObjectName(QStringLiteral("tBarGlass"));
    tBarGlass->setRange(0, kGlassZoomMax);
    // Qt's default page step is 10, which would make Page Up and Page Down jump from one end of
    // this short range to the other.
    tBarGlass->setPageStep(1);
    tBarGlass->setFocusPolicy(Qt::StrongFocus);
    connect(tBarGlass, &QSlider::valueChanged, this, &TFrmDocManager::tBarGlassChange);

    GlassPopupMenu = new QMenu(this);
    GlassPopupMenu->setObjectName(QStringLiteral("GlassPopupMenu"));
    static const char* const kCaptions[6] = {"加速【10bpm*10s】", "加速【15bpm*15s】", "减速【10bpm*10s】",
                                             "减速【15bpm*15s】", "变异【5bpm*2min】", "变异【25bpm*2min】"};
    static const char* const kNames[6] = {"popGlassAcceleration10", "popGlassAcceleration15",
                                          "popGlassDeceleration10", "popGlassDeceleration15",
                                          "popGlassVariability5",   "popGlassVariability25"};
    for (int i = 0; i < 6; ++i) {
        QAction* item = GlassPopupMenu->addAction(QString::fromUtf8(kCaptions[i]));
        item->setObjectName(QString::fromLatin1(kNames[i]));
        // Copied into the lambda by value, since the handler runs long after this loop and its
        // index are gone.
        const TMeasureTemplate tool = kGlassItems[i];
        connect(item, &QAction::triggered, this, [this, tool] { ShowGlassRuler(tool); });
    }
    QAction* close = GlassPopupMenu->addAction(QStringLiteral("关闭镜中辅助分析工具"));
    close->setObjectName(QStringLiteral("pupGlassCloseTools"));
    connect(close, &QAction::triggered, this, &TFrmDocManager::pupGlassCloseToolsClick);
    // The requested position is in the coordinates of the widget that was clicked, so each
    // connection keeps its own source to map it to the screen. The menu then opens at the mouse
    // over the picture and over a ruler alike.
    for (QWidget* source : {static_cast<QWidget*>(imgMagnifyingGlass), static_cast<QWidget*>(ImgGlassAcc),
                            static_cast<QWidget*>(ImgGlassDec), static_cast<QWidget*>(ImgGlassVar)})
        connect(source, &QWidget::customContextMenuRequested, this, [this, source](const QPoint& at) {
            GlassPopupMenu->popup(source->mapToGlobal(at));
        });
}

void TFrmDocManager::popMagnifyingGlassToolClick() {
    // Nothing of the glass is touched unless the chart is enlarged, so a refused call leaves the
    // window as it was.
    if (!m_FullScreen) {
        ShowMessageBox(nullptr, Text("Tips", "提示"), Text("UseToolsMustInAlClient", "必须放大CTG图才能使用工具"),
                       QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    // The glass opens without a ruler. One left over from the last use would still have the size
    // for the zoom of that time.
    for (QLabel* tool : {ImgGlassAcc, ImgGlassDec, ImgGlassVar}) tool->hide();
    const int image = kGlassPanelSize - 2 * kGlassInset;
    PanelGlass->resize(kGlassPanelSize, kGlassPanelSize);
    PanelTBarGlass->setGeometry(kGlassInset, kGlassInset, image, image);
    imgMagnifyingGlass->setGeometry(0, 0, image, image);
    (void)imgMagnifyingGlass->Canvas();  // the bitmap takes the picture's size
    tBarGlass->setGeometry(0, image, image, 0);
    const int w = imgMagnifyingGlass->width(), h = imgMagnifyingGlass->height();
    lbGlassPos->adjustSize();
    // Puts the reading up and to the right of the cross, 10 pixels clear of it both ways. With a
    // 200 by 200 picture and a label 20 high, the corner lands at 110, 70. RefreshGlassValue later
    // keeps this x and works out y again.
    lbGlassPos->move(w / 2 + 10, h / 2 - lbGlassPos->height() - 10);
    // The masks are cut from the current rectangles, so they must follow the resizing above. Qt
    // clips both painting and mouse input to a mask, so clicks in the corners outside the circle
    // reach the chart beneath.
    for (QWidget* round : {static_cast<QWidget*>(PanelTBarGlass), static_cast<QWidget*>(PanelGlass)})
        round->setMask(QRegion(round->rect().adjusted(3, 3, -3, -3), QRegion::Ellipse));
    // Starts at roughly double size: a picture 200 pixels wide shows a square of 200 / 2 + 1 = 101
    // chart pixels.
    m_GlassSource = w / 2 + 1;
    // Centred on the last press on the chart; no bound until the first drag.
    const QPoint press = Rulers->PressPoint() + ImageCTG->pos();
    PanelGlass->move(press.x() - PanelGlass->width() / 2, press.y() - PanelGlass->height() / 2);
    RefreshGlass();
    RefreshGlassValue();
    PanelGlass->show();
    PanelGlass->raise();
    // The slider only hears the arrow keys while it has the focus, so without this the zoom could
    // not be changed right after opening.
    tBarGlass->setFocus();
}

// Takes its copy from the chart's canvas as it stands at this moment. The picture does not follow
// the chart by itself, so this has to run again after the glass moves, the zoom changes or the
// chart scrolls.
void TFrmDocManager::RefreshGlass() {
    // The glass's place over the chart is a place on the chart's canvas.
    const QPoint at = PanelGlass->pos() - ImageCTG->pos();
    const int s = m_GlassSource;
    // Centres the source square under the glass. For a glass 300 wide lying 100 pixels into the
    // chart, with s at 101, the left edge is 100 + (300 - 101) / 2 = 199, so columns 199 to 299
    // are copied.
    const QRect source(at.x() + (PanelGlass->width() - s) / 2, at.y() + (PanelGlass->height() - s) / 2, s, s);
    m_GlassColour = DrawGlassCopy(imgMagnifyingGlass->Canvas(), ImageCTG->Canvas(), source);
    imgMagnifyingGlass->update();
}

// Works from the picture and not from the samples: the pixel colour tells whether a trace lies
// under the cross, and the height of the glass over the chart gives the value.
void TFrmDocManager::RefreshGlassValue() {
    // Hidden first, so that the early return below cannot leave the reading of an earlier place on
    // screen.
    lbGlassPos->hide();
    // Falls back to the shared configuration when the window was given none of its own.
    const TClientConfig& config = m_ClientConfig ? *m_ClientConfig : *TClientConfig::GetInstance();
    const QRgb centre = m_GlassColour.rgb();
    bool onTrace = false;
    // The match with one of the three configured line colours has to be exact. A pixel that is
    // only close to a line colour counts as background and shows no value.
    for (int line : {config.ColorFhrLine1, config.ColorFhrLine2, config.ColorFhrLine3})
        onTrace = onTrace || ColorFromTColor(line).rgb() == centre;
    if (!onTrace) return;
    // m_GlassSource is not among the arguments, so zooming in place does not change the number,
    // only moving the glass up or down does.
    const int value = GlassValue(PanelGlass->y() - ImageCTG->y(), PanelGlass->height(),
                                 m_DrawDocument->GetTopMargin(), m_DrawDocument->GetFhrTop(),
                                 m_DrawDocument->GetScaleY());
    QPalette palette = lbGlassPos->palette();
    palette.setColor(QPalette::WindowText, m_GlassColour);
    lbGlassPos->setPalette(palette);
    lbGlassPos->setText(GlassCaption(value, m_DrawDocument->GetCTGStandard()));
    lbGlassPos->adjustSize();
    const int h = imgMagnifyingGlass->height();
    // The height depends on which ruler is shown. The test is isHidden and not isVisible because
    // the opening runs this while PanelGlass is still hidden, and isVisible is false for every
    // child of a hidden parent.
    lbGlassPos->move(lbGlassPos->x(),
                     GlassReadingTop(h, lbGlassPos->height(), !ImgGlassVar->isHidden(), ImgGlassVar->height(),
                                     m_GlassSource, m_DrawDocument->GetScaleY(), !ImgGlassDec->isHidden(), 4));
    lbGlassPos->show();
    lbGlassPos->raise();
}

void TFrmDocManager::tBarGlassChange() {
    // Kept before the new value is stored: the ruler on screen still has its height from the old
    // zoom, and only the old source size turns that height back into an amplitude.
    const int old = m_GlassSource;
    m_GlassSource = GlassSourceFor(imgMagnifyingGlass->width(), tBarGlass->value());
    RefreshGlass();
    const std::pair<QLabel*, TMeasureShape> shown[3] = {{ImgGlassAcc, TMeasureShape::Acceleration},
                                                        {ImgGlassDec, TMeasureShape::Deceleration},
                                                        {ImgGlassVar, TMeasureShape::Variability}};
    for (const auto& [label, shape] : shown) {
        if (label->isHidden()) continue;
        // The chosen template is not stored anywhere. It is recovered from the ruler's height, and
        // ShowGlassRuler then lays the same template out at the new zoom.
        const int a = GlassAmplitude(label->height(), imgMagnifyingGlass->height(), old, m_DrawDocument->GetScaleY());
        ShowGlassRuler(TemplateForAmplitude(shape, a));
        // One ruler at most is shown, because ShowGlassRuler hides the other two, so the first hit
        // ends the search.
        return;
    }
}

// Lays the ruler out for the paper speed, vertical scale and zoom of the moment. It keeps no link
// to them, so it has to be called again when the zoom changes, as tBarGlassChange does.
void TFrmDocManager::ShowGlassRuler(TMeasureTemplate tool) {
    const TMeasureShape shape = ShapeOf(tool);
    QLabel* label = shape == TMeasureShape::Acceleration   ? ImgGlassAcc
                    : shape == TMeasureShape::Deceleration ? ImgGlassDec
                                                           : ImgGlassVar;
    label->setGeometry(GlassTemplate(tool, m_DrawDocument->GetPaperSpeed(), m_DrawDocument->GetScaleY(),
                                     imgMagnifyingGlass->width(), m_GlassSource, label->width()));
    for (QLabel* other : {ImgGlassAcc, ImgGlassDec, ImgGlassVar})
        if (other != label) other->hide();
    label->show();
    // The order of the raises sets the stacking: the ruler over the picture, then the reading over
    // the ruler, so the number is not covered.
    label->raise();
    lbGlassPos->raise();
    // Comes last because the reading's height depends on which rulers are hidden by now.
    RefreshGlassValue();
}

void TFrmDocManager::pupGlassCloseToolsClick() {
    for (QLabel* tool : {ImgGlassAcc, ImgGlassDec, ImgGlassVar}) tool->hide();
}

// Hides the reading for the moment only. The next RefreshGlassValue that finds a trace under the
// cross shows it again.
void TFrmDocManager::lbGlassPosClick() {
    lbGlassPos->hide();
}

void TFrmDocManager::imgMagnifyingGlassDblClick() {
    m_GlassDragging = false;
    PanelGlass->hide();
}

// Serves as test and lookup in one: null means the watched object is none of the rulers.
QLabel* TFrmDocManager::GlassRulerAt(QObject* watched) const {
    for (QLabel* ruler : {ImgGlassAcc, ImgGlassDec, ImgGlassVar})
        if (watched == ruler) return ruler;
    return nullptr;
}

// True means the event is used up and eventFilter stops there; false passes it on. Event types not
// handled here must give false, or the context menu events of the picture and rulers would be
// swallowed and GlassPopupMenu would not open.
bool TFrmDocManager::GlassEvent(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == lbGlassPos) {
        if (type == QEvent::MouseButtonRelease) lbGlassPosClick();
        // The press is taken as well as the release, so that a click on the reading is not passed
        // on to the panel under it.
        return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
    }
    if (QLabel* ruler = GlassRulerAt(watched)) {
        switch (type) {
            case QEvent::MouseButtonPress:
                Rulers->SetPressPoint(static_cast<QMouseEvent*>(event)->position().toPoint());
                m_GlassRulerDragging = true;
                return true;
            case QEvent::MouseMove:
                // The mouse position is relative to the ruler, which moves along with it. A ruler
                // at x 40, pressed at 12 and now reporting 20, goes to 48; the mouse is then at 12
                // inside it again, so the next move starts from zero.
                if (m_GlassRulerDragging)
                    ruler->move(ruler->pos() + static_cast<QMouseEvent*>(event)->position().toPoint() -
                                Rulers->PressPoint());
                return true;
            case QEvent::MouseButtonRelease:
                m_GlassRulerDragging = false;
                return true;
            case QEvent::MouseButtonDblClick:
                m_GlassRulerDragging = false;
                ruler->hide();
                // With the ruler gone the reading may belong at another height.
                RefreshGlassValue();
                return true;
            default:
                return false;
        }
    }
    if (watched != imgMagnifyingGlass) return false;
    switch (type) {
        case QEvent::MouseButtonPress:
            Rulers->SetPressPoint(static_cast<QMouseEvent*>(event)->position().toPoint());
            m_GlassDragging = true;
            return true;
        case QEvent::MouseMove:
            if (!m_GlassDragging) return true;
            // The centre stays over the chart: 30 px from its left, 33 from its right, 1 from top and bottom.
            PanelGlass->move(GlassDragTo(PanelGlass->pos() - ImageCTG->pos(), Rulers->PressPoint(),
                                         static_cast<QMouseEvent*>(event)->position().toPoint(),
                                         PanelGlass->width(), PanelGlass->height(), ImageCTG->width(),
                                         ImageCTG->height()) +
                             ImageCTG->pos());
            RefreshGlass();
            RefreshGlassValue();
            return true;
        case QEvent::MouseButtonRelease:
            m_GlassDragging = false;
            // Gives the zoom keys back to the slider in case another widget took the focus while
            // the glass stayed open.
            tBarGlass->setFocus();  // the click
            return true;
        case QEvent::MouseButtonDblClick:
            imgMagnifyingGlassDblClick();
            return true;
        default:
            return false;
    }
}
