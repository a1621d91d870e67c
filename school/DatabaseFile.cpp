#include "school/DatabaseFile.h"

#include "school/Audit.h"
#include "school/Module1.h"
#include "school/Passwords.h"
#include "school/Rights.h"
#include "school/ServerRoles.h"
#include "school/Tables.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>
#include <sys/stat.h>

namespace DatabaseFile {

namespace {

// A server whose accounts may be its own log-ins: the layout of roles is made there.
bool IsServer(const Connection &connection)
{
    return connection.driver().hasFeature(DriverFeature::ServerAccounts);
}

// A connection that may create its file, for the tool only.
std::shared_ptr<Connection> CreatingConnection(const QString &path)
{
    return Module1::Connect(ToolConnectionString(path), Connection::Check::Create);
}

// A new file in a folder shared with a group (setgid, as /var/lib/varnok)
// is the group's to read and write, whatever the creator's umask, and no one
// else's. SQLite gives its -wal and -shm files the same mode.
void ShareWithFolderGroup(const QString &path)
{
    struct stat folder {};
    const QByteArray folderPath = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(folderPath.constData(), &folder) != 0 || !(folder.st_mode & S_ISGID))
        return;
    if (::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) != 0)
        throw DbError(DbError::Kind::ReadOnly, QStringLiteral("无法设置数据库文件 %1 的权限。").arg(path));
}

} // namespace

