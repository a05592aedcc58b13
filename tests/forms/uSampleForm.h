#pragma once

#include <QThread>
#include <vector>

#include "uCommonBaseForm.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

// A form laid out like the programs' forms (absolute positions), with one
// component of each kind the language table knows.
class TFrmSampleForm : public TCommonBaseForm {
    Q_OBJECT
public:
    explicit TFrmSampleForm(QWidget* owner = nullptr);

    struct TReceived {
        TMessage Message;
        QThread* Thread;
    };
    std::vector<TReceived> m_Received;

    QLabel* LabelName;
    QLabel* LabelUnnamed;
    QPushButton* ButtonOk;
    QCheckBox* CheckBoxAlarm;
    QGroupBox* GroupBoxBed;
    QRadioButton* RadioButtonA;
    QLineEdit* EditName;
    QSpinBox* SpinEditSpeed;
    QDateEdit* DateEditBirth;
    QTabWidget* PageControlMain;
    QWidget* TabSheetMonitor;
    QWidget* TabSheetArchive;
    QWidget* TabSheetSettings;
    QTableWidget* GridRecords;
    QAction* ActionPrint;

protected:
    void Dispatch(TMessage& message) override;
};
