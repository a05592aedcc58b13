#pragma once

// The blood-pressure list's grid: one row a result of the module's table
// (one empty row without results), ten columns of texts, centred.

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "uDateTime.h"
#include "uPrintModuleApi.h"

class TNibpResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // withTimes false: the time column stays empty (the start is unknown).
    void Fill(const TNIBPResult* results, int count, bool withTimes, TDateTime start, bool kPa);
    // Rewrites the three pressure columns in the unit; the rest stay.
    void FillPressureColumns(bool kPa);

    int ResultCount() const { return m_Count; }
    QString Cell(int row, int column) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static constexpr int kColumns = 10;
    static const int kColumnWidths[kColumns];

private:
    const TNIBPResult* m_Results = nullptr;
    int m_Count = 0;
    std::vector<QStringList> m_Rows;
};
