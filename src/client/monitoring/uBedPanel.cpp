/*
 * Shows one bed as a tile with an alarm strip at the left, a title face and an optional row of
 * values at the bottom. The constructor builds the parts, BindBed ties them to a document, and
 * ArrangeFace works out their geometry from the tile's size, the border width and which parts are
 * hidden. Window messages arrive in event and go through Dispatch to refresh the values or
 * recolour the alarm strip. Mouse events on the parts pass through eventFilter to the handlers
 * given to SetTitleHandlers.
 */
#include "uBedPanel.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <array>
#include <exception>

#include "KVImagePanel.h"
#include "uBaseForm.h"
#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uClientSecondForm.h"
#include "uColor.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uMessageNumbers.h"

namespace {

constexpr int kBedPanelTopMargin = 2;
constexpr int kBedPanelBevel = 4;  // bevel 3 and inner spacing 1
constexpr int kBedPanelStripWidth = 13;
constexpr int kBedPanelFhrStripWidth = 36;
constexpr int kBedPanelBottomRowHeight = 28;
const QColor kBedPanelTeal(0x00, 0x80, 0x80);

QWidget* BedPanelPart(QWidget* parent, const char* name, const QColor& color) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    // A plain child widget paints no background of its own, so without this the palette's Window
    // colour, which SetPanelColorOf changes and PanelColor reads back, would not show.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
    return panel;
}

QLabel* BedPanelLabel(QWidget* parent, const char* name, const QString& text, const QString& family,
                      int pixels, bool bold, const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* BedPanelImage(QWidget* parent, const char* name) {
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    // The picture stretches to the label, so the warning backgrounds fill Panel1 at whatever size
    // ArrangeFace gives it.
    image->setScaledContents(true);
    image->setAttribute(Qt::WA_TranslucentBackground);
    return image;
}

}  // namespace

TBedPanel::TBedPanel(QWidget* parent, TFrmClientSecond* secondForm, TBaseForm* textForm)
    : QFrame(parent),
      m_SecondForm(secondForm),
      m_TextForm(textForm),
      m_Config(TClientConfig::GetInstance()),
      m_NormalColor(ColorFromTColor(kNormalColor)),
      m_FrameColor(ColorFromTColor(kFrameColor)) {
    // The tile is not shown yet, so Qt holds the resize event back; otherwise resizeEvent would
    // run ArrangeFace before the parts exist.
    resize(kDesignWidth, kDesignHeight);
    BuildComponents();
    // LoadFhrIcon builds its path from m_ImagesDir too, so the directory has to be set before any
    // picture is loaded.
    m_ImagesDir = ClientFilePath(QStringLiteral("Images/"));
    // The design's pictures; a missing one leaves its part blank.
    imageBedIcon->setPixmap(QPixmap(m_ImagesDir + QStringLiteral("BedIcon.png")));
    imgWarnBackgroundr->setPixmap(QPixmap(m_ImagesDir + QStringLiteral("WarnBackgroundRed.png")));
    imgWarnBackgroundy->setPixmap(QPixmap(m_ImagesDir + QStringLiteral("WarnBackgroundYellow.png")));
    KVImagePanel1->SetPicture(QImage(m_ImagesDir + QStringLiteral("BedPanelBottom.png")));
    LoadFhrIcon(QStringLiteral("FhrIcon.png"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kLayoutDelayMs);
    // The timer repeats until it is stopped; it does not end by itself after the first timeout.
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TBedPanel::Timer1Timer);
}

TBedPanel::~TBedPanel() = default;

TFrmClientSecond* TBedPanel::SecondForm() const {
    return m_SecondForm.data();
}

