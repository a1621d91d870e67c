/*
 * Writes many rows to one table inside one transaction that the constructor opens. The constructor
 * builds an INSERT over every column and, when there are non-key columns, an UPDATE that sets them
 * only where the keys match and each non-key column still holds its expected value. It then takes
 * the driver's own statements if the driver offers them, and otherwise prepares a QSqlQuery pair.
 * Insert and Update bind text through whichever path was chosen, inside connection_.naming. Commit
 * flushes held rows, releases the statements and commits; the destructor rolls back while open_ is
 * still set.
 */
#include "db/BulkWrite.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"

#include <QSqlError>
#include <numeric>

BulkWrite::BulkWrite(Connection &connection, const QString &table, const QStringList &columns, int keyCount, Between between)
    : connection_(connection), insert_(connection.database()), update_(connection.database())
{
    // For columns a, b, c with keyCount 1: names gets "a","b","c", keys gets "a" = ?, sets gets
    // "b" = ?,"c" = ?, and insertOrder_ becomes 0,1,2.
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
    // The UPDATE's placeholders come SET values first, then keys, so for the example above
    // updateOrder_ is 1,2,0.
    for (int i = keyCount; i < columns.size(); ++i)
        updateOrder_.push_back(i);
    for (int i = 0; i < keyCount; ++i)
        updateOrder_.push_back(i);
    // Optimistic, as a window's save: the row must still hold what was read.
    QString condition = keys.join(QLatin1String(" AND "));
    // One sameValue comparison is appended per non-key column in column order, and expectedOrder_
    // (1,2 in the example) follows them after updateOrder_'s placeholders.
    const QString same = connection.behavior().sameValue;
    for (int i = keyCount; i < columns.size(); ++i) {
        condition += same.arg(QuoteName(columns.at(i)));
        expectedOrder_.push_back(i);
    }
    insertSql_ = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QuoteName(table), names.join(u','), marks.join(u','));
    if (!sets.isEmpty())
        updateSql_ = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                         .arg(QuoteName(table), sets.join(u','), condition);

    // The transaction is begun before any statement is prepared, and open_ records that a rollback
    // is owed.
    QSqlQuery begin(connection_.database());
    ExecOrThrow(begin, connection_.behavior().beginWrite);
    open_ = true;
    try {
        // Held statements are asked for only when the caller runs nothing between rows; otherwise,
        // or when the driver declines, the general bulk statements are tried, and the prepared
        // queries are the last resort.
        if (between == Between::Nothing)
            fast_ = connection_.driver().heldBulkStatements(connection_, insertSql_, updateSql_);
        if (!fast_)
            fast_ = connection_.driver().bulkStatements(connection_, insertSql_, updateSql_);
        if (!fast_) {
            if (!insert_.prepare(insertSql_))
                ThrowQueryError(insert_, insertSql_);
            if (!updateSql_.isEmpty() && !update_.prepare(updateSql_))
                ThrowQueryError(update_, updateSql_);
        }
    } catch (...) {
        // A throwing constructor never reaches the destructor, so the statements are released and
        // the transaction rolled back here before rethrowing.
        finish();
        QSqlQuery(connection_.database()).exec(QStringLiteral("ROLLBACK"));
        open_ = false;
        throw;
    }
}

BulkWrite::~BulkWrite()
{
    // Statements are released first; the rollback runs only when Commit did not finish.
    finish();
    if (open_)
        QSqlQuery(connection_.database()).exec(QStringLiteral("ROLLBACK"));
}

void BulkWrite::finish()
{
    fast_.reset();
    insert_.finish();
    update_.finish();
}

std::vector<QStringView> BulkWrite::inOrder(const std::vector<QStringView> &values, const std::vector<int> &order) const
{
    std::vector<QStringView> ordered;
    ordered.reserve(order.size());
    for (int i : order)
        ordered.push_back(values[std::size_t(i)]);
    return ordered;
}

void BulkWrite::run(QSqlQuery &query, const std::vector<QStringView> &values, const std::vector<int> &order)
{
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Each entry of order indexes values, so values needs at least as many entries as the
        // largest index plus one.
        const QStringView value = values[order[i]];
        // Empty text, never NULL: a null QString would bind NULL.
        query.bindValue(int(i), value.isEmpty() ? QStringLiteral("") : value.toString());
    }
    if (!query.exec())
        ThrowQueryError(query, query.lastQuery());
}

void BulkWrite::Insert(const std::vector<QStringView> &values)
{
    connection_.naming([&] {
        if (fast_)
            fast_->Insert(values);   // in column order already
        else
            run(insert_, values, insertOrder_);
    });
}

int BulkWrite::Update(const std::vector<QStringView> &values, const std::vector<QStringView> &expected)
{
    // No UPDATE is built when every column is a key, so the keys and expected values are not
    // looked at.
    if (updateSql_.isEmpty())   // nothing but keys: nothing to change
        return 0;
    // For the example: bound is b, c, a, then the expected b and c, in the order of updateSql_'s
    // placeholders.
    std::vector<QStringView> bound = inOrder(values, updateOrder_);
    for (QStringView value : inOrder(expected, expectedOrder_))
        bound.push_back(value);
    return connection_.naming([&] {
        if (fast_)
            return fast_->Update(bound);
        // bound is already in placeholder order, so the order is simply 0..n-1.
        std::vector<int> order(bound.size());
        std::iota(order.begin(), order.end(), 0);
        run(update_, bound, order);
        return update_.numRowsAffected();
    });
}

void BulkWrite::Flush()
{
    // Only the driver's statements hold rows back; each prepared insert has already run.
    if (fast_)
        connection_.naming([&] { fast_->Flush(); });
}

void BulkWrite::Commit()
{
    // Held inserts are sent first so that a refused one throws before COMMIT; if COMMIT fails,
    // open_ stays set and the destructor rolls back.
    Flush();
    finish();
    QSqlQuery commit(connection_.database());
    if (!commit.exec(QStringLiteral("COMMIT")))
        ThrowQueryError(commit, QStringLiteral("COMMIT"));
    open_ = false;
}

qint64 BulkWrite::failedInsert() const
{
    // With prepared queries every failure belongs to the call that threw, hence -1.
    return fast_ ? fast_->FailedInsert() : -1;
}
