/*
 * Keeps a table of texts in one vector, row after row, and serves it to Qt views. Writing a cell
 * grows the table as needed. Outside a fill each change sends its own signal; between BeginFill
 * and EndFill the one model reset opened there covers them, so the two calls must come in pairs.
 */
#include "uStatGridModel.h"

#include <QBrush>
#include <QColor>

void TStatGridModel::Reset(int rows, int cols) {
    if (!m_Filling) beginResetModel();
    m_Rows = rows;
    m_Cols = cols;
    m_Cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), QString());
    if (!m_Filling) endResetModel();
}

// A new column count moves the cells below row 0: with 2 columns cell (1, 0) has index 2, with 3
// columns index 3. Neither size may be smaller than the present one, since every old cell is
// carried over.
void TStatGridModel::Relayout(int rows, int cols) {
    std::vector<QString> cells(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (int r = 0; r < m_Rows; ++r)
        for (int c = 0; c < m_Cols; ++c)
            cells[static_cast<size_t>(r) * cols + c] =
                std::move(m_Cells[static_cast<size_t>(r) * m_Cols + c]);
    m_Cells = std::move(cells);
    m_Rows = rows;
    m_Cols = cols;
}

void TStatGridModel::Ensure(int rows, int cols) {
    if (rows <= m_Rows && cols <= m_Cols) return;
    if (!m_Filling) beginResetModel();
    if (cols > m_Cols) {
        Relayout(std::max(rows, m_Rows), cols);
    } else {
        // The column count stays, so the old indexes hold and the new empty rows are added at the
        // end.
        m_Cells.resize(static_cast<size_t>(rows) * static_cast<size_t>(m_Cols));
        m_Rows = rows;
    }
    if (!m_Filling) endResetModel();
}

void TStatGridModel::SetCell(int row, int col, const QString& text) {
    if (row < 0 || col < 0) return;
    Ensure(row + 1, col + 1);
    m_Cells[static_cast<size_t>(row) * m_Cols + col] = text;
    if (!m_Filling) emit dataChanged(index(row, col), index(row, col));
}

QString TStatGridModel::Cell(int row, int col) const {
    if (row < 0 || col < 0 || row >= m_Rows || col >= m_Cols) return {};
    return m_Cells[static_cast<size_t>(row) * m_Cols + col];
}

void TStatGridModel::BeginFill() {
    beginResetModel();
    m_Filling = true;
}

void TStatGridModel::EndFill() {
    m_Filling = false;
    endResetModel();
}

int TStatGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_Rows;
}
int TStatGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_Cols;
}

QVariant TStatGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
            return Cell(index.row(), index.column());
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::BackgroundRole:
            if (index.row() == 0) return {};
            return QBrush(index.row() % 2 ? QColor(Qt::white) : QColor(0xC0, 0xC0, 0xC0));
        default:
            return {};
    }
}
