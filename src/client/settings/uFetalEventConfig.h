#pragma once
// The event dictionary (dic_event, table 16, command 13): the kinds of
// events that can be marked in a record. A new event takes type 1 and its
// number (out_id) equals the id the server hands out.
#include "uSingleTableForm.h"

class TFrmFetalEventConfig : public TSingleTableForm {
    Q_OBJECT
public:
    static constexpr int kTableId = 16;
    explicit TFrmFetalEventConfig(QWidget* owner, QWidget* parent = nullptr);

    TClientDataSet* CdsDicEvent() const { return DataSet(); }
    QTableView* DBGrid2() const { return Grid(); }
    QToolButton* RzToolButtonAdd = nullptr;
    QToolButton* RzToolButtonDel = nullptr;

    void RzToolButtonAddClick();
    void RzToolButtonDelClick();
};
