#include "Connection.h"

#include "ConnectionString.h"
#include "DbError.h"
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
#include <QThread>
#include <QUrl>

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

std::shared_ptr<Connection> Connection::Open(const QString &connectionString)
{
    const ConnectionTarget target = ParseConnectionString(connectionString);
    std::shared_ptr<Connection> connection(new Connection(target.dataSource));
    connection->connectionString_ = connectionString;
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
        throwError(db_.lastError());
    db_.driver()->setProperty(kPathProperty, path_);

    // Nothing may write to the file before it is known to be ours: a foreign
    // file is refused exactly as it was found.
    checkIsVarnokDatabase();

    readOnly_ = !info.isWritable() || !QFileInfo(info.absolutePath()).isWritable();
    if (readOnly_)
        return;   // read as it is; a save is refused with its reason
    QSqlQuery pragma(db_);
    pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"));   // best effort: another desk may hold the file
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

void Connection::throwError(const QSqlError &error) const
{
    // A file with SQLite's header that cannot be read is damaged; anything
    // else SQLite cannot read is another kind of file.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == kNotADatabase && !HasSqliteHeader(path_))
        throw NotVarnok(path_, QStringLiteral("不是 SQLite 数据库"));
    if (code == kBusy || code == kLocked)
        throw DbError(DbError::Kind::Busy, QStringLiteral("数据库文件 %1 正被其他程序锁定：请稍后再试。").arg(path_));
    // SQLite needs to write beside the file even to read it (its journal and
    // shared-memory files): a folder it cannot write is the reason to give.
    const QFileInfo info(path_);
    if ((code == kCantOpen || code == kReadOnly || code == kIoError) && !QFileInfo(info.absolutePath()).isWritable()) {
        throw DbError(DbError::Kind::ReadOnly,
                      QStringLiteral("无法打开数据库文件 %1：它所在的文件夹不允许写入，请让该文件夹可以写入后再试。").arg(path_));
    }
    ThrowStatementError(error, path_);
}

void Connection::checkIsVarnokDatabase()
{
    // Every table with its columns, in one statement: it runs on every open.
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT m.name, c.name FROM sqlite_master AS m "
                                   "LEFT JOIN pragma_table_info(m.name) AS c WHERE m.type = 'table'")))
        throwError(query.lastError());
    QHash<QString, QStringList> tables;
    while (query.next())
        tables[query.value(0).toString()] << query.value(1).toString();
    if (query.lastError().isValid())
        throwError(query.lastError());
    for (const RequiredSchema::Table &required : RequiredSchema::Tables()) {
        const auto table = tables.constFind(required.name);
        if (table == tables.constEnd())
            throw NotVarnok(path_, QStringLiteral("缺少表 %1").arg(required.name));
        for (const QString &column : required.columns) {
            if (!table->contains(column))
                throw NotVarnok(path_, QStringLiteral("表 %1 缺少列 %2").arg(required.name, column));
        }
    }
}

void Connection::inTransaction(const std::function<void()> &write)
{
    if (readOnly_)
        ThrowStatementError(QSqlError({}, {}, QSqlError::StatementError, QString::number(kReadOnly)), path_);
    QSqlQuery query(db_);
    ExecOrThrow(query, QStringLiteral("BEGIN IMMEDIATE"));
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

void ExecOrThrow(QSqlQuery &query, const QString &sql, const QVariantList &binds)
{
    const QSqlDriver *driver = query.driver();
    const QString path = driver ? driver->property(kPathProperty).toString() : QString();
    if (!query.prepare(sql))
        ThrowStatementError(query.lastError(), path);
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        ThrowStatementError(query.lastError(), path);
}
