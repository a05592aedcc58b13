#pragma once
// "分析记录": the saved scoring results of one record. "查看记录" loads the
// current row into the scoring form and closes the list.
#include <functional>

#include "uDialogBaseForm.h"

class QLabel;
class QPushButton;
class QTableView;
class TClientDataSet;
class TDataSetTableModel;

class TFrmBaseAnalyseRecord : public TDialogBaseForm {
    Q_OBJECT
public:
    explicit TFrmBaseAnalyseRecord(QWidget* owner);

    void SetInfo(const QString& text);
    // The rows listed (DsRecord's dataset) and what "查看记录" runs.
    void SetDataSet(TClientDataSet* dataSet, std::function<void()> load);
    // Lists the dataset's rows again (its data changed).
    void DsRecordDataChange();
    void ImageRecordClick();
    QTableView* Grid() const { return DBGrid1; }

private:
    QLabel* LabelInfo = nullptr;
    QTableView* DBGrid1 = nullptr;
    QPushButton* ImageRecord = nullptr;
    QPushButton* ImageBack = nullptr;
    TDataSetTableModel* m_Model = nullptr;
    TClientDataSet* m_DataSet = nullptr;
    std::function<void()> m_Load;
    int m_ShownRows = -1;
};
