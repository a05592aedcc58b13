#pragma once
// The statistics grid's cells: a plain table of texts, rows shaded white and
// silver in turn below the title row, every text centred.
#include <QAbstractTableModel>
#include <QString>
#include <vector>

class TStatGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TStatGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Empties the grid to rows x cols.
    void Reset(int rows, int cols);
    // Grows the grid (never shrinks) so that (row, col) exists.
    void Ensure(int rows, int cols);
    void SetCell(int row, int col, const QString& text);
    QString Cell(int row, int col) const;
    // Batches cell writes into one model reset.
    void BeginFill();
    void EndFill();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void Relayout(int rows, int cols);
    int m_Rows = 0;
    int m_Cols = 0;
    std::vector<QString> m_Cells;
    bool m_Filling = false;
};
