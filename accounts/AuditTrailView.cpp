/*
 * Shows the audit rows as they are stored, except for the wording of three things. findColumns
 * finds the 时间, 表, 原值 and 新值 columns by header text whenever the source's columns or layout may
 * have changed. When 原值 and 新值 are the last two columns, the proxy hides the last one and shows 变更
 * in 原值's place, built by Audit::ChangeText. Times pass through Audit::LocalTimeText with a
 * one-entry cache, and table names pass through Tables.
 */
#include "AuditTrailView.h"

#include "school/Audit.h"
#include "school/Tables.h"

namespace {
const QString kTime = QStringLiteral("时间");
const QString kBefore = QStringLiteral("原值");
const QString kAfter = QStringLiteral("新值");
const QString kTable = QStringLiteral("表");
} // namespace

QString AuditTrailView::TableTitle(const QString &stored)
{
    const TableDescription *table = Tables::Find(stored);
    // Unknown tables and tables that are not audited keep their stored name.
    return table && table->audited ? table->title : stored;
}

QString AuditTrailView::TableTitled(const QString &typed)
{
    QString found;
    for (const TableDescription &table : Tables::All()) {
        // The match is a case-insensitive substring of the title, and only audited tables count.
        if (!table.audited || !table.title.contains(typed, Qt::CaseInsensitive))
            continue;
        // A second match ends the search with an empty result, so an ambiguous fragment such as
        // one shared by two titles names no table.
        if (!found.isEmpty())
            return {};
        found = table.name;
    }
    return found;
}

void AuditTrailView::setSourceModel(QAbstractItemModel *source)
{
    // Only the old source's connections to this proxy are dropped, so a model that is no longer
    // shown cannot trigger findColumns.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    // Connected before the proxy's own handlers, so that the columns are
    // known again before any view hears of the change.
    if (source) {
        connect(source, &QAbstractItemModel::modelReset, this, &AuditTrailView::findColumns);
        connect(source, &QAbstractItemModel::layoutChanged, this, &AuditTrailView::findColumns);
        connect(source, &QAbstractItemModel::columnsInserted, this, &AuditTrailView::findColumns);
        connect(source, &QAbstractItemModel::columnsRemoved, this, &AuditTrailView::findColumns);
        connect(source, &QAbstractItemModel::columnsMoved, this, &AuditTrailView::findColumns);
        connect(source, &QAbstractItemModel::headerDataChanged, this, &AuditTrailView::findColumns);
    }
    QIdentityProxyModel::setSourceModel(source);
    findColumns();
}

void AuditTrailView::findColumns()
{
    // Every column goes back to -1 first, so a header that has disappeared is not kept from an
    // earlier set of columns.
    columns_ = {};
    const QAbstractItemModel *source = sourceModel();
    const int count = source ? source->columnCount() : 0;
    for (int column = 0; column < count; ++column) {
        const QString name = source->headerData(column, Qt::Horizontal).toString();
        int *at = name == kTime ? &columns_.time
            : name == kTable    ? &columns_.table
            : name == kBefore   ? &columns_.before
            : name == kAfter    ? &columns_.after
                                : nullptr;
        // The first column with a given header wins, and later duplicates are ignored.
        if (at && *at < 0)
            *at = column;
    }
    // Example: with seven columns, 原值 at 5 and 新值 at 6 gives after 6 = count−1 and before 5 =
    // after−1, so the rows are worded. With 新值 before 原值, both are shown raw.
    columns_.worded = columns_.after >= 0 && columns_.after == count - 1 && columns_.before == columns_.after - 1;
}

QString AuditTrailView::sourceText(int row, int column) const
{
    // A missing column (-1), such as when no 表 header exists, yields empty text instead of an
    // invalid index.
    return column < 0 ? QString() : sourceModel()->index(row, column).data().toString();
}

QString AuditTrailView::localTime(const QString &stored) const
{
    // Consecutive rows with the same stored time skip the conversion. The cache is mutable because
    // data() is const.
    if (stored != lastStored_) {
        lastLocal_ = Audit::LocalTimeText(stored);
        lastStored_ = stored;
    }
    return lastLocal_;
}

int AuditTrailView::columnCount(const QModelIndex &parent) const
{
    const int columns = QIdentityProxyModel::columnCount(parent);
    // The last column, 新值, is dropped because its content is folded into 变更 at 原值's position.
    return columns_.worded ? columns - 1 : columns;
}

QVariant AuditTrailView::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && columns_.worded && section == columns_.before)
        return QStringLiteral("变更");
    return QIdentityProxyModel::headerData(section, orientation, role);
}

QVariant AuditTrailView::data(const QModelIndex &index, int role) const
{
    // A 变更 wider than its column is read whole in its tooltip.
    const bool change = columns_.worded && index.isValid() && index.column() == columns_.before;
    if (role == Qt::ToolTipRole && change)
        return data(index, Qt::DisplayRole);
    if (role != Qt::DisplayRole || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    // Columns left at -1 never equal a valid index.column(), so an absent 时间 or 表 falls through
    // unchanged.
    if (index.column() == columns_.time)
        return localTime(QIdentityProxyModel::data(index, role).toString());
    if (index.column() == columns_.table)
        return TableTitle(QIdentityProxyModel::data(index, role).toString());
    if (change) {
        const int row = index.row();
        return Audit::ChangeText(sourceText(row, columns_.table), sourceText(row, columns_.before),
                                 sourceText(row, columns_.after));
    }
    return QIdentityProxyModel::data(index, role);
}
