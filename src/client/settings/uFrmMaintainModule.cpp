/*
 * Shows three check boxes bound to flags in the settings object and lets the user store them. The
 * constructor builds the controls, ties them to their fields through m_Bindings and then fills
 * them by the refresh. The save reads the boxes back into the settings object and writes it out,
 * but turns down a choice with no box checked.
 */
#include "uFrmMaintainModule.h"

#include <QCheckBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "uClientConfig.h"
#include "uSettingsPage.h"

TFrmMaintainModule::TFrmMaintainModule(QWidget* owner, QWidget* parent) : TSettingsTabForm(owner, parent) {
    setObjectName(QStringLiteral("FrmMaintainModule"));
    setWindowTitle(QStringLiteral("模块设置"));
    GetText(QStringLiteral("ChooseOne"), QStringLiteral("请至少选择一种机型显示"));
    GetText(QStringLiteral("SaveSuccess"), QStringLiteral("保存成功,重启后生效"));

    m_Toolbar = new QWidget(this);
    m_Toolbar->setObjectName(QStringLiteral("RzToolbar1"));
    RzToolButtonRefresh = AddToolButton(m_Toolbar, "RzToolButtonRefresh", "刷新");
    RzToolButtonSave = AddToolButton(m_Toolbar, "RzToolButtonSave", "保存");
    RzToolButtonClose = AddToolButton(m_Toolbar, "RzToolButtonClose", "退出");
    connect(RzToolButtonRefresh, &QToolButton::clicked, this, &TFrmMaintainModule::RzToolButtonRefreshClick);
    connect(RzToolButtonSave, &QToolButton::clicked, this, &TFrmMaintainModule::RzToolButtonSaveClick);
    connect(RzToolButtonClose, &QToolButton::clicked, this, &TFrmMaintainModule::CloseSettingsForm);

    m_Body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_Body);
    TSettingsPage kinds(m_Body, "GroupBox1", "子机类型显示");
    CheckBoxBed = kinds.Check("CheckBoxBed", "胎监型子机");
    CheckBoxAnalgesia = kinds.Check("CheckBoxAnalgesia", "镇痛型子机");
    CheckBoxParam = kinds.Check("CheckBoxParam", "多参子机");
    layout->addStretch(1);
    m_Bindings.Add(CheckBoxBed, TSettingBinding::kCheck, SettingField(&TClientConfig::ShowBed));
    m_Bindings.Add(CheckBoxAnalgesia, TSettingBinding::kCheck, SettingField(&TClientConfig::ShowAnalgesia));
    m_Bindings.Add(CheckBoxParam, TSettingBinding::kCheck, SettingField(&TClientConfig::ShowParameter));

    ClientBaseFormCreate();
    // The refresh needs the bindings added above, and LayOut needs both panels to exist, so these
    // calls close the constructor.
    RzToolButtonRefreshClick();
    LayOut();
}

void TFrmMaintainModule::RzToolButtonRefreshClick() {
    if (m_ClientConfig) m_Bindings.Refresh(*m_ClientConfig);
}

void TFrmMaintainModule::RzToolButtonSaveClick() {
    // The flag stays set while a message box is open, so a save triggered meanwhile returns at
    // once.
    if (m_SaveBoxOpen || !m_ClientConfig) return;
    m_SaveBoxOpen = true;
    if (!CheckBoxBed->isChecked() && !CheckBoxAnalgesia->isChecked() && !CheckBoxParam->isChecked()) {
        ShowInfo(GetText(QStringLiteral("ChooseOne"), QStringLiteral("请至少选择一种机型显示")));
        // With all three boxes clear nothing is taken; the boxes go back to what the settings
        // object still holds.
        RzToolButtonRefreshClick();
    } else {
        m_Bindings.Take(*m_ClientConfig);
        m_ClientConfig->SaveConfig();
        ShowInfo(GetText(QStringLiteral("SaveSuccess"), QStringLiteral("保存成功,重启后生效")));
    }
    m_SaveBoxOpen = false;
}

void TFrmMaintainModule::LayOut() {
    m_Toolbar->setGeometry(0, 0, width(), 40);
    // A form 30 high would give -10 for the body, so the height is held at 0.
    m_Body->setGeometry(0, 40, width(), std::max(0, height() - 40));
}
