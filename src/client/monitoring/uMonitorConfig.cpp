/*
 * Keeps two copies of the settings: the member arrays hold the accepted values, the controls a
 * draft the user can edit. The constructor builds the controls, then loads the defaults into the
 * arrays and from there into the controls. Confirming reads the controls back into the arrays,
 * recounts and closes with 1; leaving writes the arrays over the controls and closes with 0. One
 * index ties a wave's or parameter's control to its array element throughout.
 */
#include "uMonitorConfig.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

#include "uParamFormParts.h"

namespace {

// The parent widget owns the box and deletes it. Captions go through UTF-8 because some hold
// Chinese text; object names are plain Latin-1.
QCheckBox* MonitorConfigBox(QWidget* parent, const char* name, const char* caption, int left, int top) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, top, 110, 22);
    return box;
}

QLabel* MonitorConfigLabel(QWidget* parent, const char* name, const char* caption, int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(left, top, 90, 22);
    return label;
}

}  // namespace

TFrmMonitorConfig::TFrmMonitorConfig(QWidget* owner)
    : TDialogBaseForm(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmMonitorConfig"));
    setFixedSize(424, 299);
    GroupBoxWave = new QGroupBox(QStringLiteral("波形配置"), this);
    GroupBoxWave->setObjectName(QStringLiteral("GroupBoxWave"));
    GroupBoxWave->setGeometry(8, 8, 408, 160);
    MonitorConfigLabel(GroupBoxWave, "LabelWave", "波形", 16, 18);
    MonitorConfigLabel(GroupBoxWave, "LabelSpeed", "速度", 150, 18);
    // The row order is the index order of m_WaveSpeed and m_WaveShown, so moving a row here would
    // attach its controls to another wave's values.
    static const char* const waveNames[kWaves][3] = {{"CheckBox6", "ECG(通道1)", "ComboBox1"},
                                                     {"CheckBox7", "ECG(通道2)", "ComboBox3"},
                                                     {"CheckBox8", "ECG(通道3)", "ComboBox5"},
                                                     {"CheckBox9", "Pleth", "ComboBox7"},
                                                     {"CheckBox10", "Resp", "ComboBox9"}};
    for (int w = 0; w < kWaves; ++w) {
        // Rows start at 42, 65, 88, 111 and 134; the last box ends at 156, just inside the group's
        // height of 160.
        const int top = 42 + w * 23;
        WaveBoxes[w] = MonitorConfigBox(GroupBoxWave, waveNames[w][0], waveNames[w][1], 16, top);
        // Resp (index 4) has no 50mm/s item, so its speed index must stay 0 or 1.
        SpeedLists[w] =
            w == 4 ? MakeKeylessCombo(GroupBoxWave, waveNames[w][2], {"12.5mm/s", "25mm/s"})
                   : MakeKeylessCombo(GroupBoxWave, waveNames[w][2], {"12.5mm/s", "25mm/s", "50mm/s"});
        SpeedLists[w]->setGeometry(150, top, 110, 21);
    }
    GroupBoxParam = new QGroupBox(QStringLiteral("参数设置"), this);
    GroupBoxParam->setObjectName(QStringLiteral("GroupBoxParam"));
    GroupBoxParam->setGeometry(8, 176, 408, 70);
    MonitorConfigLabel(GroupBoxParam, "LabelParam", "参数显示：", 16, 28);
    static const char* const paramNames[kParams][2] = {{"CheckBox1", "HR"},
                                                       {"CheckBox2", "SPO2"},
                                                       {"CheckBox3", "RR"},
                                                       {"CheckBox4", "TEMP"},
                                                       {"CheckBox5", "BP"}};
    for (int p = 0; p < kParams; ++p)
        ParamBoxes[p] = MonitorConfigBox(GroupBoxParam, paramNames[p][0], paramNames[p][1], 100 + p * 60, 28);
    // The helper's width of 110 would overlap the next box, as the columns are only 60 apart.
    for (QCheckBox* box : ParamBoxes) box->setFixedWidth(58);
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("RzToolbar1"));
    toolbar->setGeometry(0, 254, 424, 40);
    RzToolButtonSave = MakeToolButton(toolbar, "RzToolButtonSave", "确定", 260);
    RzToolButtonClose = MakeToolButton(toolbar, "RzToolButtonClose", "退出", 340);
    connect(RzToolButtonSave, &QToolButton::clicked, this, &TFrmMonitorConfig::RzToolButtonSaveClick);
    connect(RzToolButtonClose, &QToolButton::clicked, this, &TFrmMonitorConfig::RzToolButtonCloseClick);
    DialogBaseFormCreate();
    // Must follow the creation of all boxes and lists, since it ends by writing to them.
    SetDefaults();
}

void TFrmMonitorConfig::SetDefaults() {
    m_WaveSpeed = {2, 2, 2, 2, 1};
    m_WaveShown = {true, true, false, false, false};
    m_ParamShown = {true, true, true, true, true};
    // Both counts are set by hand and must agree with the flags above: two waves shown, and four
    // parameters because BP is left out.
    m_WaveCount = 2;
    m_ParamCount = 4;
    ShowValues();
}

void TFrmMonitorConfig::ShowValues() {
    for (int w = 0; w < kWaves; ++w) {
        SpeedLists[w]->setCurrentIndex(m_WaveSpeed[w]);
        WaveBoxes[w]->setChecked(m_WaveShown[w]);
    }
    for (int p = 0; p < kParams; ++p) ParamBoxes[p]->setChecked(m_ParamShown[p]);
}

void TFrmMonitorConfig::RzToolButtonSaveClick() {
    m_WaveCount = 0;
    for (int w = 0; w < kWaves; ++w) {
        m_WaveSpeed[w] = SpeedLists[w]->currentIndex();
        m_WaveShown[w] = WaveBoxes[w]->isChecked();
        m_WaveCount += m_WaveShown[w] ? 1 : 0;
    }
    m_ParamCount = 0;
    for (int p = 0; p < kParams; ++p) {
        m_ParamShown[p] = ParamBoxes[p]->isChecked();
        // With all five boxes ticked the count is 4; with only HR and BP ticked it is 1.
        if (p != kBP) m_ParamCount += m_ParamShown[p] ? 1 : 0;
    }
    CloseModal(1);
}

void TFrmMonitorConfig::RzToolButtonCloseClick() {
    // Drops unconfirmed edits, so the controls match the accepted values if this form is shown
    // again.
    ShowValues();
    CloseModal(0);
}
