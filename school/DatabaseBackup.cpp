#include "school/DatabaseBackup.h"

#include "school/Audit.h"
#include "school/DatabaseFile.h"
#include "school/Module1.h"
#include "school/Passwords.h"
#include "school/Rights.h"
#include "school/Tables.h"

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Driver.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

namespace DatabaseBackup {

namespace {

// The driver of the program's database files, whose file tools a backup uses.
const Driver &FileDriver()
{
    return Driver::For(ParseConnectionString(DatabaseFile::ToolConnectionString(QStringLiteral("student.mdb"))).provider);
}

} // namespace

bool IsFileDatabase(const QString &connectionString)
{
    return Driver::For(ParseConnectionString(connectionString).provider).hasFeature(DriverFeature::DatabaseFile);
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

namespace {

struct Definition {
    QString type;   // table, view, index, trigger
    QString sql;    // its CREATE statement, blanks folded
};
using Definitions = QMap<QString, Definition>;

QString KindName(const QString &type)
{
    if (type == QLatin1String("table"))
        return QStringLiteral("表");
    if (type == QLatin1String("view"))
        return QStringLiteral("视图");
    if (type == QLatin1String("index"))
        return QStringLiteral("索引");
    return QStringLiteral("触发器");
}

// The objects the program ships, from its own schema.
Definitions Shipped()
{
    static const QRegularExpression created(QStringLiteral("^CREATE\\s+(TABLE|VIEW|INDEX|TRIGGER)\\s+(\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    Definitions shipped;
    for (const QString &statement : DatabaseFile::SchemaStatements(DatabaseFile::Engine::File)) {
        const auto match = created.match(statement);
        if (match.hasMatch())
            shipped.insert(match.captured(2), {match.captured(1).toLower(), statement.simplified()});
    }
    return shipped;
}

Definitions ObjectsOf(const QString &file)
{
    const auto connection = Module1::Connect(DatabaseFile::ToolConnectionString(file), Connection::Check::None);
    QSqlQuery query(connection->database());
    ExecOrThrow(query, connection->behavior().objectDefinitions);
    Definitions found;
    while (query.next())
        found.insert(query.value(1).toString(), {query.value(0).toString(), query.value(2).toString().simplified()});
    return found;
}

// Tables, columns, keys, views, indexes and triggers exactly as the program
// makes them: a file with its own accounts table, altered grade point views
// or a trigger of its own would change what every desk sees.
void RequireShippedSchema(const QString &file)
{
    const Definitions shipped = Shipped();
    const Definitions found = ObjectsOf(file);
    QStringList faults;
    for (auto it = shipped.cbegin(); it != shipped.cend(); ++it) {
        const auto there = found.constFind(it.key());
        if (there == found.cend())
            faults << QStringLiteral("缺少%1 %2").arg(KindName(it->type), it.key());
        else if (there->type != it->type || there->sql != it->sql)
            faults << QStringLiteral("%1 %2 的定义与本程序的不同").arg(KindName(it->type), it.key());
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!shipped.contains(it.key()))
            faults << QStringLiteral("多出%1 %2").arg(KindName(it->type), it.key());
    }
    if (!faults.isEmpty())
        throw DbError(DbError::Kind::NotVarnok, QStringLiteral("所选文件的数据库结构与本程序的不同（%1），未恢复。")
                                                    .arg(faults.mid(0, 5).join(QStringLiteral("；"))));
}

// Accounts brought in by an old file may hold their passwords in clear:
// they are hashed before the file goes in.
void HashPlainPasswords(Connection &connection)
{
    QSqlQuery read(connection.database());
    ExecOrThrow(read, QStringLiteral("SELECT 用户名, 密码 FROM users"));
    QList<std::pair<QString, QString>> plain;
    while (read.next()) {
        const QString stored = read.value(1).toString();
        if (!Passwords::IsHash(stored))
            plain.append({read.value(0).toString(), stored});
    }
    read.finish();
    QSqlQuery write(connection.database());
    for (const auto &[user, password] : plain)
        ExecOrThrow(write, QStringLiteral("UPDATE users SET 密码 = ? WHERE 用户名 = ?"), {Passwords::Hash(password), user});
}

// The chosen file, copied aside, brought up to the shipped schema when it is
// an older one `upgrade` knows, checked against it and its passwords hashed:
// what goes in is this copy, never the chosen file itself.
void PrepareCopy(const QString &file, const QString &copy)
{
    Backup(file, copy);
    DatabaseFile::Upgrade(copy);
    RequireShippedSchema(copy);
    const auto connection = Module1::Connect(DatabaseFile::ToolConnectionString(copy), Connection::Check::None);
    connection->inTransaction([&] {
        HashPlainPasswords(*connection);
        // The file's sums are not taken on trust: they are summed again from its scores.
        DatabaseFile::RefreshTotals(*connection);
    });
}

// The restore itself is recorded in the restored database.
void RecordRestore(const QString &current, const QString &file)
{
    const auto connection = Module1::Connect(DatabaseFile::ToolConnectionString(current), Connection::Check::None);
    connection->inTransaction([&] { Audit::RecordRestore(*connection, connection->session(), QFileInfo(file).fileName()); });
}

// Where the current database is kept when another is put in its place.
QString BakPath(const QString &current)
{
    const QFileInfo info(current);
    return info.absolutePath() + u'/' + info.completeBaseName() + u'-'
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".bak");
}

} // namespace

QString Restore(const QString &file, const QString &current, const Progress &progress)
{
    Rights::RequireWrite();   // whatever window or tool asks
    CheckRestorable(file);
    QTemporaryDir work;
    const QString copy = work.filePath(QStringLiteral("restore.mdb"));
    PrepareCopy(file, copy);
    const QString bak = BakPath(current);
    Backup(current, bak);
    // Page by page into the open database, under its write lock: every
    // connection sees the restored rows at once, and a failure leaves the
    // current rows as they were.
    FileDriver().restoreFile(copy, current, progress);
    RecordRestore(current, file);
    return bak;
}

QString RestoreOver(const QString &file, const QString &current)
{
    Rights::RequireWrite();
    CheckRestorable(file);
    if (QFileInfo(current).isFile()) {
        bool sound = true;
        try {
            FileDriver().checkFile(current);
        } catch (const DbError &) {
            sound = false;
        }
        if (sound)
            return Restore(file, current);
    }
    QTemporaryDir work;
    const QString copy = work.filePath(QStringLiteral("restore.mdb"));
    PrepareCopy(file, copy);   // before the current file is touched
    QString bak;
    if (QFileInfo::exists(current)) {
        bak = BakPath(current);
        if (!QFile::copy(current, bak))
            throw DbError(DbError::Kind::Statement, QStringLiteral("无法把 %1 另存为 %2，未恢复。").arg(current, bak));
    }
    // The old log belongs to the old file: left beside the new one, it would
    // be played into it.
    const QString log = current + QStringLiteral("-wal");
    if (QFileInfo::exists(log) && !QFile::rename(log, bak.isEmpty() ? log + QStringLiteral(".old") : bak + QStringLiteral("-wal")))
        throw DbError(DbError::Kind::Statement, QStringLiteral("无法移开 %1，未恢复。").arg(log));
    QFile::remove(current + QStringLiteral("-shm"));
    Backup(copy, current);   // written beside, renamed over
    RecordRestore(current, file);
    return bak;
}

} // namespace DatabaseBackup
