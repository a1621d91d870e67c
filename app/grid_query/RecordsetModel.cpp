/*
 * Presents a shared Recordset as a flat table model. rows_ counts the records shown, and order_,
 * empty while unsorted, holds the recordset row for each shown row, read back through recordRow().
 * setRecordset() and setFilter() reset the model, appendRows() extends it as batches arrive, and
 * sort() rebuilds order_ while moving persistent indexes to the same records. moveTo() makes the
 * recordset's current record follow a shown row.
 */
#include "RecordsetModel.h"

#include "db/Filter.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

RecordsetModel::RecordsetModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void RecordsetModel::setRecordset(std::shared_ptr<Recordset> recordset)
{
    beginResetModel();
    recordset_ = std::move(recordset);
    rows_ = recordset_ ? std::as_const(*recordset_).RecordCount() : 0;
    // A new recordset always starts unsorted; sortOrder_ is left as it was.
    sortColumn_ = -1;
    order_.clear();
    endResetModel();
}

void RecordsetModel::setFilter(const QString &filter)
{
    if (!recordset_)
        return;
    ParseFilter(filter, recordset_->ColumnNames());   // a malformed filter throws here, before the reset
    beginResetModel();
    recordset_->SetFilter(filter);
    rows_ = std::as_const(*recordset_).RecordCount();
    // The sort in force is applied again to the rows the filter leaves.
    order_ = sortedRows();
    endResetModel();
}

std::vector<int> RecordsetModel::sortedRows() const
{
    // An empty result means the rows show in recordset order.
    if (sortColumn_ < 0 || !recordset_ || sortColumn_ >= recordset_->ColumnCount())
        return {};
    // Each cell is classed once: empty, a number in the C locale such as "12.5", or text compared
    // by a Chinese collation key.
    struct Key {
        enum Kind { Number, Text, Empty } kind;
        double number = 0;
        QCollatorSortKey text;
    };
    const QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    const QLocale c = QLocale::c();
    std::vector<Key> keys;
    keys.reserve(std::size_t(rows_));
    for (int row = 0; row < rows_; ++row) {
        const QString text = recordset_->CellText(row, sortColumn_).toString();
        bool isNumber = false;
        const double number = c.toDouble(text, &isNumber);
        // A parse that gives an infinite or NaN value is sorted as text.
        if (text.isEmpty())
            keys.push_back({Key::Empty, 0, collator.sortKey(QString())});
        else if (isNumber && std::isfinite(number))
            keys.push_back({Key::Number, number, collator.sortKey(QString())});
        else
            keys.push_back({Key::Text, 0, collator.sortKey(text)});
    }
    std::vector<int> rows(static_cast<std::size_t>(rows_), 0);
    std::iota(rows.begin(), rows.end(), 0);
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    // Empty cells always sort last; numbers come before text when ascending and after it when
    // descending. Ascending, "b", "", "10", "2" gives 2, 10, b, ""; descending gives b, 10, 2, "".
    // A stable sort keeps equal keys in recordset order.
    std::stable_sort(rows.begin(), rows.end(), [&keys, descending](int a, int b) {
        const Key &x = keys[std::size_t(a)], &y = keys[std::size_t(b)];
        if (x.kind != y.kind)
            return x.kind == Key::Empty || y.kind == Key::Empty ? y.kind == Key::Empty : (x.kind < y.kind) != descending;
        if (x.kind == Key::Empty)
            return false;
        const int compared = x.kind == Key::Number ? (x.number < y.number ? -1 : y.number < x.number ? 1 : 0)
                                                   : x.text.compare(y.text);
        return descending ? compared > 0 : compared < 0;
    });
    return rows;
}

void RecordsetModel::sort(int column, Qt::SortOrder order)
{
    // The same column and order leave the layout untouched and emit nothing.
    if (column == sortColumn_ && order == sortOrder_)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as the current row and selection, are noted by record before order_
    // changes, so they follow their rows.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;   // the recordset's row each of them showed
    for (const QModelIndex &index : before)
        records.push_back(recordRow(index.row()));
    sortColumn_ = column;
    sortOrder_ = order;
    order_ = sortedRows();
    // Inverse of the new order: with order_ {2, 0, 1}, record 2 shows at row 0, record 0 at row 1,
    // record 1 at row 2.
    std::vector<int> shownAt(static_cast<std::size_t>(rows_), 0);
    for (int row = 0; row < rows_; ++row)
        shownAt[std::size_t(recordRow(row))] = row;
    QModelIndexList after;
    for (std::size_t i = 0; i < records.size(); ++i)
        after << index(shownAt[std::size_t(records[i])], before.at(int(i)).column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordsetModel::appendRows(std::vector<ColumnText> &batch)
{
    if (!recordset_)
        return;
    // The new rows go after every row shown: the rows views know stay as they were.
    const int added = recordset_->AppendRows(batch, ::Recordset::BatchMemory::Kept);
    // With nothing added, no insert is signalled, since a range whose last row is below its first
    // is invalid in Qt.
    if (added == 0)
        return;
    beginInsertRows({}, rows_, rows_ + added - 1);
    if (!order_.empty()) {   // sorted while rows still came: they join the end
        for (int row = rows_; row < rows_ + added; ++row)
            order_.push_back(row);
    }
    rows_ += added;
    endInsertRows();
}

void RecordsetModel::moveTo(int row)
{
    // A shown row is mapped to its record; any row outside the shown range is passed on unmapped.
    if (recordset_)
        recordset_->MoveTo(row >= 0 && row < rows_ ? recordRow(row) : row);
}

int RecordsetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int RecordsetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !recordset_ ? 0 : recordset_->ColumnCount();
}

QVariant RecordsetModel::data(const QModelIndex &index, int role) const
{
    // Only display text is given, and rows at or past rows_ yield nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_)
        return {};
    return recordset_->CellText(recordRow(index.row()), index.column()).toString();
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::InitialSortOrderRole && orientation == Qt::Horizontal)
        return int(Qt::AscendingOrder);   // a heading's first click: 1, 2, 3
    if (role != Qt::DisplayRole)
        return {};
    // Row headings count from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (!recordset_ || section >= recordset_->ColumnCount())
        return {};
    return recordset_->ColumnNames().at(section);
}
