#pragma once
// Which kinds of bedside units this client shows (fetal monitors, labour
// analgesia, multi-parameter): three flags of ClientConfig.ini that the
// message dispatcher takes at the next start.
#include "uSettingBindings.h"
#include "uSettingsTabForm.h"

class QCheckBox;
class QToolButton;

class TFrmMaintainModule : public TSettingsTabForm {
    Q_OBJECT
public:
    explicit TFrmMaintainModule(QWidget* owner, QWidget* parent = nullptr);

    void RzToolButtonRefreshClick();
    void RzToolButtonSaveClick();

    QToolButton* RzToolButtonRefresh = nullptr;
    QToolButton* RzToolButtonSave = nullptr;
    QToolButton* RzToolButtonClose = nullptr;
    QCheckBox* CheckBoxBed = nullptr;
    QCheckBox* CheckBoxAnalgesia = nullptr;
    QCheckBox* CheckBoxParam = nullptr;

protected:
    void LayOut() override;

private:
    TSettingBindings m_Bindings;
    QWidget* m_Toolbar = nullptr;
    QWidget* m_Body = nullptr;
    bool m_SaveBoxOpen = false;
};
