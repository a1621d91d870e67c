// The SQLite driver: one database file beside the program.

#include "db/drivers/sqlite/SqliteDriver.h"
#include "db/drivers/sqlite/SqliteFiles.h"
#include "db/drivers/sqlite/SqliteRows.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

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
// Set on a connection whose bulk write left its pages in the log for the
// connection's release to copy into the file.
const char *const kCopyOwedProperty = "varnokCopyOwed";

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
            return DbError::NotNumber(field);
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
        return DbError(DbError::Kind::Damaged, QStringLiteral("%1已损坏，无法使用：请用备份恢复该文件（varnok-db restore <备份文件> %1）。").arg(file));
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

DbError Classify(const QSqlError &error, const QString &path)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return Classify(error.nativeErrorCode().toInt(), text, path);
}

// Why a file could not be opened or read as a database.
DbError OpenError(const QSqlError &error, const QString &path)
{
    // A file with SQLite's header that cannot be read is damaged; anything
    // else SQLite cannot read is another kind of file.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == kNotADatabase && !HasSqliteHeader(path))
        return NotVarnok(path, QStringLiteral("不是 SQLite 数据库"));
    if (code == kBusy || code == kLocked)
        return DbError(DbError::Kind::Busy, QStringLiteral("数据库文件 %1 正被其他程序锁定：请稍后再试。").arg(path));
    // SQLite needs to write beside the file even to read it (its journal and
    // shared-memory files): a folder it cannot write is the reason to give.
    const QFileInfo info(path);
    if ((code == kCantOpen || code == kReadOnly || code == kIoError) && !QFileInfo(info.absolutePath()).isWritable()) {
        return DbError(DbError::Kind::ReadOnly,
                       QStringLiteral("无法打开数据库文件 %1：它所在的文件夹不允许写入，请让该文件夹可以写入后再试。").arg(path));
    }
    return Classify(error, path);
}

QSqlError LastError(sqlite3 *db)
{
    return QSqlError(QStringLiteral("Unable to execute statement"), QString::fromUtf8(sqlite3_errmsg(db)),
                     QSqlError::StatementError, QString::number(sqlite3_extended_errcode(db)));
}

// A bulk write's statements straight through the driver's handle: no
// QVariant per value.
class FastStatements : public BulkStatements {
public:
    FastStatements(sqlite3 *db, const QString &insert, const QString &update)
        : db_(db)
    {
        // A large write keeps its index pages in memory rather than
        // spilling them to the log page by page.
        sqlite3_exec(db_, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
        // The commit is durable once the log is synced (synchronous=FULL);
        // copying the pages into the file (tens of MB for an import) is left
        // to release() rather than making the commit wait for it. Readers
        // read the log meanwhile, and a crash leaves it to be replayed.
        sqlite3_wal_autocheckpoint(db_, 0);
        insert_ = prepare(insert);
        if (!update.isEmpty())
            update_ = prepare(update);
    }
    ~FastStatements() override
    {
        sqlite3_finalize(insert_);
        sqlite3_finalize(update_);
    }
    void Insert(const std::vector<QStringView> &values) override { run(insert_, values); }
    int Update(const std::vector<QStringView> &values) override
    {
        if (!update_)
            return 0;
        run(update_, values);
        return sqlite3_changes(db_);
    }

private:
    sqlite3_stmt *prepare(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
            const QSqlError error = LastError(db_);
            sqlite3_finalize(insert_);
            insert_ = nullptr;
            ThrowStatementError(error);
        }
        return statement;
    }
    // Values go over as UTF-8, the file's own encoding: bound as UTF-16,
    // SQLite would convert each into a fresh allocation of its own.
    void run(sqlite3_stmt *statement, const std::vector<QStringView> &values)
    {
        if (utf8_.size() < values.size())
            utf8_.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            QByteArray &text = utf8_[i];
            text.resize(toUtf8_.requiredSpace(values[i].size()));
            const qsizetype length = toUtf8_.appendToBuffer(text.data(), values[i]) - text.data();
            // Empty text, never NULL; the buffer lives until the step below.
            sqlite3_bind_text(statement, int(i) + 1, length ? text.constData() : "", int(length), SQLITE_STATIC);
        }
        if (sqlite3_step(statement) != SQLITE_DONE) {
            const QSqlError error = LastError(db_);
            sqlite3_reset(statement);
            ThrowStatementError(error);
        }
        sqlite3_reset(statement);
    }

    sqlite3 *db_;
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_stmt *update_ = nullptr;
    QStringEncoder toUtf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    std::vector<QByteArray> utf8_;   // one buffer a column, kept from row to row
};

