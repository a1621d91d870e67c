/*
 * Backs up and restores SQLite database files through SQLite's online backup API, with a Handle
 * that owns each raw connection. Backup copies pages into a ".part" file and renames it over the
 * target only once the copy is complete. Restore first validates the chosen file read-only, then
 * saves the current file to a timestamped ".bak", then copies the chosen file's pages into the
 * current file. Both paths go through CopyPages, whose Progress callback can stop the copy.
 */
#include "DatabaseBackup.h"

#include "ConnectionString.h"
#include "DbError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>

namespace DatabaseBackup {

namespace {

// A file is restorable only if it holds a table named after each of these.
const char *const kRequiredTables[] = {"users", "stud", "course", "score"};

// The path is made absolute to form a file URI; the handle must be opened with SQLITE_OPEN_URI for
// "mode=ro" to take effect.
QString ReadOnlyUri(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro");
}

DbError Failed(const QString &what, sqlite3 *db)
{
    // With no handle there is no SQLite message to quote, so a fixed text stands in.
    return DbError(DbError::Kind::Statement,
                   QStringLiteral("%1：%2").arg(what, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("无法打开文件")));
}

// One connection of our own, closed however the work ends.
class Handle {
public:
    Handle(const QString &path, int flags)
    {
        const QByteArray name = QFile::encodeName(path);
        // SQLite usually hands back a handle even when opening fails, so its message is read
        // before it is closed; closing a null handle does nothing.
        if (sqlite3_open_v2(name.constData(), &db_, flags, nullptr) != SQLITE_OK) {
            const DbError error = Failed(QStringLiteral("无法打开数据库文件 %1").arg(path), db_);
            sqlite3_close(db_);
            db_ = nullptr;
            throw error;
        }
        // Waits up to ten seconds for another connection's lock instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 10000);
    }
    ~Handle() { sqlite3_close(db_); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    sqlite3 *get() const { return db_; }

    // The first column of the first row, or a null string; false on failure.
    bool text(const char *sql, QString &result) const
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        // With no row (SQLITE_DONE), `result` keeps what it held and true is still returned. A
        // NULL value yields a null string.
        const int step = sqlite3_step(stmt);
        if (step == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return step == SQLITE_ROW || step == SQLITE_DONE;
    }
    void exec(const char *sql) const
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Failed(QStringLiteral("数据库操作失败"), db_);
    }

private:
    sqlite3 *db_ = nullptr;
};

// Copies every page of `from` into `to`. `from` holds a read transaction
// for the whole copy, so that the copy is one moment of the database even
// while other connections write (they go on writing to the log meanwhile).
void CopyPages(const Handle &from, const Handle &to, const Progress &progress)
{
    // A plain BEGIN takes no snapshot until something is read, hence the query that follows.
    from.exec("BEGIN");
    QString ignored;
    from.text("SELECT count(*) FROM sqlite_master", ignored);   // takes the read snapshot
    sqlite3_backup *backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!backup) {
        // The read transaction is ended before throwing; the message comes from the destination
        // handle.
        from.exec("COMMIT");
        throw Failed(QStringLiteral("无法复制数据库"), to.get());
    }
    int rc = SQLITE_OK;
    bool stopped = false;
    do {
        // Copies 64 pages per step. With 200 pages in all, after the first step 136 remain, so
        // progress receives (64, 200). A false return stops the copy.
        rc = sqlite3_backup_step(backup, 64);
        if (progress && !progress(sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup),
                                  sqlite3_backup_pagecount(backup))) {
            stopped = true;
            break;
        }
        // A locked source or destination is retried after 20 ms. The loop ends on SQLITE_DONE or
        // on any other error.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // The backup is finished before the read transaction ends. COMMIT goes through sqlite3_exec
    // directly, so a failure there cannot hide the copy's own result.
    sqlite3_backup_finish(backup);
    sqlite3_exec(from.get(), "COMMIT", nullptr, nullptr, nullptr);
    // A cancel is reported ahead of the step's result code.
    if (stopped)
        throw DbError(DbError::Kind::Statement, QStringLiteral("已取消。"));
    if (rc != SQLITE_DONE)
        throw Failed(QStringLiteral("复制数据库失败"), to.get());
}

} // namespace

