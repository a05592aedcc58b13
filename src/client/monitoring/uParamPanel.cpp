/*
 * Builds and repaints one bed's tile from two feeds. Messages posted to the widget come back
 * through event() into Dispatch, which sets the heart rate and the title colour, while raw server
 * bytes go through ReceiveServerData, which rereads the patient name and bed number from the
 * document's dataset. Tiles under one parent find each other by object name, "AParamPanel" plus
 * the bed number, and that name drives the shared restacking. The title's resting colour is kept
 * at construction, and every alarm change starts from it or returns to it.
 */
#include "uParamPanel.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "KVImagePanel.h"
#include "uClientDataSet.h"
#include "uColor.h"
#include "uGroupBar.h"
#include "uMemPool.h"
#include "uMonitorValues.h"
#include "uMessageNumbers.h"
#include "uParamDocument.h"
#include "uWindowMessage.h"

namespace {

QLabel* ParamPanelLabel(QWidget* parent, const char* name, const char* text, int left, int top, int width) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(left, top, width, 18);
    return label;
}

// Sets the colour in the palette and turns on background filling, since a plain child widget would
// otherwise not paint its Window colour.
void ParamPanelFill(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

TParamPanel::TParamPanel(QWidget* parent, TParamDocument* document) : QFrame(parent), m_Document(document) {
    setFixedHeight(kTileHeight);
    ParamPanelFill(this, ColorFromTColor(7624250));
    panelContainer = new QWidget(this);
    panelContainer->setObjectName(QStringLiteral("panelContainer"));
    ParamPanelFill(panelContainer, QColor(0, 128, 128));
    panelTitle = new QWidget(panelContainer);
    panelTitle->setObjectName(QStringLiteral("panelTitle"));
    panelTitle->setCursor(Qt::PointingHandCursor);
    ParamPanelFill(panelTitle, ColorFromTColor(16643305));
    imageBedIcon = ParamPanelLabel(panelTitle, "imageBedIcon", "", 2, 1, 18);
    LabelHBN = ParamPanelLabel(panelTitle, "LabelHBN", "床号", 22, 1, 30);
    LabelHospitalBedNo = ParamPanelLabel(panelTitle, "LabelHospitalBedNo", "----", 52, 1, 40);
    labelPName = ParamPanelLabel(panelTitle, "labelPName", "未录入", 92, 1, 70);
    labelBed = ParamPanelLabel(panelTitle, "labelBed", "编号", 164, 1, 30);
    labelNo = ParamPanelLabel(panelTitle, "labelNo", "---", 194, 1, 30);
    KVImagePanel1 = new TKVImagePanel(panelContainer);
    KVImagePanel1->setObjectName(QStringLiteral("KVImagePanel1"));
    Label1 = ParamPanelLabel(KVImagePanel1, "Label1", "HR", 8, 8, 30);
    labelHR = ParamPanelLabel(KVImagePanel1, "labelHR", "---", 44, 4, 80);
    QFont big = labelHR->font();
    big.setPixelSize(22);
    big.setBold(true);
    labelHR->setFont(big);
    labelHR->setFixedHeight(28);
    for (QLabel* value : {labelHR, Label1}) value->setStyleSheet(QStringLiteral("color: lime;"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kRestackDelayMs);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TParamPanel::Timer1Timer);
    // Without a document the tile keeps its "---" number and gets no object name, so the searches
    // by name pass over it.
    if (m_Document) {
        panelTitle->setProperty("Tag", m_Document->BedNo());
        labelNo->setText(QString::number(m_Document->BedNo()));
        setObjectName(QStringLiteral("AParamPanel") + QString::number(m_Document->BedNo()));
    }
    // Read back while the title still has its resting colour; taken during an alarm, red or yellow
    // would become the colour that later resets restore.
    m_TitleColor = TitleColor();
    // Only the newest tile's timer restacks the group, a second after it.
    StopAllTimers();
    // Must follow StopAllTimers, which finds this tile by name too and would cancel its own start.
    // With beds 3, 4 and 5 added 200 ms apart, one restack runs, 1000 ms after bed 5.
    Timer1->start();
    // The cap is five advances of "A" in the label's font, and the width is the smaller of that
    // cap and the placeholder's width. With an advance of 8 pixels the cap is 40.
    const int widest = LabelHospitalBedNo->fontMetrics().horizontalAdvance(QStringLiteral("A")) * 5;
    LabelHospitalBedNo->setMaximumWidth(widest);
    LabelHospitalBedNo->setFixedWidth(
        std::min(widest, LabelHospitalBedNo->fontMetrics().horizontalAdvance(LabelHospitalBedNo->text())));
    panelContainer->setGeometry(0, 0, 230, kTileHeight);
    panelTitle->setGeometry(0, 0, 230, 20);
    KVImagePanel1->setGeometry(0, 20, 230, kTileHeight - 20);
}

QColor TParamPanel::TitleColor() const {
    return panelTitle->palette().color(QPalette::Window);
}

void TParamPanel::SetTitleColor(const QColor& color) {
    QPalette palette = panelTitle->palette();
    palette.setColor(QPalette::Window, color);
    panelTitle->setPalette(palette);
}

// The search covers descendants at every depth but only those that exist now, so call this once
// the tile is fully built.
void TParamPanel::BindChildEvents() {
    for (QWidget* child : findChildren<QWidget*>())
        if (child != panelTitle) child->installEventFilter(this);
    panelTitle->installEventFilter(this);
}

// Only a left-button release counts as a click. It is reported as the title's whichever part was
// hit, then consumed, so the child itself does not see it; other events pass on.
bool TParamPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (OnTitleClick) OnTitleClick(panelTitle);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Stops the pending restack of sibling tiles, looking only at direct children of the parent. A
// tile without a parent has no siblings to stop.
void TParamPanel::StopAllTimers() {
    QWidget* owner = parentWidget();
    if (!owner) return;
    for (int n = 0; n <= 64; ++n)
        if (auto* tile = owner->findChild<TParamPanel*>(QStringLiteral("AParamPanel") + QString::number(n),
                                                        Qt::FindDirectChildrenOnly))
            tile->Timer1->stop();
}

// Raising moves a tile to the end of its parent's child order, so going up through the numbers
// sorts them: with beds 12 and 3, 3 is raised first and 12 ends last. Unused numbers are skipped.
// Relayout comes after the loop so that it works on the finished order.
void TParamPanel::Timer1Timer() {
    // The tiles stand in bed-number order: each raised in turn goes last.
    QWidget* owner = parentWidget();
    if (!owner) return;
    for (int n = 0; n <= 201; ++n)
        if (auto* tile = owner->findChild<TParamPanel*>(QStringLiteral("AParamPanel") + QString::number(n),
                                                        Qt::FindDirectChildrenOnly))
            tile->raise();
    if (auto* group = qobject_cast<TBarGroup*>(owner->parentWidget())) group->Relayout(1);
}

void TParamPanel::PostWindowMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    (void)PostMessage(this, msg, wParam, lParam);  // to itself: it cannot be gone
}

