#include "Connection.h"

#include "ConnectionString.h"
#include "DbError.h"
#include "PgRows.h"
#include "ServerErrors.h"
#include "SqliteRows.h"
#include "RequiredSchema.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <vector>

#include <libpq-fe.h>

namespace {

// SQLite's primary result codes (the low byte of an extended code) and the
// extended constraint codes that name the rule a value broke.
enum SqliteCode {
    kError = 1,
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoError = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kConstraint = 19,
    kNotADatabase = 26,
    kConstraintCheck = 275,
    kConstraintNotNull = 1299,
    kConstraintPrimaryKey = 1555,
    kConstraintUnique = 2067,
};

// The driver of each connection carries its file's path, so that a failure
// reported through a bare QSqlQuery can still name the file.
const char *const kPathProperty = "varnokPath";

QString NextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("varnok-%1").arg(counter.fetchAndAddRelaxed(1));
}

DbError CannotOpen(const QString &path, const QString &why)
{
    return DbError(DbError::Kind::Open, QStringLiteral("无法打开数据库文件 %1：%2").arg(path, why));
}

DbError NotVarnok(const QString &path, const QString &what)
{
    return DbError(DbError::Kind::NotVarnok, QStringLiteral("%1 不是 Varnok 数据库文件（%2）。").arg(path, what));
}

DbError NotVarnokServer(const QString &server, const QString &what)
{
    return DbError(DbError::Kind::NotVarnok, QStringLiteral("数据库服务器 %1 上的数据库不是 Varnok 数据库（%2）。").arg(server, what));
}

bool HasSqliteHeader(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

// The last part of an engine message: the constraint's name after "CHECK
// constraint failed: ", the column after "table." for NOT NULL.
QString RefusedColumn(const QString &engineText)
{
    const QString last = engineText.section(u':', -1).trimmed();
    return last.section(u' ', 0, 0).section(u'.', -1);
}

// What a failure with SQLite's (extended) result `code` means to a user.
DbError Classify(int code, const QString &engineText, const QString &path)
{
    // "数据库文件 /path " with a blank before the Chinese that follows.
    const QString file = path.isEmpty() ? QStringLiteral("数据库文件") : QStringLiteral("数据库文件 %1 ").arg(path);
    switch (code) {
    case kConstraintCheck: {
        // Our checks are named after their column; another check has no name to show.
        static const QRegularExpression name(QStringLiteral("^\\w+$"), QRegularExpression::UseUnicodePropertiesOption);
        const QString field = RefusedColumn(engineText);
        if (name.match(field).hasMatch())
            return DbError(DbError::Kind::NotNumber, QStringLiteral("%1必须是数字！").arg(field), field);
        break;
    }
    case kConstraintNotNull: {
        const QString field = RefusedColumn(engineText);
        return DbError(DbError::Kind::Required, QStringLiteral("%1不能为空！").arg(field), field);
    }
    case kConstraintPrimaryKey:
    case kConstraintUnique:
        return DbError(DbError::Kind::Duplicate, QStringLiteral("该记录已经存在，未保存。"));
    default:
        break;
    }
    switch (code & 0xff) {
    case kBusy:
    case kLocked:
        return DbError(DbError::Kind::Busy, QStringLiteral("数据库正忙，请稍后再试。"));
    case kReadOnly:
        return DbError(DbError::Kind::ReadOnly,
                       QStringLiteral("%1是只读的，不能保存修改：请检查该文件和它所在的文件夹是否允许写入。").arg(file));
    case kCorrupt:
    case kNotADatabase:
        return DbError(DbError::Kind::Damaged, QStringLiteral("%1已损坏，无法使用：请用备份恢复该文件。").arg(file));
    case kFull:
        return DbError(DbError::Kind::Full, QStringLiteral("磁盘已满，%1无法写入。").arg(file));
    case kIoError:
    case kCantOpen:
        return DbError(DbError::Kind::Open, QStringLiteral("读写%1时出错：请检查该文件和它所在的文件夹。").arg(file));
    case kConstraint:   // another rule of the file: an unnamed check, a trigger's say
        return DbError(DbError::Kind::Statement, QStringLiteral("数据库拒绝了这些值，未保存：%1").arg(engineText));
    default:
        return DbError(DbError::Kind::Statement,
                       path.isEmpty() ? QStringLiteral("数据库操作失败：%1").arg(engineText)
                                      : QStringLiteral("数据库操作失败：%1（%2）").arg(engineText, file.trimmed()));
    }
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
    connection->connectionString_ = connectionString;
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
            if (conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
                // An empty statement, one round trip: a server restarted
                // meanwhile has dropped the connection, which only a use shows.
                PGresult *probe = PQexec(conn, "");
                const bool sound = PQresultStatus(probe) == PGRES_EMPTY_QUERY;
                PQclear(probe);
                if (sound)
                    return name;
            }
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
    // Nothing may write to a file before it is known to be ours: a foreign
    // file is refused exactly as it was found.
    if (check == Check::VarnokTables)
        checkIsVarnokDatabase();
    reusable_ = check == Check::VarnokTables;
    QSqlQuery setting(db_);
    if (isServer()) {
        // A row another desk holds is waited for as long as SQLite waits for
        // a busy file, then refused with a clear message.
        setting.exec(QStringLiteral("SET lock_timeout = '10s'"));
        return;
    }
    const QFileInfo info(path());
    readOnly_ = !info.isWritable() || !QFileInfo(info.absolutePath()).isWritable();
    if (readOnly_)
        return;   // read as it is; a save is refused with its reason
    setting.exec(QStringLiteral("PRAGMA journal_mode = WAL"));   // best effort: another desk may hold the file
    setting.exec(QStringLiteral("PRAGMA synchronous = FULL"));
}

void Connection::openFile()
{
    const QString &path = target_.dataSource;
    const QFileInfo info(path);
    if (!info.exists())
        throw CannotOpen(path, QStringLiteral("文件不存在。"));
    if (!info.isFile() || !info.isReadable())
        throw CannotOpen(path, QStringLiteral("文件不可读。"));

    thread_ = QThread::currentThread();
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    // mode=rw: open the file as it is, never create an empty one.
    QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
    db_.setDatabaseName(uri);
    db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db_.open())
        throwError(db_.lastError());
    db_.driver()->setProperty(kPathProperty, path);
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

void Connection::throwError(const QSqlError &error) const
{
    // A file with SQLite's header that cannot be read is damaged; anything
    // else SQLite cannot read is another kind of file.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == kNotADatabase && !HasSqliteHeader(path()))
        throw NotVarnok(path(), QStringLiteral("不是 SQLite 数据库"));
    if (code == kBusy || code == kLocked)
        throw DbError(DbError::Kind::Busy, QStringLiteral("数据库文件 %1 正被其他程序锁定：请稍后再试。").arg(path()));
    // SQLite needs to write beside the file even to read it (its journal and
    // shared-memory files): a folder it cannot write is the reason to give.
    const QFileInfo info(path());
    if ((code == kCantOpen || code == kReadOnly || code == kIoError) && !QFileInfo(info.absolutePath()).isWritable()) {
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("无法打开数据库文件 %1：它所在的文件夹不允许写入，请让该文件夹可以写入后再试。").arg(path()));
    }
    ThrowStatementError(error, path());
}

