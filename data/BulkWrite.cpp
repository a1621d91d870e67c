/*
 * Writes many rows into one table inside one transaction. The constructor opens the transaction;
 * Commit ends it, and otherwise the destructor rolls it back. The constructor builds one insert
 * and, when non-key columns exist, one update. These are prepared either straight on the SQLite
 * handle or as QSqlQuery objects. Insert and Update bind each row's text in the matching column
 * order and run the statement.
 */
#include "BulkWrite.h"

#include "Connection.h"
#include "DbError.h"


#include <QSqlError>

#include <sqlite3.h>

namespace {

QString QuoteName(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
}

// Both routes report through ThrowStatementError, this one with the handle's last message and
// extended error code.
QSqlError LastError(sqlite3 *db)
{
    return QSqlError(QStringLiteral("Unable to execute statement"), QString::fromUtf8(sqlite3_errmsg(db)),
                     QSqlError::StatementError, QString::number(sqlite3_extended_errcode(db)));
}

sqlite3_stmt *Prepare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK)
        ThrowStatementError(LastError(db));
    return statement;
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
    // For columns a, b, c with keyCount 1, the update is SET b=?,c=? WHERE a=?, so updateOrder_ is
    // 1, 2, 0.
    for (int i = keyCount; i < columns.size(); ++i)
        updateOrder_.push_back(i);
    for (int i = 0; i < keyCount; ++i)
        updateOrder_.push_back(i);

    QSqlQuery begin(connection_.database());
    // On SQLite, BEGIN IMMEDIATE takes the write lock at once, so a busy database fails here
    // rather than on the first row.
    ExecOrThrow(begin, connection_.isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    // open_ is set only once BEGIN has succeeded, so the destructor rolls back only a transaction
    // that was opened.
    open_ = true;
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(QuoteName(table), names.join(u','), marks.join(u','));
    // When every column is a key, sets is empty and no update is built.
    const QString update = sets.isEmpty() ? QString()
                                          : QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                                .arg(QuoteName(table), sets.join(u','), keys.join(QLatin1String(" AND ")));
    try {
        handle_ = connection_.SqliteHandle();
        if (handle_) {
            // A large write keeps its index pages in memory rather than
            // spilling them to the log page by page.
            sqlite3_exec(handle_, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
            fastInsert_ = Prepare(handle_, insert);
            if (!update.isEmpty())
                fastUpdate_ = Prepare(handle_, update);
        } else {
            if (!insert_.prepare(insert))
                ThrowStatementError(insert_.lastError());
            if (!update.isEmpty() && !update_.prepare(update))
                ThrowStatementError(update_.lastError());
        }
    } catch (...) {
        // A throwing constructor never reaches the destructor, so this handler finalizes whatever
        // was prepared, rolls back and rethrows.
        sqlite3_finalize(fastInsert_);
        sqlite3_finalize(fastUpdate_);
        fastInsert_ = fastUpdate_ = nullptr;
        QSqlQuery(connection_.database()).exec(QStringLiteral("ROLLBACK"));
        open_ = false;
        throw;
    }
}

BulkWrite::~BulkWrite()
{
    sqlite3_finalize(fastInsert_);
    sqlite3_finalize(fastUpdate_);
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

void BulkWrite::run(sqlite3_stmt *statement, const std::vector<QStringView> &values, const std::vector<int> &order)
{
    for (std::size_t i = 0; i < order.size(); ++i) {
        const QStringView value = values[order[i]];
        // Empty text, never NULL; the value lives until the step below.
        const void *chars = value.isEmpty() ? static_cast<const void *>(u"") : static_cast<const void *>(value.utf16());
        // The length is given in bytes, two per UTF-16 unit; SQLITE_STATIC means SQLite keeps only
        // the pointer, not a copy.
        sqlite3_bind_text16(statement, int(i) + 1, chars, int(value.size() * 2), SQLITE_STATIC);
    }
    // The error is read before the reset so that the reset cannot change the handle's last
    // message.
    if (sqlite3_step(statement) != SQLITE_DONE) {
        const QSqlError error = LastError(handle_);
        sqlite3_reset(statement);
        ThrowStatementError(error);
    }
    // The reset readies the statement for the next row, and each row binds every parameter again.
    sqlite3_reset(statement);
}

void BulkWrite::Insert(const std::vector<QStringView> &values)
{
    if (fastInsert_)
        run(fastInsert_, values, insertOrder_);
    else
        run(insert_, values, insertOrder_);
}

void BulkWrite::Update(const std::vector<QStringView> &values)
{
    if (fastUpdate_)
        run(fastUpdate_, values, updateOrder_);
    else if (!update_.lastQuery().isEmpty())   // nothing but keys: nothing to change
        run(update_, values, updateOrder_);
}

void BulkWrite::Commit()
{
    sqlite3_finalize(fastInsert_);
    sqlite3_finalize(fastUpdate_);
    fastInsert_ = fastUpdate_ = nullptr;
    insert_.finish();
    update_.finish();
    QSqlQuery commit(connection_.database());
    if (!commit.exec(QStringLiteral("COMMIT")))
        ThrowStatementError(commit.lastError());
    // open_ is cleared only after COMMIT succeeds, so after a failed commit the destructor still
    // rolls back.
    open_ = false;
}
