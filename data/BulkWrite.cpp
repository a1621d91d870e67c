#include "BulkWrite.h"

#include "Connection.h"
#include "DbError.h"

#include <QSqlError>

namespace {

QString QuoteName(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
}

} // namespace

BulkWrite::BulkWrite(Connection &connection, const QString &table, const QStringList &columns, int keyCount)
    : connection_(connection), insert_(connection.database()), update_(connection.database())
{
    QStringList names, marks, sets, keys;
    for (int i = 0; i < columns.size(); ++i) {
        names << QuoteName(columns.at(i));
        marks << QStringLiteral("?");
        insertOrder_.push_back(i);
        if (i < keyCount)
            keys << QuoteName(columns.at(i)) + QStringLiteral(" = ?");
        else
            sets << QuoteName(columns.at(i)) + QStringLiteral(" = ?");
    }
    for (int i = keyCount; i < columns.size(); ++i)
        updateOrder_.push_back(i);
    for (int i = 0; i < keyCount; ++i)
        updateOrder_.push_back(i);

    QSqlQuery begin(connection_.database());
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        ThrowStatementError(begin.lastError());
    open_ = true;
    try {
        if (!insert_.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(QuoteName(table), names.join(u','), marks.join(u','))))
            ThrowStatementError(insert_.lastError());
        if (!sets.isEmpty()
            && !update_.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                    .arg(QuoteName(table), sets.join(u','), keys.join(QLatin1String(" AND ")))))
            ThrowStatementError(update_.lastError());
    } catch (...) {
        QSqlQuery(connection_.database()).exec(QStringLiteral("ROLLBACK"));
        open_ = false;
        throw;
    }
}

BulkWrite::~BulkWrite()
{
    insert_.finish();
    update_.finish();
    if (open_)
        QSqlQuery(connection_.database()).exec(QStringLiteral("ROLLBACK"));
}

void BulkWrite::run(QSqlQuery &query, const std::vector<QStringView> &values, const std::vector<int> &order)
{
    for (std::size_t i = 0; i < order.size(); ++i) {
        const QStringView value = values[order[i]];
        // Empty text, never NULL: a null QString would bind NULL.
        query.bindValue(int(i), value.isEmpty() ? QStringLiteral("") : value.toString());
    }
    if (!query.exec())
        ThrowStatementError(query.lastError());
}

void BulkWrite::Insert(const std::vector<QStringView> &values)
{
    run(insert_, values, insertOrder_);
}

void BulkWrite::Update(const std::vector<QStringView> &values)
{
    if (update_.lastQuery().isEmpty())
        return;   // nothing but keys: nothing to change
    run(update_, values, updateOrder_);
}

void BulkWrite::Commit()
{
    insert_.finish();
    update_.finish();
    QSqlQuery commit(connection_.database());
    if (!commit.exec(QStringLiteral("COMMIT")))
        ThrowStatementError(commit.lastError());
    open_ = false;
}