void TBedPanel::BuildComponents() {
    const QString tahoma = QStringLiteral("Tahoma");
    const QString kaiti = QStringLiteral("楷体");
    panelContainer = BedPanelPart(this, "panelContainer", kBedPanelTeal);
    panelContainer->installEventFilter(this);
    Panel2 = BedPanelPart(panelContainer, "Panel2", m_NormalColor);
    PanelLine = BedPanelPart(Panel2, "PanelLine", Qt::lightGray);
    SetPanelColorOf(PanelLine, QColor(0xC0, 0xC0, 0xC0));
    PanelWarn = BedPanelPart(Panel2, "PanelWarn", m_NormalColor);
    PanelWarn->setToolTip(QStringLiteral("床号:"));
    panelTitle = BedPanelPart(panelContainer, "panelTitle", m_NormalColor);
    // The title gets its filter here, so its clicks work without BindChildEvents, which skips it.
    panelTitle->installEventFilter(this);
    Panel1 = BedPanelPart(panelTitle, "Panel1", m_NormalColor);
    imgWarnBackgroundr = BedPanelImage(Panel1, "imgWarnBackgroundr");
    imgWarnBackgroundy = BedPanelImage(Panel1, "imgWarnBackgroundy");
    imgWarnBackgroundr->hide();
    imgWarnBackgroundy->hide();
    labelBedNo = BedPanelLabel(Panel1, "labelBedNo", QStringLiteral("---"), tahoma, 15, true, Qt::blue);
    labelPName = BedPanelLabel(Panel1, "labelPName", QStringLiteral("未建档"), tahoma, 11, false,
                               QColor(0x80, 0x00, 0x80));
    labelPName->setToolTip(labelPName->text());
    LabelHospitalBedNo =
        BedPanelLabel(Panel1, "LabelHospitalBedNo", QStringLiteral("------"), tahoma, 11, false, Qt::black);
    imageBedIcon = BedPanelImage(Panel1, "imageBedIcon");
    imageBedIcon->resize(22, 22);
    labelBed = BedPanelLabel(Panel1, "labelBed", QStringLiteral("编号"), tahoma, 11, false, Qt::black);
    labelBed->hide();
    pnlInfoLine = BedPanelPart(Panel1, "pnlInfoLine", Qt::gray);
    pnlInfoLine->hide();
    pnlFhrShow = BedPanelPart(panelTitle, "pnlFhrShow", m_NormalColor);
    pnlFhrShow->hide();
    lbWarnFhr1 = BedPanelLabel(pnlFhrShow, "lbWarnFhr1", QStringLiteral("----"), tahoma, 15, true, Qt::black);
    lbWarnFhr2 = BedPanelLabel(pnlFhrShow, "lbWarnFhr2", QStringLiteral("----"), tahoma, 15, true, Qt::black);
    KVImagePanel1 = new TKVImagePanel(panelTitle);
    KVImagePanel1->setObjectName(QStringLiteral("KVImagePanel1"));
    KVImagePanel1->SetFillPanelMode(TKVImagePanel::PictureMode);
    KVImagePanel1->SetDrawStyle(TKVImagePanel::Stretch);
    KVImagePanel1->SetColor(m_NormalColor);
    KVImagePanel1->hide();
    imageFhrIcon1 = BedPanelImage(KVImagePanel1, "imageFhrIcon1");
    imageFhrIcon1->setToolTip(QStringLiteral("胎心率"));
    imageFhrIcon1->setGeometry(3, 3, 22, 22);
    labelFhr1 = BedPanelLabel(KVImagePanel1, "labelFhr1", QStringLiteral("---"), kaiti, 16, false, Qt::black);
    labelFhr2 =
        BedPanelLabel(KVImagePanel1, "labelFhr2", QStringLiteral("- - -"), kaiti, 16, false, Qt::black);
    labelFhr3 =
        BedPanelLabel(KVImagePanel1, "labelFhr3", QStringLiteral("- - -"), kaiti, 16, false, Qt::black);
    labelTocoLabel =
        BedPanelLabel(KVImagePanel1, "labelTocoLabel", QStringLiteral("TOCO"), kaiti, 16, false, Qt::black);
    labelTocoLabel->setToolTip(QStringLiteral("宫缩强度"));
    labelToco = BedPanelLabel(KVImagePanel1, "labelToco", QStringLiteral("-"), kaiti, 16, false, Qt::black);
    int x = 28;
    // The labels run left to right with 2 pixels between them: x is 28, 66 and 104 for the three
    // rates, 142 for the wider caption and 192 for its value.
    for (QLabel* label : {labelFhr1, labelFhr2, labelFhr3, labelTocoLabel, labelToco}) {
        label->setGeometry(x, 4, label == labelTocoLabel ? 48 : 36, 20);
        x += label == labelTocoLabel ? 50 : 38;
    }
    cbFixedSecMF = new QCheckBox(panelTitle);
    cbFixedSecMF->setObjectName(QStringLiteral("cbFixedSecMF"));
    cbFixedSecMF->resize(13, 13);
    cbFixedSecMF->setCursor(Qt::PointingHandCursor);
    cbFixedSecMF->hide();
    // clicked follows the user's click and not setChecked, so code that sets the box does not run
    // the handler.
    connect(cbFixedSecMF, &QCheckBox::clicked, this, [this] { cbFixedSecMFClick(); });
    // Comes last because ArrangeFace touches parts made all through this method, the check box
    // included.
    ArrangeFace();
}