QStringList SchemaStatements(Engine engine)
{
    QFile file(engine == Engine::Server        ? QStringLiteral(":/varnok/schema_pg.sql")
               : engine == Engine::Older       ? QStringLiteral(":/varnok/schema_older.sql")
               : engine == Engine::OlderServer ? QStringLiteral(":/varnok/schema_older_pg.sql")
                                               : QStringLiteral(":/varnok/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Open, QStringLiteral("程序缺少数据库结构文件。"));
    return SqlStatements(QString::fromUtf8(file.readAll()));
}

QStringList SqlStatements(const QString &script)
{
    QString text;
    for (const QString &line : script.split(u'\n')) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            text += line + u'\n';
    }
    // A trigger's body holds statements of its own: it ends at the END that
    // follows its last statement's ";" (a CASE inside it ends in END too). A
    // server's function body is quoted between $$ and ends at the second.
    static const QRegularExpression bodyEnd(QStringLiteral(";\\s*END$"), QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString pending;
    for (const QString &piece : text.split(u';')) {
        pending += piece;
        const QString statement = pending.trimmed();
        const bool inBody = statement.count(QLatin1String("$$")) % 2 == 1
            || (statement.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive)
                && statement.contains(QLatin1String("BEGIN"), Qt::CaseInsensitive)
                && !bodyEnd.match(statement).hasMatch());
        if (inBody) {
            pending += u';';
            continue;
        }
        if (!statement.isEmpty())
            statements << statement;
        pending.clear();
    }
    return statements;
}

namespace {

// What a schema statement makes: its kind (captured 1) and name (captured 2).
const QRegularExpression &CreatedObject()
{
    static const QRegularExpression created(QStringLiteral("^CREATE\\s+(TABLE|VIEW|INDEX|TRIGGER|FUNCTION)\\s+(\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    return created;
}

// The CREATE statement of each view of the database, blanks folded.
QMap<QString, QString> ViewDefinitions(Connection &connection)
{
    QSqlQuery query(connection.database());
    ExecOrThrow(query, connection.behavior().objectDefinitions);
    QMap<QString, QString> views;
    while (query.next()) {
        if (query.value(0).toString() == QLatin1String("view"))
            views.insert(query.value(1).toString(), query.value(2).toString().simplified());
    }
    return views;
}

} // namespace

QStringList Upgrade(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw DbError(DbError::Kind::Open, QStringLiteral("无法打开数据库文件 %1：文件不存在。").arg(path));
    const QRegularExpression &created = CreatedObject();
    const QStringList statements = SchemaStatements();
    const std::shared_ptr<Connection> connection = CreatingConnection(path);
    const QStringList tables = connection->tableNames();
    for (const TableDescription &table : Tables::All()) {
        if (!tables.contains(table.name))
            throw DbError(DbError::Kind::Open, QStringLiteral("%1 不是 Varnok 数据库文件。").arg(path));
    }
    QStringList added;
    connection->inTransaction([&] {
        const QStringList present = connection->objectNames();
        const QMap<QString, QString> views = ViewDefinitions(*connection);
        QStringList olderViews;
        for (const QString &older : SchemaStatements(Engine::Older))
            olderViews << older.simplified();
        QSqlQuery query(connection->database());
        for (const QString &statement : statements) {
            const auto match = created.match(statement);
            if (!match.hasMatch())
                continue;
            const QString name = match.captured(2);
            // A view holds no rows: an older version's is made again.
            const bool olderView = views.contains(name) && olderViews.contains(views.value(name));
            if (present.contains(name) && !olderView)
                continue;
            if (olderView)
                ExecOrThrow(query, QStringLiteral("DROP VIEW %1").arg(name));
            ExecOrThrow(query, statement);
            added << name;
        }
        if (added.contains(QLatin1String("score_totals")) || added.contains(QLatin1String("score_rank_counts")))
            RefreshTotals(*connection);
    });
    return added;
}

void RefreshTotals(Connection &connection)
{
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("DELETE FROM score_totals"));
    // A file's counts of each year's averages follow score_totals by its
    // triggers; whatever else they held goes too.
    if (!IsServer(connection))
        ExecOrThrow(query, QStringLiteral("DELETE FROM score_rank_counts"));
    ExecOrThrow(query, QStringLiteral(
        "INSERT INTO score_totals (学号, 班级, 年级, 修读学分, 获得学分, 不及格门数, 加权绩点, 累计平均绩点, 排名值) "
        "SELECT f.学号, st.班级, st.年级, f.修读学分, f.获得学分, f.不及格门数, f.加权绩点, f.累计平均绩点, f.排名值 "
        "FROM score_totals_fresh AS f LEFT JOIN stud AS st ON st.学号 = f.学号"));
}

void Create(const QString &path, const QString &adminName, const QString &adminPassword)
{
    if (QFileInfo::exists(path))
        throw DbError(DbError::Kind::Open, QStringLiteral("数据库文件 %1 已经存在，不会覆盖。").arg(path));
    if (adminName.trimmed().isEmpty() || adminPassword.trimmed().isEmpty())
        throw DbError(DbError::Kind::Statement, QStringLiteral("第一个管理员的用户名和密码不能为空。"));
    const QStringList statements = SchemaStatements(Engine::File);
    const QString hash = Passwords::Hash(adminPassword.trimmed());
    try {
        const std::shared_ptr<Connection> connection = CreatingConnection(path);
        ShareWithFolderGroup(path);   // before the first write makes the log files beside it
        QSqlQuery query(connection->database());
        for (const QString &statement : statements)
            ExecOrThrow(query, statement);
        ExecOrThrow(query, QStringLiteral("INSERT INTO users (用户名, 密码, 角色) VALUES (?, ?, '管理员')"),
                    {adminName.trimmed(), hash});
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

void AddSample(const QString &target)
{
    struct Course { const char *number; const char *name; int credits; };
    static const Course courses[] = {
        {"C001", "高等数学", 5}, {"C002", "大学英语", 4}, {"C003", "C语言程序设计", 3},
        {"C004", "数据结构", 4}, {"C005", "大学物理", 3}, {"C006", "体育", 1},
    };
    static const char *const classes[] = {"计算机2101", "计算机2102", "软件工程2101"};
    static const char *const surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄"};
    // Given names that read as a man's or a woman's, so that a name and its 性别 agree.
    static const char *const menNames[] = {"伟", "磊", "洋", "强", "军"};
    static const char *const womenNames[] = {"芳", "娜", "丽", "静", "婷"};
    static const char *const terms[] = {"2021-2022-1", "2021-2022-2"};

    std::shared_ptr<Connection> connection = Module1::Connect(ToolConnectionString(target));
    const Session &session = connection->session();
    Rights::RequireWrite(session);
    connection->inTransaction([&] {
        QSqlQuery query(connection->database());
        Audit::Writer audit(*connection, session);
        // Each row added is recorded like any other; one already there is left alone.
        const auto add = [&](const QString &table, const QStringList &columns, const QVariantList &values) {
            QStringList marks;
            for (int i = 0; i < values.size(); ++i)
                marks << QStringLiteral("?");
            ExecOrThrow(query, QStringLiteral("INSERT INTO %1 VALUES (%2) ON CONFLICT DO NOTHING").arg(table, marks.join(u',')), values);
            if (query.numRowsAffected() == 1)
                audit.Record(table, {}, {columns, values});
        };
        const QStringList courseColumns = Tables::Find(QStringLiteral("course"))->columnNames();
        const QStringList studentColumns = Tables::Find(QStringLiteral("stud"))->columnNames();
        const QStringList scoreColumns = Tables::Find(QStringLiteral("score"))->columnNames();
        for (const Course &course : courses)
            add(QStringLiteral("course"), courseColumns,
                {QString::fromUtf8(course.number), QString::fromUtf8(course.name), course.credits});
        int serial = 0;
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 8; ++i, ++serial) {
                const QString number = QStringLiteral("2021%1%2").arg(c + 1, 2, 10, QLatin1Char('0')).arg(i + 1, 2, 10, QLatin1Char('0'));
                const bool woman = serial % 2;
                const QString name = QString::fromUtf8(surnames[(serial * 3) % 8])
                    + QString::fromUtf8((woman ? womenNames : menNames)[(serial * 7) % 5]);
                add(QStringLiteral("stud"), studentColumns,
                    {number, name, QString::fromUtf8(woman ? "女" : "男"), QString::fromUtf8(classes[c]),
                     QStringLiteral("2021"), QStringLiteral("138%1").arg(10000000 + serial * 7919)});
                for (int k = 0; k < 6; ++k) {
                    const int score = 52 + (serial * 13 + k * 17) % 48;
                    add(QStringLiteral("score"), scoreColumns,
                        {number, QString::fromUtf8(courses[k].number), score, QString::fromUtf8(terms[k % 2])});
                }
            }
        }
    });
}

bool IsServerConnection(const QString &target)
{
    return target.trimmed().startsWith(QLatin1String("provider="), Qt::CaseInsensitive);
}

QString ToolConnectionString(const QString &target)
{
    if (IsServerConnection(target))
        return target;
    // A file named on a command line is found from the current folder.
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + QFileInfo(target).absoluteFilePath();
}

} // namespace DatabaseFile
