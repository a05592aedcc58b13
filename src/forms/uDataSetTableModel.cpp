/*
 * Copies a dataset's rows into text lines that table views paint from, and carries typed cells and
 * cursor moves back to the dataset. Load walks a clone to fill m_Rows, and data reads cell texts
 * from that copy alone. Rows match by position: model row r is record number r + 1, which
 * ShowCursor, BindView and setData all rely on. BindView must come after the view has been given
 * this model, since it connects to the view's selection model. Changes made to the dataset by
 * other code show only after Reload.
 */
#include "uDataSetTableModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <exception>

#include "uClientDataSet.h"
#include "uLog.h"

// m_AllFields must stay declared before m_Columns: members are initialised in declaration order,
// and columns would read as empty after the move.
TDataSetTableModel::TDataSetTableModel(std::vector<TColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_AllFields(columns.empty()), m_Columns(std::move(columns)) {}

// Keeps one hook a field, ignoring case, so a later call replaces the earlier hook. Lines already
// loaded keep their texts until they are read again.
void TDataSetTableModel::SetGetText(const QString& field, TGetText getText) {
    for (auto& [name, hook] : m_GetTexts)
        if (name.compare(field, Qt::CaseInsensitive) == 0) {
            hook = std::move(getText);
            return;
        }
    m_GetTexts.emplace_back(field, std::move(getText));
}

void TDataSetTableModel::SetTitle(const QString& field, const QString& title) {
    const int column = ColumnOf(field);
    if (column < 0) return;
    m_Columns[static_cast<size_t>(column)].Title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TDataSetTableModel::SetReadOnly(bool readOnly) {
    if (m_ReadOnly == readOnly) return;
    m_ReadOnly = readOnly;
    // Editability is part of flags, which has no change signal of its own; dataChanged over all
    // cells tells the views instead.
    if (!m_Rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TDataSetTableModel::ColumnOf(const QString& field) const {
    for (size_t c = 0; c < m_Columns.size(); ++c)
        if (m_Columns[c].Field.compare(field, Qt::CaseInsensitive) == 0) return static_cast<int>(c);
    return -1;
}

// Appends one entry a column to both lists, null where the dataset lacks the field or no hook is
// set, so ReadLine can index them together. The lists are not cleared here, which is why Load
// empties hooks before its second call. The hook pointers lead into m_GetTexts and hold only until
// SetGetText adds an entry.
void TDataSetTableModel::Bind(const TClientDataSet& dataSet, std::vector<TField*>& fields,
                              std::vector<const TGetText*>& hooks) const {
    for (const TColumn& column : m_Columns) {
        fields.push_back(dataSet.FindField(column.Field));
        const TGetText* hook = nullptr;
        for (const auto& [name, getText] : m_GetTexts)
            if (getText && name.compare(column.Field, Qt::CaseInsensitive) == 0) hook = &getText;
        hooks.push_back(hook);
    }
}

// A missing field gives empty texts rather than a shorter line, so positions in Shown and Raw stay
// column numbers.
TDataSetTableModel::TLine TDataSetTableModel::ReadLine(const std::vector<TField*>& fields,
                                                       const std::vector<const TGetText*>& hooks) const {
    TLine line;
    line.Shown.reserve(static_cast<qsizetype>(fields.size()));
    line.Raw.reserve(static_cast<qsizetype>(fields.size()));
    for (size_t c = 0; c < fields.size(); ++c) {
        TField* field = fields[c];
        const QString raw = field ? field->AsString() : QString();
        line.Raw << raw;
        line.Shown << (field && hooks[c] ? (*hooks[c])(*field) : raw);
    }
    return line;
}

void TDataSetTableModel::Load(TClientDataSet* dataSet) {
    beginResetModel();
    m_Rows.clear();
    m_DataSet = dataSet && dataSet->Active() ? dataSet : nullptr;
    if (m_AllFields) m_Columns.clear();
    if (m_DataSet) {
        if (m_AllFields)
            for (int f = 0; f < m_DataSet->FieldCount(); ++f)
                m_Columns.push_back({m_DataSet->Fields(f)->FieldName(), m_DataSet->Fields(f)->FieldName()});
        // A clone walks the rows: the dataset keeps its cursor and a row
        // being typed stays in edit or insert state; that row is read from
        // the dataset's own fields.
        TClientDataSet walker;
        walker.CloneCursor(m_DataSet, false);
        const TDataSetState state = m_DataSet->State();
        // The record number of the row in edit state, or 0, which matches no line as recNo starts
        // at 1. With record 3 being edited, the third line comes from the dataset's own fields and
        // the others from the clone.
        const int editing = state == dsEdit ? m_DataSet->RecNo() : 0;
        std::vector<TField*> own, fields;
        std::vector<const TGetText*> hooks;
        Bind(*m_DataSet, own, hooks);
        hooks.clear();
        Bind(walker, fields, hooks);
        m_Rows.reserve(static_cast<size_t>(walker.RecordCount()) + 1);
        int recNo = 1;
        for (walker.First(); !walker.Eof(); walker.Next(), ++recNo)
            m_Rows.push_back(recNo == editing ? ReadLine(own, hooks) : ReadLine(fields, hooks));
        // A row being inserted is added after the clone's rows; ShowCursor expects it as the last
        // line.
        if (state == dsInsert) m_Rows.push_back(ReadLine(own, hooks));
    }
    endResetModel();
    // A reset clears the views' current index, so the cursor is shown again, and only once the new
    // rows are in place.
    ShowCursor();
}

void TDataSetTableModel::ShowCursor() {
    int row = -1;
    // RecNo counts from 1 and model rows from 0, so record 5 is row 4.
    if (m_DataSet && !m_Rows.empty())
        row = m_DataSet->State() == dsInsert ? rowCount() - 1 : m_DataSet->RecNo() - 1;
    for (QTableView* view : m_Views) {
        if (!view->selectionModel() || row < 0) continue;
        // A view without a current cell reports column -1, which max turns into column 0;
        // otherwise the user's column is kept.
        const QModelIndex at = index(row, std::max(0, view->currentIndex().column()));
        view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    }
}

void TDataSetTableModel::SetColumnShown(const QString& field, bool visible, int width) {
    const int column = ColumnOf(field);
    if (column < 0) return;
    TColumn& def = m_Columns[static_cast<size_t>(column)];
    def.Visible = visible;
    if (width >= 0) def.Width = width;
    for (QTableView* view : m_Views) ApplyColumns(view);
}

void TDataSetTableModel::ApplyColumns(QTableView* grid) const {
    for (size_t c = 0; c < m_Columns.size(); ++c) {
        grid->setColumnHidden(static_cast<int>(c), !m_Columns[c].Visible);
        if (m_Columns[c].Width >= 0) grid->setColumnWidth(static_cast<int>(c), m_Columns[c].Width);
    }
}

void TDataSetTableModel::BindView(QTableView* grid) {
    m_Views.push_back(grid);
    // A view may be destroyed before the model; taking it out of m_Views keeps ShowCursor and
    // SetColumnShown from using a dangling pointer.
    connect(grid, &QObject::destroyed, this, [this, grid] { std::erase(m_Views, grid); });
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_DataSet || !current.isValid()) return;
                // The view arriving at the record the dataset is already on, as when ShowCursor
                // follows RecNo, ends here without a post or a signal.
                if (m_DataSet->RecNo() == current.row() + 1) return;
                try {
                    // Unsaved changes are posted before the cursor leaves their row. If Post
                    // throws, the move and CurrentRowChanged are both skipped.
                    if (m_DataSet->State() == dsEdit || m_DataSet->State() == dsInsert) m_DataSet->Post();
                    m_DataSet->SetRecNo(current.row() + 1);
                } catch (const std::exception& e) {
                    KV_LOG_WARN("TDataSetTableModel", "row %d not made current: %s", current.row(), e.what());
                    return;
                }
                emit CurrentRowChanged(current.row());
            });
}

// Out-of-range positions give an empty text, including the column -1 that ColumnOf returns for an
// unknown field.
QString TDataSetTableModel::Text(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(m_Rows.size())) return {};
    const QStringList& line = m_Rows[static_cast<size_t>(row)].Shown;
    return column >= 0 && column < line.size() ? line.at(column) : QString();
}

int TDataSetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_Rows.size());
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_Columns.size());
}

QVariant TDataSetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return Text(index.row(), index.column());
    // The editor starts from the field's own text; a hook's display text could not be relied on to
    // convert back.
    if (role == Qt::EditRole) return m_Rows[static_cast<size_t>(index.row())].Raw.value(index.column());
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment own = m_Columns[static_cast<size_t>(index.column())].Alignment;
        // The column's alignment wins over the model's; with neither set, the empty result at the
        // end leaves the view's default.
        if (own) return static_cast<int>(own);
        if (m_Alignment) return static_cast<int>(m_Alignment);
    }
    if (role == Qt::BackgroundRole && m_RowBackground) {
        const QColor color = m_RowBackground(index.row());
        if (color.isValid()) return color;
    }
    return {};
}

// Each accepted cell is posted at once: the cursor goes to the cell's row, the row is put in edit
// state, the field is set and Post follows. A standard exception on the way cancels the edit and
// returns false.
bool TDataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !m_DataSet) return false;
    const size_t row = static_cast<size_t>(index.row());
    try {
        TField* field = m_DataSet->FindField(m_Columns[static_cast<size_t>(index.column())].Field);
        if (!field) return false;
        if (m_DataSet->RecNo() != index.row() + 1) {
            if (m_DataSet->State() == dsEdit || m_DataSet->State() == dsInsert) m_DataSet->Post();
            m_DataSet->SetRecNo(index.row() + 1);
        }
        if (m_DataSet->State() == dsBrowse) m_DataSet->Edit();
        const QString text = value.toString();
        // Empty input clears a field that is neither string nor memo, instead of being converted
        // to its type; string and memo fields take the empty text.
        if (text.isEmpty() && field->DataType() != ftString && field->DataType() != ftMemo)
            field->Clear();
        else
            field->SetAsString(text);
        m_DataSet->Post();
        // If the post drops the row from a filter, 10 records become 9 and the lines no longer
        // match record numbers. The reload is queued so that the model reset does not happen while
        // the view is still inside setData.
        if (m_DataSet->RecordCount() != rowCount() || m_DataSet->RecNo() != index.row() + 1) {
            // The posted row moved (an index, a filter): the grid is read anew.
            QMetaObject::invokeMethod(this, [this] { Reload(); }, Qt::QueuedConnection);
        } else {
            std::vector<TField*> fields;
            std::vector<const TGetText*> hooks;
            Bind(*m_DataSet, fields, hooks);
            m_Rows[row] = ReadLine(fields, hooks);
        }
    } catch (const std::exception& e) {
        // A value the field cannot take: the row keeps what it had.
        KV_LOG_WARN("TDataSetTableModel", "cell (%d, %d) not taken: %s", index.row(), index.column(), e.what());
        if (m_DataSet->State() == dsEdit || m_DataSet->State() == dsInsert) m_DataSet->Cancel();
        return false;
    }
    // The whole row is announced, since a hook may build another cell's text from the changed
    // field.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= static_cast<int>(m_Columns.size())) return {};
    return m_Columns[static_cast<size_t>(section)].Title;
}

// A column whose field the dataset lacks stays read-only. setData checks these flags too, so
// writes made by code follow the same rule.
Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TColumn& column = m_Columns[static_cast<size_t>(index.column())];
    if (!m_ReadOnly && !column.ReadOnly && m_DataSet && m_DataSet->FindField(column.Field))
        f |= Qt::ItemIsEditable;
    return f;
}

QTableView* MakeDataSetGrid(QWidget* parent, const char* name, TDataSetTableModel* model) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    model->ApplyColumns(grid);
    // A load may replace the columns, so hidden flags and widths are applied again after each
    // reset. With the grid as context, the connection ends when either the grid or the model is
    // destroyed.
    QPointer<QTableView> view(grid);
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [view, model] {
        if (view) model->ApplyColumns(view);
    });
    return grid;
}
