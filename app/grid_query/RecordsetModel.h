#pragma once

#include "data/Recordset.h"

#include <QAbstractTableModel>
#include <memory>

// The rows of a recordset that pass its filter, for a grid. Every column,
// headed by its name; cells are the recordset's shown text. Read-only.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RecordsetModel(QObject *parent = nullptr);

    void setRecordset(std::shared_ptr<Recordset> recordset);   // also after a filter change
    std::shared_ptr<Recordset> recordset() const { return recordset_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<Recordset> recordset_;
    int rows_ = 0;
};
