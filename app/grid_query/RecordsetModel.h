#pragma once

#include "db/Recordset.h"

#include <QAbstractTableModel>
#include <memory>

// The rows of a recordset that pass its filter, for a grid. Every column,
// headed by its name; cells are the recordset's shown text. Read-only.
//
// The model is the only door to what it shows: a new recordset, a filter and
// rows that arrive from a background read all come in through it, inside its
// reset or insert, and everyone else gets a read-only recordset. Views only
// ever see rowCount(), which changes between those begin and end calls.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RecordsetModel(QObject *parent = nullptr);

    std::shared_ptr<const Recordset> recordset() const { return recordset_; }

    void setRecordset(std::shared_ptr<Recordset> recordset);
    // Throws DbError for a malformed filter, changing nothing.
    void setFilter(const QString &filter);
    // Rows read on: those that pass the filter join the end.
    // The batch is left as it is, for its reader to fill again (Recordset::AppendRows).
    void appendRows(std::vector<ColumnText> &batch);
    // The recordset's current record (the grid's current row).
    void moveTo(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<Recordset> recordset_;
    int rows_ = 0;
};
