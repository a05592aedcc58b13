#pragma once
// The window settings of one multi-parameter monitoring window ("窗口设置"):
// which waves and values it shows and each wave's sweep speed. The values
// live in memory only; every new window starts at the defaults.
#include <array>

#include "uDialogBaseForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QToolButton;

class TFrmMonitorConfig : public TDialogBaseForm {
    Q_OBJECT
public:
    static constexpr int kWaves = 5;   // ECG 1, ECG 2, ECG 3, Pleth, Resp
    static constexpr int kParams = 5;  // HR, SPO2, RR, TEMP, BP
    enum TParam : int { kHR = 0, kSpO2 = 1, kRR = 2, kTemp = 3, kBP = 4 };

    explicit TFrmMonitorConfig(QWidget* owner = nullptr);

    QGroupBox* GroupBoxWave;
    QGroupBox* GroupBoxParam;
    std::array<QCheckBox*, kWaves> WaveBoxes{};    // CheckBox6 to CheckBox10
    std::array<QComboBox*, kWaves> SpeedLists{};   // ComboBox1, 3, 5, 7, 9
    std::array<QCheckBox*, kParams> ParamBoxes{};  // CheckBox1 to CheckBox5
    QToolButton* RzToolButtonSave;
    QToolButton* RzToolButtonClose;

    void SetDefaults();
    void ShowValues();
    void RzToolButtonSaveClick();
    void RzToolButtonCloseClick();

    // Item index of the speed list: 0 12.5 mm/s, 1 25 mm/s, 2 50 mm/s.
    std::array<int, kWaves> m_WaveSpeed{};
    std::array<bool, kWaves> m_WaveShown{};
    std::array<bool, kParams> m_ParamShown{};
    int m_WaveCount = 0;
    // Shown among HR, SPO2, RR and TEMP; BP has a panel height of its own.
    int m_ParamCount = 0;
};
