#include "Connection.h"

#include "ConnectionString.h"
#include "DbError.h"
#include "PgRows.h"
#include "ServerErrors.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QUrl>

#include <vector>

#include <libpq-fe.h>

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

} // namespace

const QStringList &VarnokTables()
{
    static const QStringList tables{QStringLiteral("users"), QStringLiteral("stud"), QStringLiteral("course"),
                                    QStringLiteral("score")};
    return tables;
}

std::shared_ptr<Connection> Connection::Open(const QString &connectionString, Check check)
{
    std::shared_ptr<Connection> connection(new Connection(ParseConnectionString(connectionString)));
    connection->open(check);
    return connection;
}

Connection::Connection(ConnectionTarget target)
    : name_(NextConnectionName()), target_(std::move(target))
{
}

namespace {

void CloseConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A server's connections, kept open once their statement is done: logging in
// to a server (a process forked, a password proof) costs far more than the
// look-up it serves, and every look-up opens a connection of its own, as the
// program's data access asks. Each thread keeps its own, since a connection
// may only be used by the thread that opened it. A connection comes back
// only when it is idle and sound; one the server dropped meanwhile (it was
// restarted) is noticed and closed when it is taken.
class ServerPool {
public:
    ~ServerPool()
    {
        for (const Idle &idle : idle_)
            CloseConnection(idle.name);
    }
    // The name of an open connection to `conninfo`, or "".
    QString take(const QString &conninfo)
    {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->conninfo != conninfo)
                continue;
            const QString name = it->name;
            idle_.erase(it);
            QSqlDatabase db = QSqlDatabase::database(name, false);
            PGconn *conn = PgRows::Handle(db);
            if (conn && PQconsumeInput(conn) && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE)
                return name;
            db = QSqlDatabase();
            CloseConnection(name);
            return take(conninfo);
        }
        return {};
    }
    void give(const QString &conninfo, const QString &name)
    {
        if (idle_.size() >= kKept) {
            CloseConnection(idle_.front().name);
            idle_.erase(idle_.begin());
        }
        idle_.push_back({conninfo, name});
    }

private:
    static constexpr std::size_t kKept = 4;
    struct Idle {
        QString conninfo;
        QString name;
    };
    std::vector<Idle> idle_;
};

ServerPool &Pool()
{
    thread_local ServerPool pool;
    return pool;
}

} // namespace

Connection::~Connection()
{
    if (isServer() && reusable_) {
        PGconn *conn = PgRows::Handle(db_);
        if (conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
            db_ = QSqlDatabase();
            Pool().give(target_.conninfo, name_);
            return;
        }
    }
    db_ = QSqlDatabase();
    CloseConnection(name_);
}

void Connection::open(Check check)
{
    if (isServer()) {
        const QString pooled = Pool().take(target_.conninfo);
        if (!pooled.isEmpty()) {
            name_ = pooled;
            db_ = QSqlDatabase::database(name_, false);
            reusable_ = true;
            return;   // checked and set up when it was first opened
        }
        openServer();
    } else {
        openFile();
    }
    if (check == Check::VarnokTables)
        checkIsVarnokDatabase();
    reusable_ = check == Check::VarnokTables;
    QSqlQuery setting(db_);
    if (isServer()) {
        // A row another desk holds is waited for as long as SQLite waits for
        // a busy file, then refused with a clear message.
        setting.exec(QStringLiteral("SET lock_timeout = '10s'"));
    } else {
        setting.exec(QStringLiteral("PRAGMA journal_mode = WAL"));   // best effort: a read-only copy stays as it is
        setting.exec(QStringLiteral("PRAGMA synchronous = FULL"));
    }
}

void Connection::openFile()
{
    const QString &path = target_.dataSource;
    const QFileInfo info(path);
    if (!info.exists())
        throw CannotOpen(path, QStringLiteral("文件不存在。"));
    if (!info.isFile() || !info.isReadable())
        throw CannotOpen(path, QStringLiteral("文件不可读。"));

    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    // mode=rw: open the file as it is, never create an empty one.
    QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
    db_.setDatabaseName(uri);
    db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db_.open())
        throw CannotOpen(path, db_.lastError().text());
}

void Connection::openServer()
{
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    if (!db_.isValid())
        throw DbError(DbError::Kind::Open, QStringLiteral("本机缺少 PostgreSQL 数据库驱动（Qt 的 QPSQL）。"));
    db_.setConnectOptions(target_.conninfo);
    if (!db_.open())
        throw ServerConnectFailure(target_.server, target_.user, db_.lastError().databaseText());
}

QStringList Connection::tableNames()
{
    QSqlQuery query(db_);
    const QString sql = isServer()
        ? QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c "
                         "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid)")
        : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'");
    QStringList tables;
    if (!query.exec(sql))
        return tables;
    while (query.next())
        tables << query.value(0).toString();
    return tables;
}

void Connection::checkIsVarnokDatabase()
{
    const QStringList tables = tableNames();
    if (tables.isEmpty() && !isServer())
        throw CannotOpen(path(), QStringLiteral("这不是 Varnok 数据库文件。"));
    for (const QString &required : VarnokTables()) {
        if (tables.contains(required))
            continue;
        if (isServer())
            throw DbError(DbError::Kind::Open,
                          QStringLiteral("数据库服务器 %1 上的数据库不是 Varnok 数据库（缺少表 %2）。").arg(where(), required));
        throw CannotOpen(path(), QStringLiteral("这不是 Varnok 数据库文件（缺少表 %1）。").arg(required));
    }
}

void Connection::begin()
{
    QSqlQuery query(db_);
    const QString sql = isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
    if (!query.exec(sql))
        ThrowQueryError(query, sql);
}

void Connection::commit()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("COMMIT")))
        ThrowQueryError(query, QStringLiteral("COMMIT"));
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

void ThrowQueryError(QSqlQuery &query, const QString &sql)
{
    const QSqlError error = query.lastError();
    PGconn *server = PgRows::Handle(query.driver());
    if (!server)
        ThrowStatementError(error);
    ServerFault fault;
    fault.sqlState = error.nativeErrorCode();
    if (fault.sqlState.isEmpty()) {
        // The driver leaves the code of a prepared statement's failure at the
        // end of its text: "…\n(22P02)".
        static const QRegularExpression trailingState(QStringLiteral("\\(([0-9A-Z]{5})\\)\\s*$"));
        fault.sqlState = trailingState.match(error.databaseText()).captured(1);
    }
    // "ERROR:  <message>\nLINE 1: …(SQLSTATE)": the message alone.
    fault.message = error.databaseText().section(u'\n', 0, 0).trimmed();
    if (fault.message.startsWith(QLatin1String("ERROR:")))
        fault.message = fault.message.mid(6).trimmed();
    if (!fault.sqlState.isEmpty() && fault.message.endsWith(u'(' + fault.sqlState + u')'))
        fault.message.chop(fault.sqlState.size() + 2);
    fault.table = WrittenTable(sql);
    fault.server = PgRows::ServerName(server);
    fault.connectionLost = PQstatus(server) != CONNECTION_OK;
    throw ServerError(fault);
}

void ExecOrThrow(QSqlQuery &query, const QString &sql, const QVariantList &binds)
{
    if (binds.isEmpty()) {
        // Also what a server cannot prepare (CREATE, BEGIN, SET).
        if (!query.exec(sql))
            ThrowQueryError(query, sql);
        return;
    }
    if (!query.prepare(sql))
        ThrowQueryError(query, sql);
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        ThrowQueryError(query, sql);
}
