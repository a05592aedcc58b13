#pragma once
// The actions (sys_action, table 6, command 15): the client's commands by
// which roles are granted rights. The grid takes typing only from the add
// button to the next save, a refused one too.
#include "uSingleTableForm.h"

class TFrmMaintainAction : public TSingleTableForm {
    Q_OBJECT
public:
    static constexpr int kTableId = 6;
    explicit TFrmMaintainAction(QWidget* owner, QWidget* parent = nullptr);

    TClientDataSet* CdsAction() const { return DataSet(); }
    QTableView* DBGrid3() const { return Grid(); }
    QToolButton* RzToolButtonAdd = nullptr;

    void RzToolButtonAddClick();
    void RzToolButtonSaveClick() override;
};
