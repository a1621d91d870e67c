/*
 * Runs one SELECT straight through the sqlite3 handle behind a Qt SQLite connection and stores
 * each cell as display text, one ColumnText per column. Bound values are always text; integers and
 * reals are printed here, nulls become empty text. Failures leave through ThrowStatementError with
 * SQLite's message and extended error code.
 */
#include "SqliteRows.h"

#include "Connection.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

#include <cmath>
#include <cstring>

namespace SqliteRows {

namespace {

// Finalizes the statement however reading ends.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    // sqlite3_finalize on a null pointer does nothing, so the guard is harmless when preparing
    // failed.
    ~Statement() { sqlite3_finalize(stmt); }
};

[[noreturn]] void Throw(sqlite3 *db, const QString &driverText)
{
    ThrowStatementError(QSqlError(driverText, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                                  QString::number(sqlite3_extended_errcode(db))));
}

void AppendInteger(ColumnText &column, sqlite3_int64 value)
{
    char digits[24];
    char *end = digits + sizeof digits;
    char *p = end;
    // Through the unsigned value, so that the smallest integer has its digits too.
    sqlite3_uint64 magnitude = value < 0 ? 0 - sqlite3_uint64(value) : sqlite3_uint64(value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    column.appendUtf8(p, end - p);
}

void AppendReal(ColumnText &column, double value)
{
    // Scores are whole or halves: those print as the integer part and ".5"
    // while they have at most 15 digits in all ('g' with 15 digits uses no
    // exponent below 1e15). Everything else goes the general way.
    const double twice = value * 2;
    const double whole = std::trunc(value);
    const double limit = whole == value ? 1e15 : 1e14;
    if (value != 0 && std::fabs(value) < limit && twice == std::floor(twice)) {
        // trunc(-0.5) is zero, and printing that whole part would lose the sign.
        if (whole == 0 && value < 0) {
            column.appendUtf8("-0.5", 4);
            return;
        }
        if (whole == value) {
            AppendInteger(column, sqlite3_int64(whole));
            return;
        }
        char digits[32];
        const int size = std::snprintf(digits, sizeof digits, "%lld.5", static_cast<long long>(whole));
        column.appendUtf8(digits, size);
        return;
    }
    column.append(QString::number(value, 'g', 15));
}

} // namespace

sqlite3 *Handle(QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QSQLITE") || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The pointer is read only when the variant holds an sqlite3 pointer; any other driver or
    // handle gives null.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

int ReadAll(sqlite3 *db, const QString &sql, const QStringList &values, QStringList &columns,
            std::vector<ColumnText> &text)
{
    Statement statement;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement.stmt, &tail) != SQLITE_OK)
        Throw(db, QStringLiteral("Unable to execute statement"));
    // A null statement without an error means the text held no statement, only blanks or a
    // comment.
    if (!statement.stmt)
        ThrowStatementError(QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("语句为空。"),
                                      QSqlError::StatementError));
    // Anything but blanks after the first statement is refused rather than ignored.
    if (tail && !QByteArray(tail).trimmed().isEmpty())
        ThrowStatementError(QSqlError(QStringLiteral("Unable to execute multiple statements at a time"),
                                      QStringLiteral("一次只能执行一条语句。"), QSqlError::StatementError));
    for (int i = 0; i < values.size(); ++i) {
        const QString &value = values.at(i);
        // An empty box is empty text: a null pointer would bind NULL.
        const void *chars = value.isEmpty() ? static_cast<const void *>(u"") : static_cast<const void *>(value.utf16());
        // Parameters count from 1, the length is in bytes, and SQLITE_TRANSIENT makes SQLite take
        // its own copy of the text.
        if (sqlite3_bind_text16(statement.stmt, i + 1, chars, int(value.size() * sizeof(char16_t)), SQLITE_TRANSIENT)
            != SQLITE_OK)
            Throw(db, QStringLiteral("Unable to bind parameters"));
    }

    const int count = sqlite3_column_count(statement.stmt);
    columns.clear();
    for (int i = 0; i < count; ++i)
        columns << QString::fromUtf8(sqlite3_column_name(statement.stmt, i)).remove(u'"');
    text.clear();
    text.resize(count);

    // Every column gets one entry per row, so all ColumnTexts keep the same length; the count of
    // rows read is returned.
    int rows = 0;
    for (;;) {
        const int step = sqlite3_step(statement.stmt);
        if (step == SQLITE_DONE)
            return rows;
        if (step != SQLITE_ROW)
            Throw(db, QStringLiteral("Unable to fetch row"));
        for (int i = 0; i < count; ++i) {
            ColumnText &column = text[i];
            switch (sqlite3_column_type(statement.stmt, i)) {
            case SQLITE_INTEGER:
                AppendInteger(column, sqlite3_column_int64(statement.stmt, i));
                break;
            case SQLITE_FLOAT:
                AppendReal(column, sqlite3_column_double(statement.stmt, i));
                break;
            case SQLITE_NULL:
                column.appendUtf8("", 0);
                break;
            default: {   // text, and blobs shown as their UTF-8 text
                const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement.stmt, i));
                column.appendUtf8(bytes, sqlite3_column_bytes(statement.stmt, i));
                break;
            }
            }
        }
        ++rows;
    }
}

} // namespace SqliteRows
