#pragma once
// The fetal alarm settings (dic_warn, table 21, command 12): level and
// limit of each alarm condition. A save hands the FHR limits (rows fhr_high
// and fhr_low) to the client's settings at once and raises the flag that
// lets the main window pass them to the open monitoring windows.
#include "uSingleTableForm.h"

class TFrmFetalAlarmConfig : public TSingleTableForm {
    Q_OBJECT
public:
    static constexpr int kTableId = 21;
    explicit TFrmFetalAlarmConfig(QWidget* owner, QWidget* parent = nullptr);

    TClientDataSet* CdsDicWarn() const { return DataSet(); }
    QTableView* DBGrid3() const { return Grid(); }
    QToolButton* RzToolButtonDefault = nullptr;

    void RzToolButtonDefaultClick();
    void RzToolButtonSaveClick() override;
};
