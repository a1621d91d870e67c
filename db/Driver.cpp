/*
 * Holds the registry of drivers, the defaults of Driver's virtual methods that only some engines
 * override, a generic forward-only row cursor, and the error and read-only-statement helpers.
 * Drivers register by provider; For() finds one by provider, or by a Qt driver's dbmsType. Query
 * failures go through ThrowQueryError to ThrowDriverError and then to the matching driver's
 * classify(), so each DbError is classified by the driver matched to the Qt driver that failed.
 * The default file and account operations throw, so only drivers that override them offer them.
 */
#include "db/Driver.h"

#include "db/Connection.h"
#include "db/Recordset.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A function-local static is built on first use, so a driver registering from another file's
// static initializer finds it ready whatever the initialization order.
QHash<int, Driver *> &Registry()
{
    static QHash<int, Driver *> drivers;
    return drivers;
}

DbError NotAFile()
{
    return DbError(DbError::Kind::Statement, QStringLiteral("数据库不是文件，不能这样复制或检查。"));
}

// Any Qt SQL driver, forward only.
class QueryCursor : public RowCursor {
public:
    // The statement runs in the constructor and the column names come from its result, so a
    // failing statement throws before any cursor exists.
    QueryCursor(Connection &connection, const QString &sql, const QStringList &values)
        : query_(connection.database())
    {
        query_.setForwardOnly(true);
        QVariantList binds;
        for (const QString &value : values)
            binds << value;
        ExecOrThrow(query_, sql, binds);
        const QSqlRecord record = query_.record();
        for (int i = 0; i < record.count(); ++i)
            columns_ << record.fieldName(i);
    }
    QStringList columns() const override { return columns_; }
    bool next(QVariantList &values) override
    {
        // finish() leaves the query inactive, so after close() or the last row, each further call
        // returns false at once.
        if (!query_.isActive() || !query_.next()) {
            close();
            return false;
        }
        values.clear();
        values.reserve(columns_.size());
        for (int i = 0; i < columns_.size(); ++i)
            values << query_.value(i);
        return true;
    }
    void close() override { query_.finish(); }

private:
    QSqlQuery query_;
    QStringList columns_;
};

} // namespace

std::unique_ptr<RowCursor> Driver::openRows(Connection &connection, const QString &sql, const QStringList &values) const
{
    return std::make_unique<QueryCursor>(connection, sql, values);
}

bool Driver::Register(ConnectionTarget::Provider provider, Driver *driver)
{
    // A second registration for the same provider replaces the first. Returning true lets a static
    // bool's initializer do the registering.
    Registry().insert(int(provider), driver);
    return true;
}

Driver &Driver::For(ConnectionTarget::Provider provider)
{
    Driver *driver = Registry().value(int(provider));
    if (!driver)
        throw DbError(DbError::Kind::Open, QStringLiteral("本程序没有这种数据库的驱动。"));
    return *driver;
}

Driver &Driver::For(const QSqlDriver *driver)
{
    // A null driver gives -1. When no registered driver's dbmsType matches, the file driver is
    // used, and For(provider) throws if that is not registered either.
    const int type = driver ? int(driver->dbmsType()) : -1;
    for (Driver *candidate : std::as_const(Registry())) {
        if (candidate->behavior().dbmsType == type)
            return *candidate;
    }
    return For(ConnectionTarget::Provider::EmbeddedFile);
}

// Prepares once and binds by position, so the columns read by `rows` must come in the order of
// `columns`. The first failing row throws and leaves rows already inserted to the caller's
// transaction.
void Driver::loadRows(Connection &connection, const QString &table, const QStringList &columns, QSqlQuery &rows) const
{
    QStringList names, marks;
    for (const QString &column : columns) {
        names << QuoteName(column);
        marks << QStringLiteral("?");
    }
    QSqlQuery insert(connection.database());
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(QuoteName(table), names.join(u','), marks.join(u','));
    if (!insert.prepare(sql))
        ThrowQueryError(insert, sql);
    while (rows.next()) {
        for (int i = 0; i < columns.size(); ++i)
            insert.bindValue(i, rows.value(i));
        if (!insert.exec())
            ThrowQueryError(insert, sql);
    }
}

void Driver::backupFile(const QString &, const QString &, const CopyProgress &) const
{
    // The file and account operations throw unless a driver overrides them, as those with the
    // matching DriverFeature do.
    throw NotAFile();
}

void Driver::restoreFile(const QString &, const QString &, const CopyProgress &) const
{
    throw NotAFile();
}

QStringList Driver::checkFile(const QString &) const
{
    throw NotAFile();
}

bool Driver::acceptsLogIn(const ConnectionTarget &, const QString &, const QString &) const
{
    throw DbError(DbError::Kind::Open, QStringLiteral("这种数据库没有服务器账号。"));
}

QString Driver::passwordVerifier(Connection &, const QString &, const QString &) const
{
    throw DbError(DbError::Kind::Open, QStringLiteral("这种数据库没有服务器账号。"));
}

void ThrowDriverError(const QSqlError &error, const QSqlDriver *driver, const QString &sql)
{
    // classify() returns the error and it is thrown here, so this never returns.
    throw Driver::For(driver).classify(error, driver, sql);
}

void ThrowQueryError(const QSqlQuery &query, const QString &sql)
{
    // With no statement given, the query's last statement is reported.
    ThrowDriverError(query.lastError(), query.driver(), sql.isEmpty() ? query.lastQuery() : sql);
}

// For example, "SELECT * FROM t WHERE note = 'delete me'" passes, because quoted text is removed
// first. "WITH x AS (DELETE …) SELECT …" is refused. A name such as last_update passes, since '_'
// is a word character and \b finds no boundary inside it. A leading "(" before SELECT is allowed.
void RequireReadStatement(const QString &sql)
{
    static const QRegularExpression read(QStringLiteral("^\\s*\\(*\\s*(select|with|values|table)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression writes(QStringLiteral("\\b(insert|update|delete|merge|replace|upsert)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    // Only text in single quotes is a value; a "quoted" or [bracketed] name
    // may itself be a write's word and is left in, to be refused.
    QString outsideQuotes = sql;
    outsideQuotes.remove(quoted);
    if (!read.match(sql).hasMatch() || writes.match(outsideQuotes).hasMatch())
        throw DbError(DbError::Kind::Denied, QStringLiteral("查询语句不能修改数据。"));
}
