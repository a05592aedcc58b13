#pragma once
// The grid of a client dataset (a DBGrid): one column a field, named,
// titled, sized and hidden as designed, or every field under its name; one
// line a row the dataset shows (its filter applies). Load copies the texts,
// so painting never moves the dataset's cursor and never calls back into
// the forms; a field's GetText hook gives its display text then.
//
// Editing goes through the dataset: a typed cell puts its row in edit
// state, sets the field and posts it. Bound to a view, the view's current
// row is the dataset's cursor and CurrentRowChanged says so ("after scroll").
//
// Main thread only, like the dataset it shows.
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <functional>
#include <vector>

class QTableView;
class TClientDataSet;
class TField;

class TDataSetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TColumn {
        QString Field;
        QString Title;
        bool Visible = true;
        int Width = -1;  // pixels; -1 keeps the view's default
        bool ReadOnly = false;
        Qt::Alignment Alignment = {};  // this column's text; none: the model's
    };
    // A field's display text (the dataset's OnGetText); empty hook: AsString.
    using TGetText = std::function<QString(TField& field)>;

    // No columns: every field of the loaded dataset, titled by its name.
    explicit TDataSetTableModel(std::vector<TColumn> columns = {}, QObject* parent = nullptr);

    // Takes every shown row of an active dataset (the cursor is put back) and
    // resets the model; an inactive one or null empties the grid.
    void Load(TClientDataSet* dataSet);
    // Load of the same dataset again (after changes made by code).
    void Reload() { Load(m_DataSet); }
    void Clear() { Load(nullptr); }
    TClientDataSet* DataSet() const { return m_DataSet; }

    void SetGetText(const QString& field, TGetText getText);
    // A line's background (row 0-based); an invalid colour keeps the view's.
    using TRowColor = std::function<QColor(int row)>;
    void SetRowBackground(TRowColor color) { m_RowBackground = std::move(color); }
    // The title of a column (the language table may set them).
    void SetTitle(const QString& field, const QString& title);
    // A read-only grid takes no typing in any column.
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return m_ReadOnly; }
    // How every cell's text stands (the view's default until set).
    void SetAlignment(Qt::Alignment alignment) { m_Alignment = alignment; }

    // Shows or hides a column (width when shown, -1 keeps it) on the bound views and every later load.
    void SetColumnShown(const QString& field, bool visible, int width = -1);
    // Hidden columns and widths on the view.
    void ApplyColumns(QTableView* grid) const;
    // The view's current row becomes the dataset's cursor (and the cursor
    // after a load the view's current row); CurrentRowChanged follows.
    void BindView(QTableView* grid);

    const std::vector<TColumn>& Columns() const { return m_Columns; }
    int ColumnOf(const QString& field) const;  // -1 when not shown
    QString Text(int row, int column) const;
    QString Text(int row, const QString& field) const { return Text(row, ColumnOf(field)); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The dataset's cursor moved to the row (0-based) through the view.
    void CurrentRowChanged(int row);

private:
    struct TLine {
        QStringList Shown;
        QStringList Raw;
    };
    TLine ReadLine(const std::vector<TField*>& fields, const std::vector<const TGetText*>& hooks) const;
    void Bind(const TClientDataSet& dataSet, std::vector<TField*>& fields,
              std::vector<const TGetText*>& hooks) const;
    void ShowCursor();

    bool m_AllFields;
    std::vector<TColumn> m_Columns;
    std::vector<std::pair<QString, TGetText>> m_GetTexts;
    std::vector<TLine> m_Rows;
    TClientDataSet* m_DataSet = nullptr;
    Qt::Alignment m_Alignment;
    bool m_ReadOnly = false;
    TRowColor m_RowBackground;
    std::vector<QTableView*> m_Views;
};

// A single-row-selecting grid on the model, named as designed; it takes
// typing only where the model allows it. BindView ties its current row to
// the dataset's cursor.
QTableView* MakeDataSetGrid(QWidget* parent, const char* name, TDataSetTableModel* model);
