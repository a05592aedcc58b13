#pragma once
// How CTG charts look on screen and on paper, and the four FHR alarm
// limits of the server's dic_warn. Everything but the limits lives in the
// client's settings object and ClientConfig.ini; a save sends the limits that
// were changed here as permitted update statements and lets the main window
// hand the display settings to the open monitoring windows.
#include <array>

#include "uSettingBindings.h"
#include "uSettingsTabForm.h"

class QCheckBox;
class QColorDialog;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

class TFrmCTGConfig : public TSettingsTabForm {
    Q_OBJECT
public:
    explicit TFrmCTGConfig(QWidget* owner, QWidget* parent = nullptr);
    ~TFrmCTGConfig() override;

    void RzToolButtonRefreshClick();
    void RzToolButtonSaveClick();
    void Button1Click();
    void btnChangeCTGBackColorClick();
    // Sends one statement: [2, 4, 1, 1] + the text in UTF-16LE. False when
    // the link did not take it.
    bool SendSqlCommand(const QString& text);

    QToolButton* RzToolButtonRefresh = nullptr;
    QToolButton* RzToolButtonSave = nullptr;
    QToolButton* RzToolButtonClose = nullptr;
    QTabWidget* RzPageControl1 = nullptr;
    QComboBox *cbb2 = nullptr, *cbb3 = nullptr, *cbb4 = nullptr, *cbb8 = nullptr, *cbb9 = nullptr;
    QSpinBox *se1 = nullptr, *se2 = nullptr, *spCTGLineWidth = nullptr;
    QSpinBox *spNormalFhrMin = nullptr, *spNormalFhrMax = nullptr, *spLowerFhrNum1 = nullptr,
             *spNormalFhrMin2 = nullptr, *spNormalFhrMax2 = nullptr, *spHigherFhrNum1 = nullptr,
             *spLowerFhrNum2 = nullptr, *spHigherFhrNum2 = nullptr;
    QComboBox* cbbChangeCTGBackColor = nullptr;
    QPushButton *btnChangeCTGBackColor = nullptr, *Button1 = nullptr;
    QSpinBox *seFhrHigh = nullptr, *seFhrLow = nullptr, *seFhrHighTimes = nullptr, *seFhrLowTimes = nullptr;
    std::array<QSpinBox*, 8> spFhrWarnNum{};  // spFhrWarnNum1..8
    QComboBox *ComboBox1cm = nullptr, *ComboBox2cm = nullptr, *ComboBox3cm = nullptr;
    QCheckBox *cbFhrAccDec = nullptr, *cbFhrELVP = nullptr, *cbTocoMark = nullptr;
    QComboBox *cbbThreeReportStander = nullptr, *cbbThreeReportResult = nullptr, *cbbBaseReportResult = nullptr;
    QColorDialog* dlgColor = nullptr;
    // A colour panel by its name (Panel3, pnlLowWarnColor, ...).
    QLabel* ColourPanel(const QString& name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void LayOut() override;

private:
    void BuildChartTab();
    void BuildAlarmTab();
    void BuildEcgTab();
    void BuildPrintTab();
    void ReadAlarmLimits();
    void FillLists();
    void ChooseColour(QLabel* panel);

    TSettingBindings m_Bindings;
    QWidget* m_Toolbar = nullptr;
    QLabel* m_ColourTarget = nullptr;
    // The alarm edits as the form opened or last sent them.
    std::array<int, 4> m_SentLimits{};
    bool m_SaveBoxOpen = false;
};