void TBedPanel::SetPanelColorOf(QWidget* panel, const QColor& color) {
    QPalette palette = panel->palette();
    // Blink messages can ask for the same colour many times in a row; leaving early spares a
    // palette change and a repaint each time.
    if (palette.color(QPalette::Window) == color) return;
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
}

QColor TBedPanel::PanelColor(const QWidget* panel) {
    // A null panel gives an invalid QColor, which equals none of the tile's colours.
    return panel ? panel->palette().color(QPalette::Window) : QColor();
}

void TBedPanel::BindBed(TBedDocument* doc, int bed, int kind) {
    m_BedDocument = doc;
    m_BedNo = bed;
    m_Kind = kind;
    panelTitle->setProperty("Tag", bed);
    // Only a document with a single rate loses the two further labels; with two rates both stay,
    // and so they do without a document.
    if (doc && doc->FhrCount() <= 1) {
        labelFhr2->hide();
        labelFhr3->hide();
    }
    setObjectName(QStringLiteral("bedpnl%1").arg(bed));
    SetPanelColorOf(PanelWarn, m_NormalColor);
    m_AlarmOn = false;
    // Only the newest tile of a burst lays the list out, a second later.
    StopAllTimers();
    Timer1->start();
    m_InfoChoice = m_Config->BedPnlInfoChoose;
    m_PosType = m_Config->BedPnlPosType;
    m_StartNum = m_Config->BedPnlStartNum;
    move(x(), 20);
    ApplyLayout();
    const QFontMetrics hospital(LabelHospitalBedNo->font());
    // The limit is eight letters A in the label's own font. It must be set before the resize
    // below, which reads it back through maximumWidth; longer text is cut off at that width.
    LabelHospitalBedNo->setMaximumWidth(8 * hospital.horizontalAdvance(QLatin1Char('A')));
    LabelHospitalBedNo->resize(
        std::min(hospital.horizontalAdvance(LabelHospitalBedNo->text()), LabelHospitalBedNo->maximumWidth()),
        LabelHospitalBedNo->height());
    const QFontMetrics name(labelPName->font());
    // The name gets room for four Chinese characters, measured on a sample string of that length.
    labelPName->setMaximumWidth(name.horizontalAdvance(QStringLiteral("四字长度")));
    labelPName->resize(std::min(name.horizontalAdvance(labelPName->text()), labelPName->maximumWidth()),
                       labelPName->height());
    m_Fhr2Confirmed = false;
    m_Fhr2DocId.clear();
    m_Fhr2Count = 0;
}

void TBedPanel::StopAllTimers() {
    QWidget* owner = parentWidget();
    if (!owner) return;
    for (TBedPanel* tile : owner->findChildren<TBedPanel*>(QString(), Qt::FindDirectChildrenOnly))
        if (tile != this && tile->objectName().startsWith(QLatin1String("ABedPanel"))) tile->Timer1->stop();
}

void TBedPanel::SetTitleHandlers(std::function<void()> click, std::function<void()> dblClick) {
    m_TitleClick = std::move(click);
    m_TitleDblClick = std::move(dblClick);
}

