#pragma once
// One statement page of the report maintenance window: the statement's
// editor over a bottom tab "结果" with the read-only grid of the rows that the
// server gave for it. The frame has no behaviour of its own.
#include <QFrame>

class QPlainTextEdit;
class QTabWidget;
class QTableView;
class TClientDataSet;
class TDataSetTableModel;

class TFrameReportDataQuery : public QFrame {
    Q_OBJECT
public:
    explicit TFrameReportDataQuery(QWidget* parent = nullptr);

    QString SqlText() const;
    void SetSqlText(const QString& text);
    // The grid shows the dataset's rows as they stand (null empties it).
    void ShowRows(TClientDataSet* dataSet);

    QPlainTextEdit* MemoSql = nullptr;
    QTabWidget* PageControlResult = nullptr;
    QTableView* DBGridQurey = nullptr;
    TDataSetTableModel* GridModel = nullptr;
};
