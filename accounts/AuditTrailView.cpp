#include "AuditTrailView.h"

#include "school/Audit.h"

namespace {
const QString kTime = QStringLiteral("时间");
const QString kBefore = QStringLiteral("原值");
const QString kAfter = QStringLiteral("新值");
const QString kTable = QStringLiteral("表");
} // namespace

int AuditTrailView::sourceColumn(const QString &name) const
{
    const QAbstractItemModel *source = sourceModel();
    for (int column = 0; source && column < source->columnCount(); ++column) {
        if (source->headerData(column, Qt::Horizontal).toString() == name)
            return column;
    }
    return -1;
}

QString AuditTrailView::sourceText(int row, const QString &column) const
{
    const int at = sourceColumn(column);
    return at < 0 ? QString() : sourceModel()->index(row, at).data().toString();
}

bool AuditTrailView::worded() const
{
    const int after = sourceColumn(kAfter);
    return sourceModel() && after == sourceModel()->columnCount() - 1 && sourceColumn(kBefore) == after - 1;
}

int AuditTrailView::columnCount(const QModelIndex &parent) const
{
    const int columns = QIdentityProxyModel::columnCount(parent);
    return worded() ? columns - 1 : columns;
}

QVariant AuditTrailView::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && worded() && section == sourceColumn(kBefore))
        return QStringLiteral("变更");
    return QIdentityProxyModel::headerData(section, orientation, role);
}

QVariant AuditTrailView::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    if (index.column() == sourceColumn(kTime))
        return Audit::LocalTimeText(QIdentityProxyModel::data(index, role).toString());
    if (worded() && index.column() == sourceColumn(kBefore)) {
        const int row = index.row();
        return Audit::ChangeText(sourceText(row, kTable), sourceText(row, kBefore), sourceText(row, kAfter));
    }
    return QIdentityProxyModel::data(index, role);
}
