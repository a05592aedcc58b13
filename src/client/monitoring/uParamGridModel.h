#pragma once
// A read-only grid over a client dataset for the multi-parameter forms: the
// columns named, titled and hidden as designed, a text hook per field. Load
// copies the texts, so painting never moves the dataset's cursor.
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

class QTableView;
class TClientDataSet;
class TField;

class TParamGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TColumn {
        QString Field;
        QString Title;
        bool Visible = true;
    };
    // A field's display text (the dataset's OnGetText); empty hook: AsString.
    using TGetText = std::function<QString(TField& field)>;

    TParamGridModel(std::vector<TColumn> columns, QObject* parent = nullptr);

    // Takes every row of an active dataset (the cursor is put back); an
    // inactive one or null empties the grid.
    void Load(TClientDataSet* dataSet);
    void SetGetText(const QString& field, TGetText getText);
    // Hides the columns designed hidden.
    void ApplyColumns(QTableView* grid) const;
    const std::vector<TColumn>& Columns() const { return m_Columns; }
    QString Text(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<TColumn> m_Columns;
    std::vector<std::pair<QString, TGetText>> m_GetTexts;
    std::vector<QStringList> m_Rows;
};

// A read-only, single-row-selecting grid on the model, named as designed.
QTableView* MakeParamGrid(QWidget* parent, const char* name, TParamGridModel* model);
