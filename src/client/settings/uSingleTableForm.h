#pragma once
// A member of the table editing family with one table in one grid under a
// toolbar: the dataset, its model and grid, and the refresh, save and close
// buttons that every such form has.
#include <memory>
#include <vector>

#include "uConfigTableForm.h"
#include "uDataSetTableModel.h"

class QTableView;
class QToolButton;

class TSingleTableForm : public TConfigTableForm {
    Q_OBJECT
public:
    struct TLayout {
        int TableId = 0;
        const char* DataSetName = "";
        const char* GridName = "";
        const char* ToolbarName = "";
        std::vector<TDataSetTableModel::TColumn> Columns;
    };

    TSingleTableForm(QWidget* owner, QWidget* parent, TConfigTableTraits traits, TLayout layout);
    ~TSingleTableForm() override;

    int TableId() const { return m_TableId; }
    TClientDataSet* DataSet() const { return m_DataSet.get(); }
    TDataSetTableModel* Model() const { return m_Model; }
    QTableView* Grid() const { return m_Grid; }
    QWidget* Toolbar() const { return m_Toolbar; }

    void RzToolButtonRefreshClick() { RequestTables(); }
    virtual void RzToolButtonSaveClick() { SaveTable(m_TableId, m_DataSet.get()); }
    void RzToolButtonCloseClick() { CloseSettingsForm(); }

    QToolButton* RzToolButtonRefresh = nullptr;
    QToolButton* RzToolButtonSave = nullptr;
    QToolButton* RzToolButtonClose = nullptr;

protected:
    // The toolbar's buttons in their designed order; Refresh, Save and Close
    // are connected here, the others by the form.
    QToolButton* AddButton(const char* name, const char* caption);
    // The form's creation: the base set-up, the texts, then the first load.
    void FinishCreate();
    void LayOut() override;

private:
    int m_TableId;
    std::unique_ptr<TClientDataSet> m_DataSet;
    TDataSetTableModel* m_Model;
    QWidget* m_Toolbar;
    QTableView* m_Grid;
};