// Window messages end here; any other event gets the normal frame handling.
bool TParamPanel::event(QEvent* event) {
    if (TMessage* message = WindowMessageOf(event)) {
        Dispatch(*message);
        return true;
    }
    return QFrame::event(event);
}

void TParamPanel::Dispatch(TMessage& message) {
    switch (message.Msg) {
        case WM_BED_NEW_DATA:
            // One posted before the bed stopped comes after its values were cleared.
            if (m_Document && m_Document->Monitoring())
                labelHR->setText(MonitorMaternalText(TMaternalValue::HeartRate, m_Document->HR(),
                                                     m_Document->Online(), QStringLiteral("---")));
            break;
        // The most severe non-empty list decides alone. High warnings show red on odd phases and
        // the resting colour on even ones; middle ones switch between yellow and resting only at
        // phase 7, thus more slowly; low ones stay yellow. With all three lists empty the title is
        // left as it is, and the alarm-state message or ClearValues restores it.
        case WM_BED_BLINK_PHASE: {
            if (!m_Document) break;
            const int phase = static_cast<int>(message.WParam);
            if (!m_Document->HighWarns().empty())
                SetTitleColor(phase % 2 == 1 ? QColor(Qt::red) : m_TitleColor);
            else if (!m_Document->MidWarns().empty()) {
                if (phase == 7)
                    SetTitleColor(TitleColor() == m_TitleColor ? QColor(Qt::yellow) : m_TitleColor);
            } else if (!m_Document->LowWarns().empty())
                SetTitleColor(Qt::yellow);
            break;
        }
        case WM_BED_ALARM_STATE:
            m_AlarmOn = message.WParam != 0;
            SetTitleColor(m_AlarmOn ? QColor(Qt::red) : m_TitleColor);
            break;
        default:
            break;
    }
}

void TParamPanel::ReceiveServerData(const MemNode* message) {
    if (message) ReceiveServerData(message->buffer, message->use_size);
}

// The length is tested first because bytes 2 and 4 are read. Short messages and those for other
// tables change nothing, yet the result is still true.
bool TParamPanel::ReceiveServerData(const unsigned char* data, int length) {
    if (length >= 5 && data[2] == 1 && data[4] == TParamDocument::kTableDocument) {
        RefreshPatientName();
        RefreshBedNo();
    }
    return true;
}

// The placeholder goes in first, so a missing document, a closed or empty dataset or an absent
// field leaves "[---]" and not the previous patient's name.
void TParamPanel::RefreshPatientName() {
    labelPName->setText(QStringLiteral("[---]"));
    TClientDataSet* records = m_Document ? m_Document->CdsParamDocument() : nullptr;
    if (!records || !records->Active() || records->IsEmpty()) return;
    if (TField* name = records->FindField(QStringLiteral("name"))) labelPName->setText(name->AsString());
    // Keeps a 5 pixel gap before the next label. At the built positions 92 + 70 + 5 = 167 passes
    // 164, so the width shrinks to 164 - 92 - 5 = 67.
    if (labelPName->x() + labelPName->width() + 5 > labelBed->x())
        labelPName->setFixedWidth(std::max(0, labelBed->x() - labelPName->x() - 5));
}

void TParamPanel::RefreshBedNo() {
    LabelHospitalBedNo->setText(QStringLiteral("----"));
    TClientDataSet* records = m_Document ? m_Document->CdsParamDocument() : nullptr;
    if (!records || !records->Active() || records->IsEmpty()) return;
    TField* bed = records->FindField(QStringLiteral("bed_no"));
    // Unlike the name, an absent field gives blank text here; "----" remains only when there is no
    // usable record.
    LabelHospitalBedNo->setText(bed ? bed->AsString() : QString());
}

// The tile's own bed number stays, as it belongs to the tile and not to the patient. The title is
// reset here because a blink without warnings would not do it.
void TParamPanel::ClearValues() {
    labelHR->setText(QStringLiteral("---"));
    labelPName->setText(QStringLiteral("[---]"));
    LabelHospitalBedNo->setText(QStringLiteral("----"));
    m_AlarmOn = false;
    SetTitleColor(m_TitleColor);
}
