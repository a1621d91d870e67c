#include "RecordsetModel.h"

RecordsetModel::RecordsetModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void RecordsetModel::setRecordset(std::shared_ptr<Recordset> recordset)
{
    beginResetModel();
    recordset_ = std::move(recordset);
    rows_ = recordset_ ? recordset_->RecordCount() : 0;
    endResetModel();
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
