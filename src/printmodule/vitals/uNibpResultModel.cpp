/*
 * Turns the blood-pressure results into ready-made cell texts, so that data() only looks them up.
 * Fill builds the rows within a model reset and leaves the pressures to FillPressureColumns, which
 * can later run alone for a new unit. The results are held by pointer, not copied, so the table
 * must stay alive as long as units may change.
 */
#include "uNibpResultModel.h"

#include "uNibpData.h"

const int TNibpResultModel::kColumnWidths[kColumns] = {40, 100, 70, 70, 70, 70, 100, 70, 70, 70};

void TNibpResultModel::Fill(const TNIBPResult* results, int count, bool withTimes, TDateTime start, bool kPa) {
    beginResetModel();
    m_Results = results;
    m_Count = count;
    // Without results one row of ten empty texts remains: rowCount() is then 1 while ResultCount()
    // is 0, so callers must not mix the two.
    m_Rows.assign(static_cast<std::size_t>(std::max(1, count)), QStringList(kColumns));
    for (int i = 0; i < count; ++i) {
        const TNIBPResult& r = results[i];
        QStringList& row = m_Rows[static_cast<std::size_t>(i)];
        row[0] = QString::number(i + 1);
        if (withTimes) row[1] = NibpTimeText(start, r.sample);
        row[5] = QString::number(r.pulseRate);
        row[6] = QString::number(r.spo2);
        row[7] = QString::number(r.respRate);
        row[8] = TenthsText(r.temperature1);
        row[9] = TenthsText(r.temperature2);
    }
    endResetModel();
    // Left until the reset has ended because it emits dataChanged, which doesn't belong inside a
    // reset.
    FillPressureColumns(kPa);
}

void TNibpResultModel::FillPressureColumns(bool kPa) {
    for (int i = 0; i < m_Count; ++i) {
        const TNIBPResult& r = m_Results[i];
        QStringList& row = m_Rows[static_cast<std::size_t>(i)];
        row[2] = NibpPressureText(r.systolic, kPa);
        row[3] = NibpPressureText(r.diastolic, kPa);
        row[4] = NibpPressureText(r.mean, kPa);
    }
    // Three results announce rows 0 to 2, columns 2 to 4. With none there is no valid last index
    // to name.
    if (m_Count > 0) emit dataChanged(index(0, 2), index(m_Count - 1, 4), {Qt::DisplayRole});
}

QString TNibpResultModel::Cell(int row, int column) const {
    // The containers don't check their indexes, so anything outside the grid gets an empty text
    // here.
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return {};
    return m_Rows[static_cast<std::size_t>(row)][column];
}

int TNibpResultModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_Rows.size());
}

int TNibpResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TNibpResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return Cell(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

QVariant TNibpResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const titles[kColumns] = {"序号",   "时间",       "收缩压", "舒张压", "平均压",
                                                 "脉搏率", "血氧饱和度", "呼吸率", "体温1",  "体温2"};
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(titles[section]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}
