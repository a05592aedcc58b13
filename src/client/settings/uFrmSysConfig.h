#pragma once
// The station-wide settings of one client: server address, timed closing,
// window counts, scoring method, HIS options, report logo, bed list, age
// entry and the monitoring windows' font, with the hidden preview, alarm
// sound, language and speech settings. All of them live in the client's
// settings object and take effect at the next start.
#include <memory>

#include "uSettingBindings.h"
#include "uSettingsTabForm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TActionList;
class TTavrinTTS;

class TFrmSysConfig : public TSettingsTabForm {
    Q_OBJECT
public:
    explicit TFrmSysConfig(QWidget* owner, QWidget* parent = nullptr);
    ~TFrmSysConfig() override;

    void actStyleRefershExecute();
    void RzToolButton1Click();
    void actStyleSaveExecute();
    void btnChoosePathClick();
    void cbbMonitorFontChange(const QString& text);

    // The folder of the language tables that the language list names.
    static QString LanguageFolder();

    TActionList* ActionList1 = nullptr;
    QAction *actStyleRefersh = nullptr, *actStyleSave = nullptr, *actClose = nullptr;
    QToolButton *RzToolButtonRefresh = nullptr, *RzToolButton1 = nullptr, *RzToolButtonSave = nullptr,
                *RzToolButtonClose = nullptr;
    QLineEdit *edtHost = nullptr, *edtPort = nullptr;
    QCheckBox *CheckBoxCloud = nullptr, *CheckBoxClose = nullptr;
    QComboBox *ComboBoxClose = nullptr, *cbb1 = nullptr, *cbb6 = nullptr, *cbb5 = nullptr, *cbb7 = nullptr,
              *cbb10 = nullptr, *cbb11 = nullptr;
    QComboBox *ComboBoxNST = nullptr, *ComboBoxCST = nullptr;
    QCheckBox* CheckBoxHis = nullptr;
    QLineEdit *EditHisName = nullptr, *EditHis = nullptr;
    QComboBox* cbbHISInfoMatch = nullptr;
    QCheckBox *cbSocialIDUSB = nullptr, *cbUploadReportAgain = nullptr, *cbReportResultEditor = nullptr;
    QComboBox *cbbBedPnlShowInfo = nullptr, *cbbBedPosType = nullptr, *cbbFixedMF = nullptr;
    QSpinBox* spBedStartNum = nullptr;
    QCheckBox* cbbShowFhrAlways = nullptr;
    QLineEdit* EditLogoPath = nullptr;
    QPushButton* btnChoosePath = nullptr;
    QSpinBox *spLogoSize = nullptr, *spLogoVer = nullptr, *spLogoHor = nullptr;
    QComboBox *cbbSetBirthdayInfo = nullptr, *cbbMonitorFont = nullptr, *cbb12 = nullptr;
    QSpinBox *se3 = nullptr, *se4 = nullptr;
    QLineEdit* Edit2 = nullptr;

protected:
    void LayOut() override;

private:
    void BuildControls(QWidget* body);
    void FillLists();
    // The port typed, or an error box with the conversion text.
    bool ReadPort(int* port);
    // LanguageData.xml replaced by the named table; an error box when not.
    bool CopyLanguage(const QString& name);

    std::unique_ptr<TTavrinTTS> m_Voices;
    TSettingBindings m_Bindings;
    QWidget* m_Toolbar = nullptr;
    QWidget* m_Body = nullptr;
    bool m_SaveBoxOpen = false;
};
