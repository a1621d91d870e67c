#include "db/drivers/sqlite/SqliteFiles.h"

#include "db/DbError.h"
#include "db/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>

namespace SqliteFiles {

namespace {

QString ReadOnlyUri(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro");
}

DbError Failed(const QString &what, sqlite3 *db)
{
    return DbError(DbError::Kind::Statement,
                   QStringLiteral("%1：%2").arg(what, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("无法打开文件")));
}

// One connection of our own, closed however the work ends.
class Handle {
public:
    Handle(const QString &path, int flags)
    {
        const QByteArray name = QFile::encodeName(path);
        if (sqlite3_open_v2(name.constData(), &db_, flags, nullptr) != SQLITE_OK) {
            const DbError error = Failed(QStringLiteral("无法打开数据库文件 %1").arg(path), db_);
            sqlite3_close(db_);
            db_ = nullptr;
            throw error;
        }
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
void CopyPages(const Handle &from, const Handle &to, const CopyProgress &progress)
{
    from.exec("BEGIN");
    QString ignored;
    from.text("SELECT count(*) FROM sqlite_master", ignored);   // takes the read snapshot
    sqlite3_backup *backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!backup) {
        from.exec("COMMIT");
        throw Failed(QStringLiteral("无法复制数据库"), to.get());
    }
    int rc = SQLITE_OK;
    bool stopped = false;
    do {
        rc = sqlite3_backup_step(backup, 64);
        if (progress && !progress(sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup),
                                  sqlite3_backup_pagecount(backup))) {
            stopped = true;
            break;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    sqlite3_exec(from.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (stopped)
        throw DbError(DbError::Kind::Statement, QStringLiteral("已取消。"));
    if (rc != SQLITE_DONE)
        throw Failed(QStringLiteral("复制数据库失败"), to.get());
}

} // namespace

void Backup(const QString &source, const QString &target, const CopyProgress &progress)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    try {
        {
            Handle from(source, SQLITE_OPEN_READWRITE);
            Handle to(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            CopyPages(from, to, progress);
            // The copy stands alone: no log beside it.
            to.exec("PRAGMA journal_mode = DELETE");
        }
        if (!ReplaceFile(part, target))
            throw DbError(DbError::Kind::Statement, QStringLiteral("无法写入备份文件 %1。").arg(target));
    } catch (...) {
        QFile::remove(part);
        throw;
    }
}

QStringList Check(const QString &file)
{
    Handle db(ReadOnlyUri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    QString result;
    if (!db.text("PRAGMA quick_check", result))
        throw DbError(DbError::Kind::NotVarnok, QStringLiteral("%1 不是数据库文件。").arg(file));
    QStringList tables;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    if (!db.text("PRAGMA integrity_check", result) || result != QLatin1String("ok"))
        throw DbError(DbError::Kind::Damaged, QStringLiteral("%1 已损坏（完整性检查未通过）。").arg(file));
    return tables;
}

void CopyInto(const QString &file, const QString &current, const CopyProgress &progress)
{
    // Page by page into the open database, under its write lock: every
    // connection sees the copied rows at once, and a failure leaves the
    // current rows as they were.
    Handle from(ReadOnlyUri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    Handle to(current, SQLITE_OPEN_READWRITE);
    CopyPages(from, to, progress);
}

} // namespace SqliteFiles
