#pragma once
// The monitoring settings (sys_config, table 26, command 14): one value a
// setting, beside its description.
#include "uSingleTableForm.h"

class TFrmFetalMonitorConfig : public TSingleTableForm {
    Q_OBJECT
public:
    static constexpr int kTableId = 26;
    explicit TFrmFetalMonitorConfig(QWidget* owner, QWidget* parent = nullptr);

    TClientDataSet* CdsSysConfig() const { return DataSet(); }
    QTableView* DBGrid1() const { return Grid(); }
};