void TBedPanel::BindChildEvents() {
    // The search covers nested children as well, but only those that exist now: a part added later
    // does not forward its clicks until this runs again.
    for (QWidget* part : findChildren<QWidget*>()) {
        // The title already has the filter, and the check box must keep its mouse events to work
        // as a check box.
        if (part == panelTitle || part == cbFixedSecMF) continue;
        if (qobject_cast<QLabel*>(part) || qobject_cast<TKVImagePanel*>(part) ||
            part->metaObject() == &QWidget::staticMetaObject)
            part->installEventFilter(this);
    }
}

void TBedPanel::ForwardClick() {
    // Without a handler the border does not flash either.
    if (!m_TitleClick) return;
    SetBorderWidth(3);
    m_TitleClick();
    // Runs after the handler has returned, so the handler must not delete the tile directly.
    SetBorderWidth(0);
}

void TBedPanel::ForwardDblClick() {
    if (m_TitleDblClick) m_TitleDblClick();
}

bool TBedPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panelContainer && event->type() == QEvent::Enter) {
        PanelMouseEnter();
        // Returning false lets the container handle the event as usual.
        return false;
    }
    if (!watched->isWidgetType() || watched == cbFixedSecMF) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A press on a part is consumed, so it does not travel on to the parent widgets; the
            // container's own press passes through.
            return watched != panelContainer;
        case QEvent::MouseButtonRelease: {
            if (watched == panelContainer) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Releases of other buttons are swallowed without running a handler.
            if (mouse->button() != Qt::LeftButton) return true;
            // The release that ends a double click is no click of its own.
            if (watched->property("kvDoubleClicked").toBool()) {
                watched->setProperty("kvDoubleClicked", false);
                return true;
            }
            if (watched == panelTitle) {
                // The title calls the handler directly, while the other parts go through
                // ForwardClick and flash the border.
                if (m_TitleClick) m_TitleClick();
            } else {
                ForwardClick();
            }
            return true;
        }
        case QEvent::MouseButtonDblClick:
            if (watched == panelContainer) return false;
            // Qt sends press, release, double click, release. The first release has already run
            // the click handler, and this mark silences the last one, so a double click gives one
            // click call and then one double click call. It is set before the handler runs, so a
            // release delivered inside the handler finds it.
            watched->setProperty("kvDoubleClicked", true);
            ForwardDblClick();
            return true;
        default:
            return false;
    }
}

void TBedPanel::PanelMouseEnter() {
    // Moving the pointer onto the tile is enough to clear its highlight; no click is needed.
    Unhighlight();
    if (QWidget* parent = parentWidget()) parent->setFocus();
}

void TBedPanel::SetBedText(const QString& text) {
    labelBedNo->setText(text);
}

void TBedPanel::SetBorderWidth(int width) {
    // An unchanged width returns without a repaint, so a caller that changes only the frame colour
    // has to call update itself.
    if (m_BorderWidth == width) return;
    m_BorderWidth = width;
    ArrangeFace();
    update();
}

void TBedPanel::Highlight() {
    m_FrameColor = Qt::blue;
    SetBorderWidth(3);
    update();
}

void TBedPanel::Unhighlight() {
    // Border width 0 stands for not highlighted, so entering an unmarked tile costs no layout or
    // repaint.
    if (m_BorderWidth <= 0) return;
    m_FrameColor = ColorFromTColor(kFrameColor);
    SetBorderWidth(0);
    update();
}

void TBedPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    ArrangeFace();
}

void TBedPanel::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    // The fill covers the whole tile, but the container lies on top; the colour shows only in the
    // border, the top margin and the corners cut off by the mask.
    canvas.fillRect(rect(), m_FrameColor);
}

