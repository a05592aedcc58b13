/*
 * Copies a dataset into rows of plain text and serves them to a table view. Load does the reading,
 * passing each field through its text hook if it has one; painting then uses the stored strings
 * alone. Hooks therefore have to be set before Load, and a change in the dataset shows after the
 * next Load. MakeParamGrid joins a view to the model and keeps the hidden columns hidden.
 */
#include "uParamGridModel.h"

#include <QHeaderView>
#include <QTableView>

#include "uClientDataSet.h"

TParamGridModel::TParamGridModel(std::vector<TColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_Columns(std::move(columns)) {}

// Hooks are added, not replaced: for two on the same field, Load takes the later one. Names match
// without regard to case.
void TParamGridModel::SetGetText(const QString& field, TGetText getText) {
    m_GetTexts.emplace_back(field, std::move(getText));
}

void TParamGridModel::Load(TClientDataSet* dataSet) {
    beginResetModel();
    m_Rows.clear();
    if (dataSet && dataSet->Active()) {
        const int keep = dataSet->RecNo();
        // Fields and hooks are looked up once, before the row loop. The hook pointers point into
        // m_GetTexts, so a hook must not call SetGetText.
        std::vector<TField*> fields;
        std::vector<const TGetText*> hooks;
        for (const TColumn& column : m_Columns) {
            fields.push_back(dataSet->FindField(column.Field));
            const TGetText* hook = nullptr;
            for (const auto& [name, getText] : m_GetTexts)
                if (name.compare(column.Field, Qt::CaseInsensitive) == 0) hook = &getText;
            hooks.push_back(hook);
        }
        dataSet->First();
        while (!dataSet->Eof()) {
            QStringList row;
            for (size_t c = 0; c < fields.size(); ++c) {
                TField* field = fields[c];
                // A column without a field gives an empty text instead of being left out, which
                // keeps the later texts under their own titles.
                row << (!field ? QString() : hooks[c] ? (*hooks[c])(*field) : field->AsString());
            }
            m_Rows.push_back(row);
            dataSet->Next();
        }
        // The loop ends behind the last row; a dataset that had no current record number is left
        // there.
        if (keep > 0) dataSet->SetRecNo(keep);
    }
    endResetModel();
}

void TParamGridModel::ApplyColumns(QTableView* grid) const {
    for (size_t c = 0; c < m_Columns.size(); ++c)
        grid->setColumnHidden(static_cast<int>(c), !m_Columns[c].Visible);
}

QString TParamGridModel::Text(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(m_Rows.size())) return {};
    const QStringList& line = m_Rows[static_cast<size_t>(row)];
    return column >= 0 && column < line.size() ? line.at(column) : QString();
}

// A table has no child rows, so a valid parent gets 0, as Qt expects of flat models.
int TParamGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_Rows.size());
}

int TParamGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_Columns.size());
}

QVariant TParamGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Text(index.row(), index.column());
}

QVariant TParamGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section < 0 || section >= static_cast<int>(m_Columns.size())) return {};
    return m_Columns[static_cast<size_t>(section)].Title;
}

Qt::ItemFlags TParamGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QTableView* MakeParamGrid(QWidget* parent, const char* name, TParamGridModel* model) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    model->ApplyColumns(grid);
    // A model reset makes the header set up its sections anew, so the columns are hidden again
    // after each Load. With the grid as context the connection ends when the grid is deleted.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid,
                     [grid, model] { model->ApplyColumns(grid); });
    return grid;
}
