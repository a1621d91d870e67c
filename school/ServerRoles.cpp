#include "school/ServerRoles.h"

#include "school/DatabaseFile.h"
#include "school/Session.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/SqlStatement.h"
#include "db/Driver.h"

#include <QFile>
#include <QSqlQuery>

namespace ServerRoles {

namespace {

// The longest name the server keeps whole, in bytes.
constexpr int kNameBytes = 63;

QString Scalar(Connection &connection, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery query(connection.database());
    ExecOrThrow(query, sql, binds);
    return query.next() ? query.value(0).toString() : QString();
}

QStringList Column(Connection &connection, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery query(connection.database());
    ExecOrThrow(query, sql, binds);
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}

void Run(Connection &connection, const QStringList &statements)
{
    QSqlQuery query(connection.database());
    for (const QString &statement : statements)
        ExecOrThrow(query, statement);
}

// roles_pg.sql in its two parts, the names filled in.
QStringList Statements(Connection &connection, bool ownerPart)
{
    QFile file(QStringLiteral(":/varnok/roles_pg.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Open, QStringLiteral("程序缺少数据库结构文件。"));
    QString text = QString::fromUtf8(file.readAll());
    const QString marker = QStringLiteral("-- as the owner\n");
    const qsizetype split = text.indexOf(marker);
    text = ownerPart ? text.mid(split + marker.size()) : text.left(split);
    const Names names = For(connection);
    const QString database = Scalar(connection, QStringLiteral("SELECT current_database()"));
    text.replace(QLatin1String("{owner}"), QuoteName(names.owner))
        .replace(QLatin1String("{admin}"), QuoteName(names.admin))
        .replace(QLatin1String("{staff}"), QuoteName(names.staff))
        .replace(QLatin1String("{database}"), QuoteName(database))
        .replace(QLatin1String("{admin_name}"), SqlStatement::Quote(names.admin))
        .replace(QLatin1String("{staff_name}"), SqlStatement::Quote(names.staff));
    return DatabaseFile::SqlStatements(text);
}

// Every table, view and function of the schema becomes the owner's. Their
// owner so far (the shared role of an older layout) is joined first, as
// only a member of an object's owner may hand it on.
void HandOver(Connection &connection, const QString &owner)
{
    const QString inSchema = QStringLiteral("pg_catalog.to_regnamespace(current_schema())");
    QStringList statements;
    for (const QString &previous : Column(connection,
             QStringLiteral("SELECT DISTINCT pg_catalog.pg_get_userbyid(relowner) FROM pg_catalog.pg_class "
                            "WHERE relnamespace = %1 AND relowner <> CAST(current_user AS regrole) "
                            "AND NOT pg_catalog.pg_has_role(current_user, relowner, 'MEMBER')").arg(inSchema)))
        statements << QStringLiteral("GRANT %1 TO CURRENT_USER").arg(QuoteName(previous));
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT relname, relkind FROM pg_catalog.pg_class "
                                      "WHERE relnamespace = %1 AND relkind IN ('r', 'p', 'v', 'm')").arg(inSchema));
    while (query.next()) {
        const QString kind = query.value(1).toString() == QLatin1String("v") ? QStringLiteral("VIEW")
            : query.value(1).toString() == QLatin1String("m")               ? QStringLiteral("MATERIALIZED VIEW")
                                                                            : QStringLiteral("TABLE");
        statements << QStringLiteral("ALTER %1 %2 OWNER TO %3").arg(kind, QuoteName(query.value(0).toString()), QuoteName(owner));
    }
    for (const QString &function : Column(connection,
             QStringLiteral("SELECT CAST(CAST(oid AS regprocedure) AS text) FROM pg_catalog.pg_proc WHERE pronamespace = %1").arg(inSchema)))
        statements << QStringLiteral("ALTER FUNCTION %1 OWNER TO %2").arg(function, QuoteName(owner));
    Run(connection, statements);
}

void GrantGroup(Connection &connection, const QString &name, const QString &role)
{
    const Names names = For(connection);
    Run(connection, {QStringLiteral("GRANT %1 TO %2")
                         .arg(QuoteName(role == Session::AdministratorRole() ? names.admin : names.staff), QuoteName(name))});
}

} // namespace

Names For(Connection &connection)
{
    const QString database = Scalar(connection, QStringLiteral("SELECT current_database()"));
    if (database.toUtf8().size() + int(sizeof("_owner")) - 1 > kNameBytes)
        throw DbError(DbError::Kind::Open, QStringLiteral("数据库名 %1 太长：服务器账号的名字要由它加上 _owner 等组成，最长 63 字节。").arg(database));
    return {database + QStringLiteral("_owner"), database + QStringLiteral("_admin"), database + QStringLiteral("_staff")};
}

bool InPlace(Connection &connection)
{
    return Column(connection, connection.behavior().triggerNames).contains(QStringLiteral("stud_audit_added"));
}

void Install(Connection &connection)
{
    const Names names = For(connection);
    Run(connection, Statements(connection, false));
    HandOver(connection, names.owner);
    Run(connection, {QStringLiteral("SET LOCAL ROLE %1").arg(QuoteName(names.owner))});
    Run(connection, Statements(connection, true));
    Run(connection, {QStringLiteral("RESET ROLE")});
}

void AsOwner(Connection &connection, const std::function<void()> &change)
{
    Run(connection, {QStringLiteral("SET LOCAL ROLE %1").arg(QuoteName(For(connection).owner))});
    change();
    QStringList rights;
    for (const QString &statement : Statements(connection, true)) {
        if (statement.startsWith(QLatin1String("GRANT ")) || statement.startsWith(QLatin1String("REVOKE ")))
            rights << statement;
    }
    Run(connection, rights);
    Run(connection, {QStringLiteral("RESET ROLE")});
}

QStringList RemakeOlderFunctions(Connection &connection)
{
    return DatabaseFile::RemakeOlderServerFunctions(connection, Statements(connection, true));
}

QStringList AddMissingLogins(Connection &connection)
{
    QSqlQuery users(connection.database());
    ExecOrThrow(users, QStringLiteral("SELECT 用户名, 角色, "
                                      "EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 用户名), "
                                      "varnok_is_plain_login(用户名) FROM users ORDER BY 用户名"));
    QStringList made, taken;
    while (users.next()) {
        const QString name = users.value(0).toString();
        const QString role = users.value(1).toString();
        if (users.value(2).toBool() && !users.value(3).toBool()) {
            taken << name;
            continue;
        }
        if (!users.value(2).toBool()) {
            Run(connection, {QStringLiteral("CREATE ROLE %1 LOGIN").arg(QuoteName(name))});
            made << name;
        }
        GrantGroup(connection, name, role);
    }
    if (!taken.isEmpty())
        throw DbError(DbError::Kind::Statement,
                      QStringLiteral("服务器上已经有同名的账号，且不是普通登录账号：%1。请先改掉这些用户名，什么也没有改动。")
                          .arg(taken.join(QStringLiteral("、"))));
    return made;
}

void CreateAccount(Connection &connection, const QString &name, const QString &password, const QString &role)
{
    const QString verifier = connection.driver().passwordVerifier(connection, name, password);
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT varnok_add_user(?, ?, ?)"), {name, verifier, role});
}

void SetPassword(Connection &connection, const QString &name, const QString &password)
{
    const QString verifier = connection.driver().passwordVerifier(connection, name, password);
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT varnok_set_password(?, ?)"), {name, verifier});
}

void SetOwnPassword(Connection &connection, const QString &password)
{
    const QString verifier = connection.driver().passwordVerifier(connection, connection.target().user, password);
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT varnok_set_own_password(?)"), {verifier});
}

} // namespace ServerRoles