void TBedPanel::ArrangeFace() {
    const int b = m_BorderWidth;
    // For a tile of 200 x 100 with border 3 the container is 194 x 92 at (3, 5), and inner below
    // is 186 x 84. The lower bound of 0 keeps a very small tile from producing negative sizes.
    panelContainer->setGeometry(b, kBedPanelTopMargin + b, std::max(0, width() - 2 * b),
                                std::max(0, height() - kBedPanelTopMargin - 2 * b));
    const QRect inner =
        panelContainer->rect().adjusted(kBedPanelBevel, kBedPanelBevel, -kBedPanelBevel, -kBedPanelBevel);
    int left = inner.left();
    // A hidden part gives its room to its neighbours. Showing or hiding one does not resize the
    // tile, so ArrangeFace has to run again afterwards for the change to take effect.
    if (!Panel2->isHidden()) {
        Panel2->setGeometry(left, inner.top(), kBedPanelStripWidth, inner.height());
        PanelLine->setGeometry(0, 0, kBedPanelStripWidth, 12);
        PanelWarn->setGeometry(0, 12, kBedPanelStripWidth, std::max(0, inner.height() - 12));
        left += kBedPanelStripWidth;
    }
    // QRect::right is one less than left plus width, hence the + 1: with inner 186 wide and the
    // strip shown the title gets 190 - 17 = 173.
    panelTitle->setGeometry(left, inner.top(), std::max(0, inner.right() + 1 - left), inner.height());
    int faceWidth = panelTitle->width();
    int faceHeight = panelTitle->height();
    // The bottom row is taken off first and spans the full width; the strip at the right then gets
    // only the height left. A face of 173 x 84 with both shown leaves 137 x 56 for Panel1.
    if (!KVImagePanel1->isHidden()) {
        KVImagePanel1->setGeometry(0, faceHeight - kBedPanelBottomRowHeight, faceWidth,
                                   kBedPanelBottomRowHeight);
        faceHeight -= kBedPanelBottomRowHeight;
    }
    if (!pnlFhrShow->isHidden()) {
        faceWidth -= kBedPanelFhrStripWidth;
        pnlFhrShow->setGeometry(faceWidth, 0, kBedPanelFhrStripWidth, faceHeight);
        lbWarnFhr1->setGeometry(2, 0, kBedPanelFhrStripWidth - 2, faceHeight / 2);
        // The second label takes the remainder, so an odd height loses no pixel: 57 splits into 28
        // and 29.
        lbWarnFhr2->setGeometry(2, faceHeight / 2, kBedPanelFhrStripWidth - 2, faceHeight - faceHeight / 2);
    }
    Panel1->setGeometry(0, 0, std::max(0, faceWidth), std::max(0, faceHeight));
    for (QLabel* back : {imgWarnBackgroundr, imgWarnBackgroundy}) {
        back->setGeometry(Panel1->rect());
        // The backgrounds fill all of Panel1 and would hide its labels if they were not at the
        // bottom of the stack.
        back->lower();
    }
    // The container's window region: a rounded rectangle, corner ellipse 10 x 5.
    QPainterPath path;
    path.addRoundedRect(QRectF(panelContainer->rect()), 5, 2.5);
    // The mask is fixed to the container's present size, so it is rebuilt on every layout; an old
    // one would clip a container that has grown.
    panelContainer->setMask(QRegion(path.toFillPolygon().toPolygon()));
    // Panel1 has the same parent and fills the face, so the check box must lie above it to be seen
    // and clicked.
    cbFixedSecMF->raise();
}

void TBedPanel::PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    (void)PostMessage(this, msg, wParam, lParam);  // to itself: it cannot be gone
}

bool TBedPanel::event(QEvent* event) {
    // A window message ends here whether or not Dispatch knows its number; all other events take
    // QFrame's usual path.
    if (TMessage* message = WindowMessageOf(event)) {
        Dispatch(*message);
        return true;
    }
    return QFrame::event(event);
}

