#include "Connection.h"

#include "ConnectionString.h"
#include "DbError.h"
#include "SqliteRows.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

namespace {

QString NextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("varnok-%1").arg(counter.fetchAndAddRelaxed(1));
}

DbError CannotOpen(const QString &path, const QString &why)
{
    return DbError(DbError::Kind::Open, QStringLiteral("无法打开数据库文件 %1：%2").arg(path, why));
}

const char *const kRequiredTables[] = {"users", "stud", "course", "score"};

} // namespace

std::shared_ptr<Connection> Connection::Open(const QString &connectionString)
{
    const ConnectionTarget target = ParseConnectionString(connectionString);
    std::shared_ptr<Connection> connection(new Connection(target.dataSource));
    connection->open();
    return connection;
}

Connection::Connection(QString path)
    : name_(NextConnectionName()), path_(std::move(path))
{
}

Connection::~Connection()
{
    if (db_.isValid())
        db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void Connection::open()
{
    const QFileInfo info(path_);
    if (!info.exists())
        throw CannotOpen(path_, QStringLiteral("文件不存在。"));
    if (!info.isFile() || !info.isReadable())
        throw CannotOpen(path_, QStringLiteral("文件不可读。"));

    thread_ = QThread::currentThread();
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    // mode=rw: open the file as it is, never create an empty one.
    QString uri = QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
    db_.setDatabaseName(uri);
    db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db_.open())
        throw CannotOpen(path_, db_.lastError().text());

    checkIsVarnokDatabase();

    QSqlQuery pragma(db_);
    pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"));   // best effort: a read-only copy stays as it is
    pragma.exec(QStringLiteral("PRAGMA synchronous = FULL"));
}

sqlite3 *Connection::SqliteHandle()
{
    Q_ASSERT_X(QThread::currentThread() == thread_, "Connection::SqliteHandle", "used off the thread that opened it");
    if (!SqliteRows::DriverSharesOurLibrary() || !db_.driver())
        return nullptr;
    const QVariant handle = db_.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

void Connection::checkIsVarnokDatabase()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        throw CannotOpen(path_, QStringLiteral("这不是 Varnok 数据库文件。"));
    QStringList tables;
    while (query.next())
        tables << query.value(0).toString();
    for (const char *required : kRequiredTables) {
        if (!tables.contains(QLatin1String(required)))
            throw CannotOpen(path_, QStringLiteral("这不是 Varnok 数据库文件（缺少表 %1）。").arg(QLatin1String(required)));
    }
}

void Connection::begin()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        ThrowStatementError(query.lastError());
}

void Connection::commit()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("COMMIT")))
        ThrowStatementError(query.lastError());
}

void Connection::rollback()
{
    QSqlQuery query(db_);
    query.exec(QStringLiteral("ROLLBACK"));
}

void ThrowStatementError(const QSqlError &error)
{
    const QString text = error.databaseText();
    static const QLatin1String checkFailed("CHECK constraint failed: ");
    const qsizetype check = text.indexOf(checkFailed);
    if (check >= 0) {
        const QString field = text.mid(check + checkFailed.size()).section(u' ', 0, 0).trimmed();
        throw DbError(DbError::Kind::Refused, QStringLiteral("%1必须是数字！").arg(field), field);
    }
    static const QLatin1String notNull("NOT NULL constraint failed: ");
    const qsizetype nn = text.indexOf(notNull);
    if (nn >= 0) {
        const QString field = text.mid(nn + notNull.size()).section(u'.', -1).trimmed();
        throw DbError(DbError::Kind::Refused, QStringLiteral("%1不能为空！").arg(field), field);
    }
    if (text.contains(QLatin1String("UNIQUE constraint failed")))
        throw DbError(DbError::Kind::Refused, QStringLiteral("该记录已经存在，未保存。"));
    if (text.contains(QLatin1String("locked")) || text.contains(QLatin1String("busy")))
        throw DbError(DbError::Kind::Statement, QStringLiteral("数据库正忙，请稍后再试。"));
    throw DbError(DbError::Kind::Statement, QStringLiteral("数据库操作失败：%1").arg(text.isEmpty() ? error.text() : text));
}

void ExecOrThrow(QSqlQuery &query, const QString &sql, const QVariantList &binds)
{
    if (!query.prepare(sql))
        ThrowStatementError(query.lastError());
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        ThrowStatementError(query.lastError());
}
