#pragma once
// "能量设置": the three energy defaults of the labour-analgesia units (the
// delay before the energy rises when analgesia continues, the size of the
// rise, the limit of the rise at the start), on the main window's settings
// tab. Saving sends each value to the server, which keeps them as its own
// defaults and passes them on to every client, and stores them in
// ClientConfig.ini as the defaults and for every bed. Nothing is awaited.
#include "uSettingsTabForm.h"

class QGroupBox;
class QLabel;
class QSpinBox;
class QToolButton;

class TFrmEnergyConfig : public TSettingsTabForm {
    Q_OBJECT
public:
    static constexpr int kLimitMaximum = 30;

    TFrmEnergyConfig(QWidget* owner, QWidget* parent = nullptr);

    void RzToolButtonSaveClick();
    // [2,18,2,item,value]: item 1 delay, 2 rise, 3 limit; the value's low byte.
    bool SendEnergySetting(int item, int value);
    void StoreSettings();

    QToolButton* RzToolButtonSave = nullptr;
    QToolButton* RzToolButtonClose = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    QSpinBox *EnergyTime = nullptr, *EnergyRaise = nullptr, *EnergyLimit = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void LayOut() override;

private:
    void FormShow();

    QWidget* m_Toolbar = nullptr;
    bool m_Shown = false;
};