bool IsFileDatabase(const QString &connectionString)
{
    return ParseConnectionString(connectionString).provider == ConnectionTarget::Provider::EmbeddedFile;
}

QString ServerBackupAdvice()
{
    return QStringLiteral("数据保存在数据库服务器上，请由服务器管理员用 pg_dump 备份、用 pg_restore 恢复"
                          "（例如每天定时执行 pg_dump -Fc），程序中的备份和恢复只用于数据库文件。");
}

// Produces "student-yyyyMMdd-HHmm.mdb" at minute resolution, so two backups within the same minute
// get the same name.
QString SuggestedName(const QDateTime &when)
{
    return QStringLiteral("student-%1.mdb").arg(when.toString(QStringLiteral("yyyyMMdd-HHmm")));
}

void Backup(const QString &source, const QString &target, const Progress &progress)
{
    // Any stale ".part" is removed so the copy starts on a fresh file.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    try {
        {
            // The inner block closes both handles before the rename, so the finished file is no
            // longer held open.
            Handle from(source, SQLITE_OPEN_READWRITE);
            Handle to(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            CopyPages(from, to, progress);
            // The copy stands alone: no log beside it.
            to.exec("PRAGMA journal_mode = DELETE");
        }
        // QFile::rename does not overwrite an existing file, so the old target is removed first.
        QFile::remove(target);
        if (!QFile::rename(part, target))
            throw DbError(DbError::Kind::Statement, QStringLiteral("无法写入备份文件 %1。").arg(target));
    } catch (...) {
        // Any failure, a cancel included, leaves no partial file behind.
        QFile::remove(part);
        throw;
    }
}

void CheckRestorable(const QString &file)
{
    if (!QFileInfo(file).isFile())
        throw DbError(DbError::Kind::Open, QStringLiteral("文件 %1 不存在。").arg(file));
    const QString notVarnok = QStringLiteral("所选文件不是 Varnok 数据库，未恢复。");
    // The chosen file is opened read-only, so checking it never writes to it.
    Handle db(ReadOnlyUri(file),
              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    QString result;
    if (!db.text("PRAGMA quick_check", result))
        throw DbError(DbError::Kind::Open, notVarnok);
    for (const char *table : kRequiredTables) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db.get(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        if (!found)
            throw DbError(DbError::Kind::Open, notVarnok);
    }
    // The full integrity check runs last. Any first row other than "ok" refuses the file.
    if (!db.text("PRAGMA integrity_check", result) || result != QLatin1String("ok"))
        throw DbError(DbError::Kind::Open, QStringLiteral("所选数据库文件已损坏（完整性检查未通过），未恢复。"));
}

QString Restore(const QString &file, const QString &current, const Progress &progress)
{
    CheckRestorable(file);
    const QFileInfo info(current);
    // The safety copy sits beside the current file: /d/student.mdb becomes
    // /d/student-<yyyyMMdd-HHmmss>.bak. completeBaseName drops only the last suffix.
    const QString bak = info.absolutePath() + u'/' + info.completeBaseName() + u'-'
                        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".bak");
    // If this copy fails, Restore throws before the current file is touched.
    Backup(current, bak);
    // Page by page into the open database, under its write lock: every
    // connection sees the restored rows at once, and a failure leaves the
    // current rows as they were.
    Handle from(ReadOnlyUri(file),
                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    Handle to(current, SQLITE_OPEN_READWRITE);
    CopyPages(from, to, progress);
    // The safety copy's path is returned so the caller can name it.
    return bak;
}

} // namespace DatabaseBackup
