/*
 * Draws one fixed-size line for a bed and shows its two states as coloured, labelled panels. The
 * constructor reads the texts from the language table once, lays out the row and paints both
 * panels neutral. After that SetOnline and SetMonitor pass a colour and a text to PaintPanel, each
 * for its own panel, so they can be called in any order.
 */
#include "uFramBedStatus.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "uColor.h"
#include "uLanguageTable.h"

namespace {

// Looks a text up under this frame's section; the default is passed along for the table to fall
// back on. Keys are Latin-1, defaults UTF-8.
QString FramText(const char* key, const char* defaultText) {
    return TLanguageTable::GetInstance()->GetLanguageText(
        QStringLiteral("TFramBedStatus"), QString::fromLatin1(key), QString::fromUtf8(defaultText));
}

// Empty until the bed's first status.
QLabel* FramPanel(const char* name, QWidget* parent) {
    auto* panel = new QLabel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFixedSize(TFramBedStatus::kPanelWidth, TFramBedStatus::kPanelHeight);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    // Without this the label would not paint its Window colour, and PaintPanel's palette change
    // would not show.
    panel->setAutoFillBackground(true);
    return panel;
}

}  // namespace

TFramBedStatus::TFramBedStatus(std::uint8_t bed, QWidget* parent) : QFrame(parent), m_BedNo(bed) {
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    // Kept as members, so a status change needs no lookup. A language changed later shows only in
    // frames created after it.
    m_OnLineText = FramText("OnLine", "在线");
    m_OffLineText = FramText("OffLine", "掉线");
    m_WorkingText = FramText("Working", "监护中");
    m_StopText = FramText("Stop", "停止");

    m_Box = new QGroupBox(this);
    m_Box->setObjectName(QStringLiteral("GroupBox1"));
    m_Box->setFlat(true);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_Box);
    auto* row = new QHBoxLayout(m_Box);
    // The row just fits: a panel of 26 plus margins of 1 above and below is 28, within the frame's
    // height of 31.
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(6);

    auto* machineNo = new QLabel(FramText("MachineNo", "编号：") + QString::number(bed), m_Box);
    machineNo->setObjectName(QStringLiteral("LabelMachineNo"));
    machineNo->setMinimumWidth(70);
    auto* state = new QLabel(FramText("MachineStatus", "状态："), m_Box);
    state->setObjectName(QStringLiteral("Label1"));
    m_Online = FramPanel("PnlOnlineStatus", m_Box);
    m_Monitor = FramPanel("PnlMonitorStatus", m_Box);
    auto* realData = new QLabel(FramText("RealData", "实时数据："), m_Box);
    realData->setObjectName(QStringLiteral("Label4"));
    auto* edit = new QLineEdit(m_Box);
    edit->setObjectName(QStringLiteral("EditRealData"));
    edit->setReadOnly(true);

    row->addWidget(machineNo);
    row->addWidget(state);
    row->addWidget(m_Online);
    row->addWidget(m_Monitor);
    row->addWidget(realData);
    // The only item with a stretch factor, so it takes the width the labels and panels leave.
    row->addWidget(edit, 1);

    PaintPanel(m_Online, kDesignColor, QString());
    PaintPanel(m_Monitor, kDesignColor, QString());
}

// The colour comes as a VCL value with red in the lowest byte, so it goes through ColorFromTColor:
// 0x0000FF is red here, not blue.
void TFramBedStatus::PaintPanel(QLabel* panel, int tColor, const QString& text) {
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, ColorFromTColor(tColor));
    panel->setPalette(p);
    panel->setText(text);
}

void TFramBedStatus::SetOnline(bool online) {
    PaintPanel(m_Online, online ? kTrueColor : kFalseColor, online ? m_OnLineText : m_OffLineText);
}

void TFramBedStatus::SetMonitor(bool recording) {
    PaintPanel(m_Monitor, recording ? kTrueColor : kFalseColor, recording ? m_WorkingText : m_StopText);
}
