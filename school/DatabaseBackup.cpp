#include "school/DatabaseBackup.h"

#include "school/Tables.h"

#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Driver.h"

#include <QFileInfo>
#include <QStringList>

namespace DatabaseBackup {

namespace {

const Driver &FileDriver()
{
    return Driver::For(ConnectionTarget::Provider::EmbeddedFile);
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

QString SuggestedName(const QDateTime &when)
{
    return QStringLiteral("student-%1.mdb").arg(when.toString(QStringLiteral("yyyyMMdd-HHmm")));
}

void Backup(const QString &source, const QString &target, const Progress &progress)
{
    FileDriver().backupFile(source, target, progress);
}

void CheckRestorable(const QString &file)
{
    if (!QFileInfo(file).isFile())
        throw DbError(DbError::Kind::Open, QStringLiteral("文件 %1 不存在。").arg(file));
    const QString notVarnok = QStringLiteral("所选文件不是 Varnok 数据库，未恢复。");
    QStringList tables;
    try {
        tables = FileDriver().checkFile(file);
    } catch (const DbError &error) {
        if (error.kind() == DbError::Kind::Damaged)
            throw DbError(DbError::Kind::Open, QStringLiteral("所选数据库文件已损坏（完整性检查未通过），未恢复。"));
        if (error.kind() == DbError::Kind::NotVarnok)
            throw DbError(DbError::Kind::Open, notVarnok);
        throw;
    }
    for (const TableDescription &table : Tables::All()) {
        if (!tables.contains(table.name))
            throw DbError(DbError::Kind::Open, notVarnok);
    }
}

QString Restore(const QString &file, const QString &current, const Progress &progress)
{
    CheckRestorable(file);
    const QFileInfo info(current);
    const QString bak = info.absolutePath() + u'/' + info.completeBaseName() + u'-'
                        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".bak");
    Backup(current, bak);
    // Page by page into the open database, under its write lock: every
    // connection sees the restored rows at once, and a failure leaves the
    // current rows as they were.
    FileDriver().restoreFile(file, current, progress);
    return bak;
}

} // namespace DatabaseBackup
