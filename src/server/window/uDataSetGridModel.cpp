/*
 * Serves a Qt table view from text copied out of a dataset: Load fills titles and rows between the
 * model reset calls, and the view then asks for counts, cells and headers. The resets have to
 * enclose each change of the two lists, since views drop their old indexes on them.
 */
#include "uDataSetGridModel.h"

#include "uClientDataSet.h"

void TDataSetGridModel::Load(TClientDataSet& dataSet) {
    beginResetModel();
    m_Titles.clear();
    m_Rows.clear();
    if (dataSet.Active()) {
        const int fields = dataSet.FieldCount();
        for (int f = 0; f < fields; ++f) m_Titles << dataSet.Fields(f)->FieldName();
        m_Rows.reserve(static_cast<size_t>(dataSet.RecordCount()));
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            QStringList row;
            for (int f = 0; f < fields; ++f) row << dataSet.Fields(f)->AsString();
            m_Rows.push_back(std::move(row));
        }
        // Load has run the cursor to the end; the caller gets the dataset back on its first row,
        // not on its earlier position.
        dataSet.First();
    }
    endResetModel();
}

void TDataSetGridModel::Clear() {
    beginResetModel();
    m_Titles.clear();
    m_Rows.clear();
    endResetModel();
}

int TDataSetGridModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent gives 0, as a flat table must.
    return parent.isValid() ? 0 : static_cast<int>(m_Rows.size());
}

int TDataSetGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_Titles.size());
}

QVariant TDataSetGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return {};
    return m_Rows[static_cast<size_t>(index.row())].value(index.column());
}

QVariant TDataSetGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return m_Titles.value(section);
    // Row headers count from 1: section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags TDataSetGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