void Connection::checkIsVarnokDatabase()
{
    // Every table with its columns, in one statement: it runs on every open.
    QSqlQuery query(db_);
    const QString sql = isServer()
        ? QStringLiteral("SELECT c.table_name, c.column_name FROM information_schema.columns AS c "
                         "WHERE c.table_schema = current_schema()")
        : QStringLiteral("SELECT m.name, c.name FROM sqlite_master AS m "
                         "LEFT JOIN pragma_table_info(m.name) AS c WHERE m.type = 'table'");
    if (!query.exec(sql))
        throwError(query.lastError());
    QHash<QString, QStringList> tables;
    while (query.next())
        tables[query.value(0).toString()] << query.value(1).toString();
    if (query.lastError().isValid())
        throwError(query.lastError());
    for (const RequiredSchema::Table &required : RequiredSchema::Tables()) {
        const auto table = tables.constFind(required.name);
        const QString missing = table == tables.constEnd() ? QStringLiteral("缺少表 %1").arg(required.name) : QString();
        for (const QString &column : required.columns) {
            if (!missing.isEmpty() || table->contains(column))
                continue;
            throw isServer() ? NotVarnokServer(where(), QStringLiteral("表 %1 缺少列 %2").arg(required.name, column))
                             : NotVarnok(path(), QStringLiteral("表 %1 缺少列 %2").arg(required.name, column));
        }
        if (!missing.isEmpty())
            throw isServer() ? NotVarnokServer(where(), missing) : NotVarnok(path(), missing);
    }
}

void Connection::inTransaction(const std::function<void()> &write)
{
    if (readOnly_)
        ThrowStatementError(QSqlError({}, {}, QSqlError::StatementError, QString::number(kReadOnly)), path());
    QSqlQuery query(db_);
    ExecOrThrow(query, isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    try {
        write();
        ExecOrThrow(query, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void ThrowStatementError(const QSqlError &error, const QString &path)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    throw Classify(error.nativeErrorCode().toInt(), text, path);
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
    const QSqlDriver *driver = query.driver();
    const QString path = driver ? driver->property(kPathProperty).toString() : QString();
    const auto fail = [&] {
        if (PgRows::Handle(driver))
            ThrowQueryError(query, sql);
        ThrowStatementError(query.lastError(), path);
    };
    if (binds.isEmpty()) {
        // Also what a server cannot prepare (CREATE, BEGIN, SET).
        if (!query.exec(sql))
            fail();
        return;
    }
    if (!query.prepare(sql))
        fail();
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        fail();
}
