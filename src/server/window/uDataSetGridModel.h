#pragma once
// A read-only grid over a client dataset: the field names as column titles,
// one line a visible row. Load copies the texts, so the grid never moves the
// dataset's cursor while it paints.
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <vector>

class TClientDataSet;

class TDataSetGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Takes the rows of an active dataset; an inactive one empties the grid.
    void Load(TClientDataSet& dataSet);
    void Clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList m_Titles;
    std::vector<QStringList> m_Rows;
};
