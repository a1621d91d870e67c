// A school's database on a PostgreSQL server: made empty, filled from a
// file, brought up to date, and a password set by the tool. The layout of
// roles and rules is ServerRoles'; this file orders the steps around it.

#include "school/DatabaseFile.h"
#include "school/Module1.h"

#include "school/ServerRoles.h"
#include "school/Session.h"
#include "school/Tables.h"

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Driver.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace DatabaseFile {

namespace {

// A server whose accounts may be its own log-ins: the layout of roles is made there.
bool IsServer(const Connection &connection)
{
    return connection.driver().hasFeature(DriverFeature::ServerAccounts);
}

// The tables the school keeps its rows in, as the server names them.
QStringList OwnTables()
{
    QStringList names;
    for (const TableDescription &table : Tables::All())
        names << table.name.toLower();
    names << QStringLiteral("audit") << QStringLiteral("score_totals");
    return names;
}

// The names the schema gives its tables and views, lower-cased as a server
// keeps unquoted names.
QStringList SchemaNames()
{
    return OwnTables() + ServerRoles::OwnObjectNames(QStringLiteral("VIEW"));
}

// Opens a server database that must not hold any of the program's tables
// yet: nothing on it is ever replaced or dropped.
std::shared_ptr<Connection> OpenEmptyServerDatabase(const QString &connectionString)
{
    std::shared_ptr<Connection> connection = Module1::Connect(connectionString, Connection::Check::None);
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

QStringList Column(Connection &connection, const QString &sql, const QVariantList &binds = {})
{
    return FirstColumn(connection.database(), sql, binds);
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

const QString kPublic = QStringLiteral("'public'::regnamespace");

// What the school's schema holds that the program did not make: functions,
// operators, types, triggers, rules and policies. An upgrade would hand them
// to the school's owner or run them with its rights; it takes none.
QStringList ForeignObjects(Connection &connection)
{
    QStringList foreign;
    const QStringList functions = ServerRoles::OwnObjectNames(QStringLiteral("FUNCTION"));
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT CAST(CAST(p.oid AS pg_catalog.regprocedure) AS text), p.proname FROM pg_catalog.pg_proc AS p "
                                      "WHERE p.pronamespace IN (%1, pg_catalog.to_regnamespace('varnok_logins')) ORDER BY 1").arg(kPublic));
    while (query.next()) {
        if (!functions.contains(query.value(1).toString()))
            foreign << QStringLiteral("函数 %1").arg(query.value(0).toString());
    }
    for (const QString &op : Column(connection, QStringLiteral("SELECT CAST(CAST(o.oid AS pg_catalog.regoperator) AS text) "
                                                               "FROM pg_catalog.pg_operator AS o WHERE o.oprnamespace = %1 ORDER BY 1").arg(kPublic)))
        foreign << QStringLiteral("运算符 %1").arg(op);
    // A table's or view's own row type (and its array) comes with it; any other type was made by hand.
    for (const QString &type : Column(connection, QStringLiteral(
             "SELECT t.typname FROM pg_catalog.pg_type AS t "
             "LEFT JOIN pg_catalog.pg_type AS e ON e.oid = t.typelem AND t.typcategory = 'A' "
             "LEFT JOIN pg_catalog.pg_class AS c ON c.oid = coalesce(nullif(t.typrelid, 0), e.typrelid) "
             "WHERE t.typnamespace = %1 AND (c.oid IS NULL OR c.relkind = 'c') ORDER BY 1").arg(kPublic)))
        foreign << QStringLiteral("类型 %1").arg(type);
    const QStringList triggers = ServerRoles::OwnObjectNames(QStringLiteral("TRIGGER"));
    ExecOrThrow(query, QStringLiteral("SELECT t.tgname, c.relname FROM pg_catalog.pg_trigger AS t JOIN pg_catalog.pg_class AS c ON c.oid = t.tgrelid "
                                      "WHERE NOT t.tgisinternal AND c.relnamespace = %1 ORDER BY 1").arg(kPublic));
    while (query.next()) {
        if (!triggers.contains(query.value(0).toString()))
            foreign << QStringLiteral("触发器 %1（表 %2）").arg(query.value(0).toString(), query.value(1).toString());
    }
    for (const QString &rule : Column(connection, QStringLiteral(
             "SELECT r.rulename || '（表 ' || c.relname || '）' FROM pg_catalog.pg_rewrite AS r JOIN pg_catalog.pg_class AS c ON c.oid = r.ev_class "
             "WHERE c.relnamespace = %1 AND r.rulename <> '_RETURN' ORDER BY 1").arg(kPublic)))
        foreign << QStringLiteral("规则 %1").arg(rule);
    for (const QString &policy : Column(connection, QStringLiteral(
             "SELECT p.polname || '（表 ' || c.relname || '）' FROM pg_catalog.pg_policy AS p JOIN pg_catalog.pg_class AS c ON c.oid = p.polrelid "
             "WHERE c.relnamespace = %1 ORDER BY 1").arg(kPublic)))
        foreign << QStringLiteral("行安全策略 %1").arg(policy);
    // The keeper's own schema, if there is one, is the keeper's.
    const QString keeper = ServerRoles::For(connection).keeper;
    if (!Column(connection, QStringLiteral("SELECT 1 FROM pg_catalog.pg_namespace AS n WHERE n.nspname = 'varnok_logins' "
                                           "AND n.nspowner IS DISTINCT FROM (SELECT r.oid FROM pg_catalog.pg_roles AS r WHERE r.rolname = ?)"),
                {keeper})
             .isEmpty())
        foreign << QStringLiteral("模式 varnok_logins（不属于 %1）").arg(keeper);
    return foreign;
}

// The roles that own the school's objects now (an older layout's shared
// role, the owner of an older layout) are joined first: only a member of an
// object's owner may drop it or hand it on.
void JoinPreviousOwners(Connection &connection)
{
    const QStringList owners = Column(connection, QStringLiteral(
        "SELECT DISTINCT o.rolname FROM ("
        "  SELECT c.relowner AS owner FROM pg_catalog.pg_class AS c WHERE c.relnamespace = %1 "
        "    AND c.relname = ANY (pg_catalog.string_to_array(?, ','))"
        "  UNION SELECT p.proowner FROM pg_catalog.pg_proc AS p WHERE p.pronamespace = %1"
        "  UNION SELECT n.nspowner FROM pg_catalog.pg_namespace AS n WHERE n.nspname = 'public') AS x "
        "JOIN pg_catalog.pg_roles AS o ON o.oid = x.owner "
        "WHERE o.rolname <> 'pg_database_owner' AND NOT pg_catalog.pg_has_role(current_user, o.oid, 'MEMBER')").arg(kPublic),
        {SchemaNames().join(u',')});
    QSqlQuery query(connection.database());
    for (const QString &owner : owners)
        ExecOrThrow(query, QStringLiteral("GRANT %1 TO CURRENT_USER").arg(QuoteName(owner)));
}

// Every view, trigger and function the program made goes, to be made again
// from the program's own text: whatever an older version, or anyone since,
// left in their place is not kept.
void DropOwnObjects(Connection &connection)
{
    QStringList statements;
    QStringList views = ServerRoles::OwnObjectNames(QStringLiteral("VIEW"));
    std::reverse(views.begin(), views.end());   // a view before those it reads
    for (const QString &view : views)
        statements << QStringLiteral("DROP VIEW IF EXISTS public.%1").arg(QuoteName(view));
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT t.tgname, c.relname FROM pg_catalog.pg_trigger AS t JOIN pg_catalog.pg_class AS c ON c.oid = t.tgrelid "
                                      "WHERE NOT t.tgisinternal AND c.relnamespace = %1").arg(kPublic));
    while (query.next())
        statements << QStringLiteral("DROP TRIGGER %1 ON public.%2").arg(QuoteName(query.value(0).toString()), QuoteName(query.value(1).toString()));
    for (const QString &function : Column(connection, QStringLiteral("SELECT CAST(CAST(p.oid AS pg_catalog.regprocedure) AS text) "
                                                                     "FROM pg_catalog.pg_proc AS p WHERE p.pronamespace = %1").arg(kPublic)))
        statements << QStringLiteral("DROP FUNCTION %1").arg(function);
    for (const QString &statement : statements)
        ExecOrThrow(query, statement);
}

