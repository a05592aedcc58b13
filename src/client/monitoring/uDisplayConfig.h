#pragma once
// The multi-parameter display settings of the main window's "显示设置": how
// many multi-parameter windows one page holds ([Display] MonitorCount of
// ParamConfig.ini).
#include "uClientBaseForm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QToolButton;
class QWidget;

class TFrmDisplayConfig : public TClientBaseForm {
    Q_OBJECT
public:
    explicit TFrmDisplayConfig(QWidget* owner, QWidget* parent = nullptr);

    QGroupBox* GroupBoxSystem;
    QLabel* lbl3;
    QComboBox* ComboBox1;
    QGroupBox* GroupBoxWave;
    QGroupBox* GroupBoxParam;
    QWidget* RzToolbar2;
    QToolButton* RzToolButton4;
    QToolButton* RzToolButton5;
    QToolButton* RzToolButton6;

    void ShowValues();
    // False (and the error shown) when no number is chosen: nothing is taken.
    bool TakeValues();

    void actDisplayRefershExecute();
    void actDisplaySaveExecute();
    void actCloseExecute();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RegisterTexts();
};
