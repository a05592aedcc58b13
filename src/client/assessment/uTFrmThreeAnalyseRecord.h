#pragma once
// "分析记录" of the three-category assessment: the rows of the record that the
// logged-in user saved. "查看记录" loads the current row into the assessment
// form and closes the list.
#include <functional>

#include "uDialogBaseForm.h"

class QPushButton;
class QTableView;
class TClientDataSet;
class TDataSetTableModel;

class TTFrmThreeAnalyseRecord : public TDialogBaseForm {
    Q_OBJECT
public:
    explicit TTFrmThreeAnalyseRecord(QWidget* owner);

    // The rows listed (dsAnalyseRecord's dataset) and what "查看记录" runs.
    void SetDataSet(TClientDataSet* dataSet, std::function<void()> load);
    void img3Click();
    QTableView* Grid() const { return dbgrd1; }
    TDataSetTableModel* Model() const { return m_Model; }
    // The type column's text: "NST" for 0, "CST/OCT" for any other value.
    static QString TypeText(const QString& stored);

private:
    QTableView* dbgrd1 = nullptr;
    QPushButton* img3 = nullptr;
    QPushButton* imgBack = nullptr;
    TDataSetTableModel* m_Model = nullptr;
    TClientDataSet* m_DataSet = nullptr;
    std::function<void()> m_Load;
};