// Whether the schema holds the table or index `name`.
bool ServerHolds(Connection &connection, const QString &name)
{
    return !Column(connection, QStringLiteral("SELECT 1 FROM pg_catalog.pg_class AS c WHERE c.relnamespace = %1 AND c.relname = lower(?)").arg(kPublic),
                   {name})
                .isEmpty();
}

void HandTablesToOwner(Connection &connection, const QString &owner)
{
    QSqlQuery query(connection.database());
    for (const QString &table : OwnTables()) {
        if (ServerHolds(connection, table))
            ExecOrThrow(query, QStringLiteral("ALTER TABLE public.%1 OWNER TO %2").arg(QuoteName(table), QuoteName(owner)));
    }
}

// schema_pg.sql on a database whose views, triggers and functions are gone
// (DropOwnObjects): they are all made; a table or index only when missing,
// a new score_totals filled from the scores. Returns the names made.
QStringList MakeSchema(Connection &connection)
{
    static const QRegularExpression created(QStringLiteral("^CREATE\\s+(TABLE|VIEW|INDEX|TRIGGER|FUNCTION)\\s+(\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList made;
    QSqlQuery query(connection.database());
    for (const QString &statement : SchemaStatements(Engine::Server)) {
        const QRegularExpressionMatch match = created.match(statement);
        const QString kind = match.captured(1).toUpper();
        if ((kind == QLatin1String("TABLE") || kind == QLatin1String("INDEX")) && ServerHolds(connection, match.captured(2)))
            continue;
        ExecOrThrow(query, statement);
        if (match.hasMatch() && !made.contains(match.captured(2)))
            made << match.captured(2);
    }
    if (made.contains(QLatin1String("score_totals")))
        RefreshTotals(connection);
    return made;
}

} // namespace

void CreateOnServer(const QString &connectionString, const QString &adminName, const QString &adminPassword)
{
    if (adminName.trimmed().isEmpty() || adminPassword.trimmed().isEmpty())
        throw DbError(DbError::Kind::Statement, QStringLiteral("第一个管理员的用户名和密码不能为空。"));
    std::shared_ptr<Connection> connection = OpenEmptyServerDatabase(connectionString);
    connection->inTransaction([&] {
        ServerRoles::PrepareRoles(*connection, ServerRoles::Setting::NewDatabase);
        ServerRoles::AsOwner(*connection, [&] { RunSchema(*connection); });
        ServerRoles::InstallRules(*connection);
        ServerRoles::CreateAccount(*connection, adminName.trimmed(), adminPassword.trimmed(), AdministratorRole());
    });
}

QString ServerLoginOf(const QString &connectionString, const QString &user)
{
    const ConnectionTarget target = ParseConnectionString(connectionString);
    return ServerRoles::LoginName(Driver::For(target.provider).databaseName(target), user);
}

ServerUpgrade UpgradeServer(const QString &connectionString)
{
    std::shared_ptr<Connection> connection = Module1::Connect(connectionString);
    if (!IsServer(*connection))
        throw DbError(DbError::Kind::Open, QStringLiteral("连接字符串没有指明 PostgreSQL 服务器。"));
    ServerUpgrade done;
    connection->inTransaction([&] {
        const ServerRoles::Names names = ServerRoles::For(*connection);
        const QStringList foreign = ForeignObjects(*connection);
        if (!foreign.isEmpty())
            throw DbError(DbError::Kind::Statement,
                          QStringLiteral("数据库服务器 %1 上的数据库里有不是 Varnok 建的对象：%2。升级不会接管或运行它们，什么也没有改动；"
                                         "请服务器管理员先检查并删除它们。")
                              .arg(connection->where(), foreign.join(QStringLiteral("；"))));
        if (ServerRoles::InPlace(*connection) && ServerRoles::LayoutIsCurrent(*connection))
            throw DbError(DbError::Kind::Statement, QStringLiteral("数据库服务器 %1 上的数据库已经是每人一个服务器账号的布局，结构也是最新的，不需要升级。")
                                                        .arg(connection->where()));
        done.logins = Column(*connection, QStringLiteral("SELECT pg_catalog.to_regclass('varnok_logins.logins')")).value(0).isEmpty();
        JoinPreviousOwners(*connection);
        DropOwnObjects(*connection);
        // The hashes a file kept are no server password: none stays behind.
        QSqlQuery query(connection->database());
        ExecOrThrow(query, QStringLiteral("UPDATE public.users SET 密码 = '' WHERE 密码 <> ''"));
        ServerRoles::PrepareRoles(*connection, ServerRoles::Setting::Upgrade);
        HandTablesToOwner(*connection, names.owner);
        ServerRoles::AsOwner(*connection, [&] { done.made = MakeSchema(*connection); });
        for (const QString &name : ServerRoles::InstallRules(*connection)) {
            if (!done.made.contains(name))
                done.made << name;
        }
        done.withoutPassword = ServerRoles::AddMissingLogins(*connection);
        done.strangers = ServerRoles::RemoveStrangers(*connection);
    });
    return done;
}

void SetServerPassword(const QString &connectionString, const QString &name, const QString &password)
{
    if (password.trimmed().isEmpty())
        throw DbError(DbError::Kind::Statement, QStringLiteral("密码不能为空。"));
    std::shared_ptr<Connection> connection = Module1::Connect(connectionString);
    if (!IsServer(*connection) || !ServerRoles::InPlace(*connection))
        throw DbError(DbError::Kind::Open, QStringLiteral("只有每人一个服务器账号的服务器数据库才能这样设置密码。"));
    connection->inTransaction([&] { ServerRoles::SetPassword(*connection, name, password.trimmed()); });
}

QList<CopiedTable> CopyToServer(const QString &file, const QString &connectionString, QStringList *withoutPassword)
{
    std::shared_ptr<Connection> source = Module1::Connect(ToolConnectionString(file));
    if (IsServer(*source))
        throw DbError(DbError::Kind::Open, QStringLiteral("%1 不是数据库文件。").arg(file));
    std::shared_ptr<Connection> target = OpenEmptyServerDatabase(connectionString);
    const QStringList fileTables = source->tableNames();

    QList<CopiedTable> copied;
    target->inTransaction([&] {
        ServerRoles::PrepareRoles(*target, ServerRoles::Setting::NewDatabase);
        ServerRoles::AsOwner(*target, [&] {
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
            ExecOrThrow(query, QStringLiteral("UPDATE users SET 密码 = ''"));
        });
        // After the rows: the server's own audit records what changes from now on.
        ServerRoles::InstallRules(*target);
        const QStringList made = ServerRoles::AddMissingLogins(*target);
        if (withoutPassword)
            *withoutPassword = made;
    });
    return copied;
}

} // namespace DatabaseFile