// What a bulk write's commit left in the log, copied into the file as far as
// no reader still needs the log's older pages (the rest goes at a later
// commit or the last connection's close). Best effort: the log is already
// durable, so a failure here loses nothing.
void CopyLogIntoFile(QSqlDatabase &db)
{
    QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

// Before the library's first connection: SQLite's count of its own memory
// takes a process-wide lock around every allocation, a fifth of a bulk
// write's time, and the program never asks for the count. Too late (the
// library already started by someone else) changes nothing.
bool ConfigureLibrary()
{
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}

class SqliteDriver : public Driver {
public:
    const DriverBehavior &behavior() const override
    {
        static const DriverBehavior facts = [] {
            DriverBehavior b;
            b.qtDriver = QStringLiteral("QSQLITE");
            b.dbmsType = int(QSqlDriver::SQLite);
            b.beginWrite = QStringLiteral("BEGIN IMMEDIATE");
            b.tableNames = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'");
            b.tableColumns = QStringLiteral("SELECT m.name, c.name FROM sqlite_master AS m "
                                            "LEFT JOIN pragma_table_info(m.name) AS c WHERE m.type = 'table'");
            b.objectNames = QStringLiteral("SELECT name FROM sqlite_master");
            b.triggerNames = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'");
            b.objectDefinitions =
                QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
            return b;
        }();
        return facts;
    }

    bool hasFeature(DriverFeature feature) const override
    {
        return feature == DriverFeature::DatabaseFile || feature == DriverFeature::EngineBulkRecords;
    }

    QSqlDatabase open(const ConnectionTarget &target, const QString &name, bool create) override
    {
        [[maybe_unused]] static const bool kConfigured = ConfigureLibrary();
        const QString &path = target.dataSource;
        const QFileInfo info(path);
        if (!create) {
            if (!info.exists())
                throw CannotOpen(path, QStringLiteral("文件不存在。"));
            if (!info.isFile() || !info.isReadable())
                throw CannotOpen(path, QStringLiteral("文件不可读。"));
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // mode=rw: open the file as it is, never create an empty one.
        const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)
            + (create ? QStringLiteral("?mode=rwc") : QStringLiteral("?mode=rw"));
        db.setDatabaseName(uri);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            if (create)
                throw DbError(DbError::Kind::Open, QStringLiteral("无法创建数据库文件 %1：%2").arg(path, error.text()));
            throw OpenError(error, path);
        }
        db.driver()->setProperty(kPathProperty, path);
        return db;
    }

    bool prepare(QSqlDatabase &db, const ConnectionTarget &target) override
    {
        const QFileInfo info(target.dataSource);
        if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable())
            return true;   // read as it is; a save is refused with its reason
        QSqlQuery setting(db);
        setting.exec(QStringLiteral("PRAGMA journal_mode = WAL"));   // best effort: another desk may hold the file
        setting.exec(QStringLiteral("PRAGMA synchronous = FULL"));
        return false;
    }

    void release(const QString &name, const ConnectionTarget &, bool) override
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid() && db.driver() && db.driver()->property(kCopyOwedProperty).toBool())
                CopyLogIntoFile(db);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString where(const ConnectionTarget &target) const override { return target.dataSource; }

    DbError notVarnok(const ConnectionTarget &target, const QString &what) const override
    {
        return NotVarnok(target.dataSource, what);
    }

    DbError classify(const QSqlError &error, const QSqlDriver *driver, const QString &) const override
    {
        return Classify(error, driver ? driver->property(kPathProperty).toString() : QString());
    }

    DbError openError(const QSqlError &error, const ConnectionTarget &target) const override
    {
        return OpenError(error, target.dataSource);
    }

    DbError readOnlyError(const ConnectionTarget &target) const override
    {
        return Classify(kReadOnly, {}, target.dataSource);
    }

    std::unique_ptr<RowSource> rowSource() const override { return SqliteRows::Source(); }

    void requireQueryOnly(Connection &connection, const QString &sql) const override
    {
        // Without the engine's own answer (Qt's driver on another copy of
        // SQLite) the words of the statement decide, refusing when in doubt.
        sqlite3 *handle = SqliteHandle(connection);
        if (!handle)
            return RequireReadStatement(sql);
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *statement = nullptr;
        const bool prepared = sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &statement, nullptr) == SQLITE_OK;
        const bool writes = prepared && statement && !sqlite3_stmt_readonly(statement);
        sqlite3_finalize(statement);   // a statement that does not prepare fails, and says why, when it runs
        if (writes)
            throw DbError(DbError::Kind::Denied, QStringLiteral("查询语句不能修改数据。"));
    }

    std::unique_ptr<BulkStatements> bulkStatements(Connection &connection, const QString &insert,
                                                   const QString &update) const override
    {
        sqlite3 *handle = SqliteHandle(connection);
        if (!handle)
            return nullptr;
        connection.database().driver()->setProperty(kCopyOwedProperty, true);
        return std::make_unique<FastStatements>(handle, insert, update);
    }

    // The statement may touch any number of rows. Temporary triggers, which
    // live only on this connection and go with the transaction, note each
    // row's old values and new row id; the changes are read from those notes.
    std::vector<ChangedRow> captureChanges(Connection &connection, const QString &table,
                                           const std::function<QString(const TableRow &)> &,
                                           const std::function<void()> &run) const override
    {
        QSqlQuery query(connection.database());
        ExecOrThrow(query, QStringLiteral("SELECT * FROM %1 WHERE 0").arg(QuoteName(table)));
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns << query.record().fieldName(i);
        QStringList oldColumns, oldValues;
        for (int i = 0; i < columns.size(); ++i) {
            oldColumns << QStringLiteral("o%1").arg(i);
            oldValues << QStringLiteral("OLD.") + QuoteName(columns.at(i));
        }
        const QString target = QStringLiteral("main.") + QuoteName(table);
        ExecOrThrow(query, QStringLiteral("CREATE TEMP TABLE varnok_changed (kind TEXT, new_rowid INTEGER, %1)")
                               .arg(oldColumns.join(QLatin1String(", "))));
        ExecOrThrow(query, QStringLiteral("CREATE TEMP TRIGGER varnok_changed_add AFTER INSERT ON %1 BEGIN "
                                          "INSERT INTO varnok_changed (kind, new_rowid) VALUES ('add', NEW.rowid); END")
                               .arg(target));
        ExecOrThrow(query, QStringLiteral("CREATE TEMP TRIGGER varnok_changed_change AFTER UPDATE ON %1 BEGIN "
                                          "INSERT INTO varnok_changed VALUES ('change', NEW.rowid, %2); END")
                               .arg(target, oldValues.join(QLatin1String(", "))));
        ExecOrThrow(query, QStringLiteral("CREATE TEMP TRIGGER varnok_changed_delete AFTER DELETE ON %1 BEGIN "
                                          "INSERT INTO varnok_changed VALUES ('delete', NULL, %2); END")
                               .arg(target, oldValues.join(QLatin1String(", "))));
        run();

        ExecOrThrow(query, QStringLiteral("SELECT * FROM temp.varnok_changed ORDER BY rowid"));
        struct Note { TableRow before; qint64 rowid; };
        std::vector<Note> notes;   // rowid -1: deleted
        while (query.next()) {
            Note note{{}, query.value(1).isNull() ? -1 : query.value(1).toLongLong()};
            if (query.value(0).toString() != QLatin1String("add")) {
                note.before.columns = columns;
                for (int i = 0; i < columns.size(); ++i)
                    note.before.values << query.value(2 + i);
            }
            notes.push_back(note);
        }
        std::vector<ChangedRow> changes;
        for (const Note &note : notes)
            changes.push_back({note.before, note.rowid >= 0 ? connection.readRow(table, note.rowid) : TableRow()});
        for (const char *trigger : {"varnok_changed_add", "varnok_changed_change", "varnok_changed_delete"})
            ExecOrThrow(query, QStringLiteral("DROP TRIGGER temp.%1").arg(QLatin1String(trigger)));
        ExecOrThrow(query, QStringLiteral("DROP TABLE temp.varnok_changed"));
        return changes;
    }

    void backupFile(const QString &from, const QString &to, const CopyProgress &progress) const override
    {
        SqliteFiles::Backup(from, to, progress);
    }
    void restoreFile(const QString &from, const QString &into, const CopyProgress &progress) const override
    {
        SqliteFiles::CopyInto(from, into, progress);
    }
    QStringList checkFile(const QString &file) const override { return SqliteFiles::Check(file); }
};

const bool kRegistered = Driver::Register(ConnectionTarget::Provider::EmbeddedFile, new SqliteDriver);

} // namespace

sqlite3 *SqliteHandle(Connection &connection)
{
    Q_ASSERT_X(QThread::currentThread() == connection.thread(), "SqliteHandle", "used off the thread that opened it");
    QSqlDatabase &db = connection.database();
    if (connection.target().provider != ConnectionTarget::Provider::EmbeddedFile || !SqliteRows::DriverSharesOurLibrary() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

void ThrowStatementError(const QSqlError &error, const QString &path)
{
    throw Classify(error, path);
}
