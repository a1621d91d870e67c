#pragma once

#include "db/Recordset.h"

#include <QAbstractTableModel>
#include <memory>
#include <vector>

// The rows of a recordset that pass its filter, for a grid. Every column,
// headed by its name; cells are the recordset's shown text. Read-only.
// Sorted by a column on request, for the grid only: the recordset keeps its
// order, and each of the model's rows names the recordset's row it shows.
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
    // The recordset's row (among those that pass its filter) that `row` shows.
    int recordRow(int row) const { return order_.empty() ? row : order_[std::size_t(row)]; }

    // Orders the rows by `column`'s text, numbers by their value and before
    // other text, empty cells last either way; rows that tie keep their
    // order. A column below 0 puts back the recordset's order. The order
    // holds through a filter; a new recordset is shown in its own order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return sortColumn_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<int> sortedRows() const;

    std::shared_ptr<Recordset> recordset_;
    int rows_ = 0;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<int> order_;   // the recordset's row of each row shown; empty while unsorted
};
