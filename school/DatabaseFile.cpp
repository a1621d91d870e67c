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

bool IsServer(const Connection &connection)
{
    return connection.target().provider == ConnectionTarget::Provider::PostgreSQL;
}

// A connection that may create its file, for the tool only.
std::shared_ptr<Connection> CreatingConnection(const QString &path)
{
    return Connection::Open(ToolConnectionString(path), Connection::Check::Create);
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

// Whether the statement CreatedObject() matched makes an object of `kind`.
bool Creates(const QRegularExpressionMatch &match, QLatin1String kind)
{
    return match.hasMatch() && match.captured(1).compare(kind, Qt::CaseInsensitive) == 0;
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
    static const char *const givenNames[] = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "婷", "强", "军"};
    static const char *const terms[] = {"2021-2022-1", "2021-2022-2"};

    const Session session = Module1::CurrentSession();
    Rights::RequireWrite(session);
    std::shared_ptr<Connection> connection = Connection::Open(ToolConnectionString(target));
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
                const QString name = QString::fromUtf8(surnames[(serial * 3) % 8]) + QString::fromUtf8(givenNames[(serial * 7) % 10]);
                add(QStringLiteral("stud"), studentColumns,
                    {number, name, QString::fromUtf8(serial % 2 ? "女" : "男"), QString::fromUtf8(classes[c]),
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

namespace {

// The names the schema gives its tables and views, lower-cased as a server
// keeps unquoted names.
QStringList SchemaNames()
{
    QStringList names;
    for (const TableDescription &table : Tables::All())
        names << table.name;
    names << QStringLiteral("q_score") << QStringLiteral("q_score_avg_jd") << QStringLiteral("q_score_total_jd")
          << QStringLiteral("score_totals") << QStringLiteral("score_totals_fresh");
    return names;
}

// Opens a server database that must not hold any of the program's tables
// yet: nothing on it is ever replaced or dropped.
std::shared_ptr<Connection> OpenEmptyServerDatabase(const QString &connectionString)
{
    std::shared_ptr<Connection> connection = Connection::Open(connectionString, Connection::Check::None);
    if (!IsServer(*connection))
        throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串没有指明 PostgreSQL 服务器。"));
    const QStringList wanted = SchemaNames();
    QStringList present;
    for (const QString &name : connection->objectNames()) {
        if (wanted.contains(name.toLower()))
            present << name;
    }
    if (!present.isEmpty())
        throw DbError(DbError::Kind::Open, QStringLiteral("数据库服务器 %1 上的数据库已经有 %2，不会改动它。请指定一个空数据库。")
                                               .arg(connection->where(), present.join(QStringLiteral("、"))));
    return connection;
}

void RunSchema(Connection &connection)
{
    QSqlQuery query(connection.database());
    for (const QString &statement : SchemaStatements(Engine::Server))
        ExecOrThrow(query, statement);
}

// The columns of `table` in their order.
QStringList Columns(Connection &connection, const QString &table)
{
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(QuoteName(table)));
    QStringList columns;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    return columns;
}

// Every row of `table` from the file into the server, by column name, in
// the server driver's fastest way (COPY).
void CopyTable(Connection &file, Connection &server, const QString &table, const QStringList &columns)
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted << QuoteName(column);
    QSqlQuery rows(file.database());
    rows.setForwardOnly(true);
    ExecOrThrow(rows, QStringLiteral("SELECT %1 FROM %2").arg(quoted.join(QLatin1String(", ")), QuoteName(table)));
    server.driver().loadRows(server, table, columns, rows);
}

qint64 RowCount(QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    ExecOrThrow(query, QStringLiteral("SELECT count(*) FROM %1").arg(QuoteName(table)));
    return query.next() ? query.value(0).toLongLong() : -1;
}

} // namespace

void CreateOnServer(const QString &connectionString, const QString &adminName, const QString &adminPassword)
{
    if (adminName.trimmed().isEmpty() || adminPassword.trimmed().isEmpty())
        throw DbError(DbError::Kind::Statement, QStringLiteral("第一个管理员的用户名和密码不能为空。"));
    std::shared_ptr<Connection> connection = OpenEmptyServerDatabase(connectionString);
    connection->inTransaction([&] {
        RunSchema(*connection);
        ServerRoles::Install(*connection);
        ServerRoles::CreateAccount(*connection, adminName.trimmed(), adminPassword.trimmed(), Session::AdministratorRole());
    });
}

namespace {

// Whether the server holds the object of that kind and name (as the server
// keeps an unquoted name: lower case).
bool ServerHolds(Connection &connection, const QString &kind, const QString &name)
{
    const QString kindUpper = kind.toUpper();
    const QString sql = kindUpper == QLatin1String("FUNCTION")
        ? QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_proc WHERE proname = lower(?) "
                         "AND pronamespace = pg_catalog.to_regnamespace(current_schema()))")
        : kindUpper == QLatin1String("TRIGGER")
        ? QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger AS t JOIN pg_catalog.pg_class AS c ON c.oid = t.tgrelid "
                         "WHERE t.tgname = lower(?) AND c.relnamespace = pg_catalog.to_regnamespace(current_schema()))")
        : QStringLiteral("SELECT pg_catalog.to_regclass(?) IS NOT NULL");
    QSqlQuery query(connection.database());
    ExecOrThrow(query, sql, {name});
    return query.next() && query.value(0).toBool();
}

