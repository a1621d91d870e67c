#include "RecordsetModel.h"

#include "db/Filter.h"

RecordsetModel::RecordsetModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void RecordsetModel::setRecordset(std::shared_ptr<Recordset> recordset)
{
    beginResetModel();
    recordset_ = std::move(recordset);
    rows_ = recordset_ ? std::as_const(*recordset_).RecordCount() : 0;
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
    endResetModel();
}

void RecordsetModel::appendRows(std::vector<ColumnText> &batch)
{
    if (!recordset_)
        return;
    // The new rows go after every row shown: the rows views know stay as they were.
    const int added = recordset_->AppendRows(batch, ::Recordset::BatchMemory::Kept);
    if (added == 0)
        return;
    beginInsertRows({}, rows_, rows_ + added - 1);
    rows_ += added;
    endInsertRows();
}

void RecordsetModel::moveTo(int row)
{
    if (recordset_)
        recordset_->MoveTo(row);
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
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_)
        return {};
    return recordset_->CellText(index.row(), index.column()).toString();
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (!recordset_ || section >= recordset_->ColumnCount())
        return {};
    return recordset_->ColumnNames().at(section);
}
