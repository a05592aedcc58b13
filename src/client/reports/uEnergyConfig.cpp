/*
 * A settings form for three energy values: rise delay, rise step and starting limit. The edits are
 * filled from the client configuration when the form is first shown. Saving sends each value over
 * the socket as a message of its own, then copies all three into the configuration, as the
 * defaults and for every bed, and saves it. Sending and storing both read the edits through
 * EnergyTypedValue, so they work on the text as typed.
 */
#include "uEnergyConfig.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>
#include <cstring>
#include <exception>

#include "uClientConfig.h"
#include "uClientProtocol.h"
#include "uLog.h"
#include "uMemPool.h"
#include "uSocketClient.h"

namespace {

// A spin edit that lets a number above its maximum be typed: the form
// takes what was typed (a text that is no number reads as the minimum) and
// cuts only the limit.
class EnergyTTypedSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // The value as typed, whether or not the edit has taken it yet.
    int TypedValue() const {
        bool ok = false;
        // Reads the text and not value(), so the result may lie above the maximum: "9" in an edit
        // of 1 to 5 gives 9. Text that is empty or no number gives the minimum.
        const int typed = cleanText().trimmed().toInt(&ok);
        return ok ? typed : minimum();
    }

protected:
    QValidator::State validate(QString& input, int& pos) const override {
        if (input.trimmed().isEmpty()) return QValidator::Intermediate;
        bool ok = false;
        const int typed = input.trimmed().toInt(&ok);
        if (!ok || typed < 0) return QSpinBox::validate(input, pos);
        // Intermediate lets the text stand while it is being typed, where a plain spin box would
        // refuse the key that takes it above the maximum.
        return typed <= maximum() && typed >= minimum() ? QValidator::Acceptable : QValidator::Intermediate;
    }
};

// The cast holds only for edits made by the row helper in the constructor, which creates this
// class; a plain QSpinBox must not be passed.
int EnergyTypedValue(QSpinBox* box) {
    return static_cast<EnergyTTypedSpinBox*>(box)->TypedValue();
}

}  // namespace