// The views an older version made on this server: the server's own text of
// each equals that of an older definition (schema_older_pg.sql), made for a
// moment as a temporary view. A definition whose tables are not there yet
// is no match.
QStringList OlderServerViews(Connection &connection)
{
    QStringList older;
    QSqlQuery query(connection.database());
    for (const QString &statement : SchemaStatements(Engine::OlderServer)) {
        const auto match = CreatedObject().match(statement);
        if (!Creates(match, QLatin1String("VIEW")) || older.contains(match.captured(2)))
            continue;
        QString temporary = statement;
        temporary.replace(match.capturedStart(0), match.capturedLength(0), QStringLiteral("CREATE TEMPORARY VIEW varnok_older_view"));
        ExecOrThrow(query, QStringLiteral("SAVEPOINT varnok_older_view"));
        bool same = false;
        if (query.exec(temporary)) {
            ExecOrThrow(query, QStringLiteral("SELECT pg_catalog.pg_get_viewdef(pg_catalog.to_regclass(?)) "
                                              "= pg_catalog.pg_get_viewdef('pg_temp.varnok_older_view'::regclass)"),
                        {match.captured(2)});
            same = query.next() && query.value(0).toBool();
        }
        ExecOrThrow(query, QStringLiteral("ROLLBACK TO SAVEPOINT varnok_older_view"));
        if (same)
            older << match.captured(2);
    }
    return older;
}

QStringList MakeMissingServerObjects(Connection &connection, const QStringList &olderViews)
{
    QStringList made;
    QSqlQuery query(connection.database());
    for (const QString &statement : SchemaStatements(Engine::Server)) {
        const auto match = CreatedObject().match(statement);
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(2);
        const bool olderView = olderViews.contains(name);
        if (!olderView && ServerHolds(connection, match.captured(1), name))
            continue;
        if (olderView)
            ExecOrThrow(query, QStringLiteral("DROP VIEW %1").arg(name));
        ExecOrThrow(query, statement);
        made << name;
    }
    made << RemakeOlderServerFunctions(connection, SchemaStatements(Engine::Server));
    if (made.contains(QLatin1String("score_totals")))
        RefreshTotals(connection);
    return made;
}

// The body of a function's statement: the text between its two $$.
QString FunctionBody(const QString &statement)
{
    const qsizetype start = statement.indexOf(QLatin1String("$$"));
    const qsizetype end = statement.lastIndexOf(QLatin1String("$$"));
    return start >= 0 && end > start ? statement.mid(start + 2, end - start - 2) : QString();
}

} // namespace

QStringList RemakeOlderServerFunctions(Connection &connection, const QStringList &current)
{
    QStringList remade;
    QSqlQuery query(connection.database());
    for (const QString &older : SchemaStatements(Engine::OlderServer)) {
        const auto was = CreatedObject().match(older);
        if (!Creates(was, QLatin1String("FUNCTION")))
            continue;
        const QString name = was.captured(2);
        for (const QString &statement : current) {
            const auto now = CreatedObject().match(statement);
            if (!Creates(now, QLatin1String("FUNCTION")) || now.captured(2) != name || remade.contains(name))
                continue;
            ExecOrThrow(query, QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_proc WHERE proname = lower(?) "
                                              "AND pronamespace = pg_catalog.to_regnamespace(current_schema()) AND prosrc = ?)"),
                        {name, FunctionBody(older)});
            if (!query.next() || !query.value(0).toBool())
                continue;
            ExecOrThrow(query, QStringLiteral("CREATE OR REPLACE ") + statement.mid(now.capturedStart(1)));
            remade << name;
        }
    }
    return remade;
}

