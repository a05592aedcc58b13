#pragma once
// The parameter dialog of the user-defined reports: the parameter rows of a
// report (sys_report_params) in an editable grid, two date pickers over the
// value cells of the first two rows (the first writes the first row, the
// second the last row), and a check that every date parameter (data_type
// 11) holds a date before it closes with OK. Made once by its owner window
// and shown again for every report.
#include <QDate>

#include "uDialogBaseForm.h"

class QDateEdit;
class QGroupBox;
class QPushButton;
class QTableView;
class TClientDataSet;
class TDataSetTableModel;

class TFrmParameterSetting : public TDialogBaseForm {
    Q_OBJECT
public:
    static constexpr int kDateType = 11;
    explicit TFrmParameterSetting(QWidget* owner);

    // dsParam: the parameter rows shown and edited (not owned).
    void SetParamDataSet(TClientDataSet* dataSet) { m_Param = dataSet; }
    TClientDataSet* ParamDataSet() const { return m_Param; }

    QGroupBox* GroupBox1 = nullptr;
    QTableView* DBGridParamSetting = nullptr;
    TDataSetTableModel* GridModel = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QDateEdit* DateTimePicker2 = nullptr;
    QPushButton* btnExcute = nullptr;
    QPushButton* btnCancel = nullptr;

    void FormShow();
    void DateTimePicker1Change();
    void DateTimePicker2Change();
    void btnExcuteClick();
    void btnCancelClick();

    // A date parameter's value as a date; 1900-01-01 for a text that is none.
    static QDate ReadDate(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void WriteDate(bool firstRow, const QDate& date);
    void PlacePickers();

    TClientDataSet* m_Param = nullptr;
};