TFrmEnergyConfig::TFrmEnergyConfig(QWidget* owner, QWidget* parent) : TSettingsTabForm(owner, parent) {
    setObjectName(QStringLiteral("FrmEnergyConfig"));
    setWindowTitle(QStringLiteral("FrmEnergyConfig"));
    if (!parent) resize(667, 338);
    (void)GetText(QStringLiteral("SaveOk"), QStringLiteral("设置成功."));

    m_Toolbar = new QWidget(this);
    m_Toolbar->setObjectName(QStringLiteral("RzToolbar4"));
    RzToolButtonSave = AddToolButton(m_Toolbar, "RzToolButtonSave", "保存");
    RzToolButtonClose = AddToolButton(m_Toolbar, "RzToolButtonClose", "退出");
    connect(RzToolButtonSave, &QToolButton::clicked, this, &TFrmEnergyConfig::RzToolButtonSaveClick);
    connect(RzToolButtonClose, &QToolButton::clicked, this, &TFrmEnergyConfig::CloseSettingsForm);

    GroupBox1 = new QGroupBox(QStringLiteral("能量默认设置"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* grid = new QGridLayout(GroupBox1);
    auto row = [this, grid](int r, const char* labelName, const char* caption, const char* name, int min, int max,
                            QLabel*& label, QSpinBox*& spin) {
        label = new QLabel(QString::fromUtf8(caption), GroupBox1);
        label->setObjectName(QString::fromLatin1(labelName));
        spin = new EnergyTTypedSpinBox(GroupBox1);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(min, max);
        // A starting value for when there is no configuration; otherwise FormShow replaces it.
        spin->setValue(1);
        spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        label->setBuddy(spin);
        grid->addWidget(label, r, 0);
        grid->addWidget(spin, r, 1);
    };
    row(0, "Label1", "继续镇痛能量上升延时时间（秒）：", "EnergyTime", 1, 5, Label1, EnergyTime);
    row(1, "Label2", "继续镇痛能量上升幅度：", "EnergyRaise", 1, 10, Label2, EnergyRaise);
    row(2, "Label3", "开始能量上升限值：", "EnergyLimit", 0, kLimitMaximum, Label3, EnergyLimit);
    grid->setColumnStretch(2, 1);

    ClientBaseFormCreate();
    LayOut();
}

void TFrmEnergyConfig::showEvent(QShowEvent* event) {
    TSettingsTabForm::showEvent(event);
    // Show events come again each time the form reappears; loading once keeps what the user has
    // typed since.
    if (!m_Shown) {
        m_Shown = true;
        FormShow();
    }
}

void TFrmEnergyConfig::FormShow() {
    if (!m_ClientConfig) return;
    // setValue cuts to the edit's range, so a stored time of 9 shows as 5.
    EnergyRaise->setValue(m_ClientConfig->EnergyRaise);
    EnergyTime->setValue(m_ClientConfig->EnergyTime);
    EnergyLimit->setValue(m_ClientConfig->EnergyLimit);
}

void TFrmEnergyConfig::LayOut() {
    m_Toolbar->setGeometry(0, 0, width(), 40);
    // The box is 16 narrower than the form, within 0 to 560: a width of 300 gives 284, and 667
    // gives 560.
    GroupBox1->setGeometry(8, 48, std::min(std::max(0, width() - 16), 560), 150);
}

// Sends one value as five bytes: class, command, sub-command, item and value. The item is 1 for
// the time, 2 for the raise and 3 for the limit. Returns false without a buffer or a socket
// client, and when Send fails or throws, so no exception reaches the click handler.
bool TFrmEnergyConfig::SendEnergySetting(int item, int value) {
    // A buffer of the message's length, given back on every way out.
    TMemNodeHandle node = TakeMemNode(m_MemPool, 5);
    if (!node) return false;  // the allocator has told the user
    unsigned char* p = node->buffer;
    p[0] = static_cast<unsigned char>(TClientClass::Request);
    p[1] = static_cast<unsigned char>(TClientCommand::Analgesia);
    p[2] = static_cast<unsigned char>(TAnalgesiaSub::EnergyConfig);
    p[3] = static_cast<unsigned char>(item);
    p[4] = static_cast<unsigned char>(value & 0xFF);
    try {
        return m_SocketClient && m_SocketClient->Send(node.Get());
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmEnergyConfig::SendEnergySetting", "energy setting %d not sent: %s", item, e.what());
        return false;
    }
}

void TFrmEnergyConfig::StoreSettings() {
    if (!m_ClientConfig) return;
    TClientConfig& c = *m_ClientConfig;
    c.EnergyRaise = EnergyTypedValue(EnergyRaise);
    c.EnergyTime = EnergyTypedValue(EnergyTime);
    c.EnergyLimit = EnergyTypedValue(EnergyLimit);
    // Beds count from 1 and entry 0 is left alone, so the arrays need room for index 201. Values
    // set for a single bed are replaced by the new defaults.
    for (int bed = 1; bed <= 201; ++bed) {
        c.BedEnergyRaise[static_cast<size_t>(bed)] = c.EnergyRaise;
        c.BedEnergyTime[static_cast<size_t>(bed)] = c.EnergyTime;
        c.BedEnergyLimit[static_cast<size_t>(bed)] = c.EnergyLimit;
    }
}

void TFrmEnergyConfig::RzToolButtonSaveClick() {
    SendEnergySetting(1, EnergyTypedValue(EnergyTime));
    SendEnergySetting(2, EnergyTypedValue(EnergyRaise));
    // Done before the limit is sent: setValue rewrites the edit's text, so the message and
    // StoreSettings both read the cut value.
    if (EnergyTypedValue(EnergyLimit) >= kLimitMaximum) EnergyLimit->setValue(kLimitMaximum);
    SendEnergySetting(3, EnergyTypedValue(EnergyLimit));
    StoreSettings();
    // Comes after StoreSettings, which changes only the configuration object in memory.
    if (m_ClientConfig) m_ClientConfig->SaveConfig();
}