QStringList UpgradeServerSchema(Connection &connection)
{
    return MakeMissingServerObjects(connection, OlderServerViews(connection));
}

ServerUpgrade UpgradeServer(const QString &connectionString)
{
    std::shared_ptr<Connection> connection = Connection::Open(connectionString);
    if (!IsServer(*connection))
        throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串没有指明 PostgreSQL 服务器。"));
    ServerUpgrade done;
    connection->inTransaction([&] {
        // Compared as the tool's own login: the owner may not make temporary views.
        const QStringList olderViews = OlderServerViews(*connection);
        if (ServerRoles::InPlace(*connection)) {
            ServerRoles::AsOwner(*connection, [&] {
                done.made = MakeMissingServerObjects(*connection, olderViews) + ServerRoles::RemakeOlderFunctions(*connection);
            });
            if (done.made.isEmpty())
                throw DbError(DbError::Kind::Statement, QStringLiteral("数据库服务器 %1 上的数据库已经是每人一个服务器账号的布局，结构也是最新的，不需要升级。")
                                                            .arg(connection->where()));
            return;
        }
        done.made = MakeMissingServerObjects(*connection, olderViews);
        // The hashes a file kept are no server password: none stays behind.
        QSqlQuery query(connection->database());
        ExecOrThrow(query, QStringLiteral("UPDATE users SET 密码 = ''"));
        ServerRoles::Install(*connection);
        done.withoutPassword = ServerRoles::AddMissingLogins(*connection);
        done.logins = true;
    });
    return done;
}

void SetServerPassword(const QString &connectionString, const QString &name, const QString &password)
{
    if (password.trimmed().isEmpty())
        throw DbError(DbError::Kind::Statement, QStringLiteral("密码不能为空。"));
    std::shared_ptr<Connection> connection = Connection::Open(connectionString);
    if (!IsServer(*connection) || !ServerRoles::InPlace(*connection))
        throw DbError(DbError::Kind::Open, QStringLiteral("只有每人一个服务器账号的服务器数据库才能这样设置密码。"));
    connection->inTransaction([&] { ServerRoles::SetPassword(*connection, name, password.trimmed()); });
}

QList<CopiedTable> CopyToServer(const QString &file, const QString &connectionString, QStringList *withoutPassword)
{
    std::shared_ptr<Connection> source = Connection::Open(ToolConnectionString(file));
    if (IsServer(*source))
        throw DbError(DbError::Kind::Open, QStringLiteral("%1 不是数据库文件。").arg(file));
    std::shared_ptr<Connection> target = OpenEmptyServerDatabase(connectionString);
    const QStringList fileTables = source->tableNames();

    QList<CopiedTable> copied;
    target->inTransaction([&] {
        RunSchema(*target);
        for (const QString &table : target->tableNames()) {
            // The server's triggers sum the copied scores into score_totals.
            if (!fileTables.contains(table) || table == QLatin1String("score_totals"))
                continue;
            CopyTable(*source, *target, table, Columns(*target, table));
            const CopiedTable counts{table, RowCount(source->database(), table), RowCount(target->database(), table)};
            if (counts.fileRows != counts.serverRows)
                throw DbError(DbError::Kind::Statement, QStringLiteral("表 %1 复制后行数不符（文件 %2 行，服务器 %3 行），什么也没有保存。")
                                                            .arg(table).arg(counts.fileRows).arg(counts.serverRows));
            copied << counts;
        }
        // A freshly filled server has no statistics until its autovacuum gets
        // round to it: until then the listings' views are planned as if empty
        // and sort a whole school before their first row.
        QSqlQuery query(target->database());
        for (const QString &table : target->tableNames()) {
            if (fileTables.contains(table))   // the school's own, not the server's catalogue
                ExecOrThrow(query, QStringLiteral("ANALYZE %1").arg(QuoteName(table)));
        }
        // After the rows: the server's own audit records what changes from now on.
        ExecOrThrow(query, QStringLiteral("UPDATE users SET 密码 = ''"));
        ServerRoles::Install(*target);
        const QStringList made = ServerRoles::AddMissingLogins(*target);
        if (withoutPassword)
            *withoutPassword = made;
    });
    return copied;
}

} // namespace DatabaseFile