void TBedPanel::Dispatch(TMessage& message) {
    // Qt does not support exceptions leaving an event handler, so a failed refresh is logged and
    // the tile keeps whatever it had shown by then.
    try {
        switch (message.Msg) {
            case WM_BED_NEW_DATA:
                RefreshValues();
                break;
            case WM_BED_BLINK_PHASE:
                ShowBlinkPhase(static_cast<int>(message.WParam));
                break;
            case WM_BED_ALARM_STATE:
                WMAlarmState(message.WParam != 0);
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        KV_LOG_WARN("TBedPanel::Dispatch", "bed %d, message %u: %s", m_BedNo, message.Msg, e.what());
    }
}

void TBedPanel::RedrawNewData() {
    // Callers of this method do not come through Dispatch, so it needs a guard of its own.
    try {
        RefreshValues();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TBedPanel::RedrawNewData", "bed %d: %s", m_BedNo, e.what());
    }
}

void TBedPanel::ReceiveServerData(const MemNode* message) {
    // Byte 4 is the last one read below, so five used bytes are the least a message must have.
    if (!message || message->use_size < 5) return;
    const unsigned char* m = message->buffer;
    // The first three bytes must be 2, 3, 1; byte 3 is not looked at, and byte 4 chooses between
    // the patient and the document refresh. Other messages are ignored.
    if (m[0] != 2 || m[1] != 3 || m[2] != 1) return;
    if (m[4] == 10)
        RefreshPatient();
    else if (m[4] == 11)
        RefreshDocument();
}

// Level 3 has a text of its own, and all other levels share one, so setting level 1 and then level
// 2 keeps only the latter. The stored text is the key; the third argument is not used.
void TBedPanel::SetWarnText(int level, const QString& key, const QString&) {
    (level == 3 ? m_HighWarnText : m_WarnText) = key;
}

QString TBedPanel::GetWarnText(int level) const {
    return level == 3 ? m_HighWarnText : m_WarnText;
}

void TBedPanel::ResetWarnColor(int keep) {
    // Only the colour goes back; m_AlarmOn keeps its state.
    if (keep == 0) SetPanelColorOf(PanelWarn, m_NormalColor);
}

void TBedPanel::WMAlarmState(bool on) {
    SetPanelColorOf(PanelWarn, on ? QColor(Qt::red) : m_NormalColor);
    m_AlarmOn = on;
}

// The lowest class with open warnings decides the colour, and a higher class is not looked at.
// With none open the strip is left as it is, so going back to the normal colour is up to
// WMAlarmState or ResetWarnColor.
void TBedPanel::ShowBlinkPhase(int phase) {
    if (!m_BedDocument || phase < 0 || phase > 7) return;
    if (m_BedDocument->OpenWarnCount(0) > 0) {
        // Odd phases are red and even ones normal, so class 0 changes colour at every step of the
        // cycle.
        SetPanelColorOf(PanelWarn, phase % 2 ? QColor(Qt::red) : m_NormalColor);
    } else if (m_BedDocument->OpenWarnCount(1) > 0) {
        // Class 1 changes once in eight phases. It flips on the colour now shown: normal turns
        // yellow, and anything else, a red left from class 0 included, turns normal first.
        if (phase == 7)
            SetPanelColorOf(PanelWarn, PanelColor(PanelWarn) == m_NormalColor ? ColorFromTColor(kYellowColor)
                                                                              : m_NormalColor);
    } else if (m_BedDocument->OpenWarnCount(2) > 0) {
        SetPanelColorOf(PanelWarn, ColorFromTColor(kYellowColor));
    }
}

QString TBedPanel::Text(const char* key, const char* defaultText) {
    const QString fallback = QString::fromUtf8(defaultText);
    // Without a text form the default text is used as it is.
    return m_TextForm ? m_TextForm->GetText(QString::fromLatin1(key), fallback) : fallback;
}

void TBedPanel::LoadFhrIcon(const QString& file) {
    const QString path = m_ImagesDir + file;
    // Asking for the icon already shown does not read the file again.
    if (path == m_IconPath) return;
    const QPixmap picture(path);
    // A missing picture keeps the icon as it was.
    if (picture.isNull()) {
        KV_LOG_DEBUG("TBedPanel::LoadFhrIcon", "no picture %s", path.toUtf8().constData());
        return;
    }
    imageFhrIcon1->setPixmap(picture);
    // Recorded only after a successful load, so a picture that was missing is tried again on the
    // next call.
    m_IconPath = path;
}
