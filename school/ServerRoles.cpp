/*
 * Sets up and uses a school's PostgreSQL roles, whose four names are the current database's name
 * plus a suffix. The script roles_pg.sql is read from the Qt resources, its placeholders are
 * filled in, and it is split into sections at "-- as the ..." headings, each run under SET LOCAL
 * ROLE or RESET ROLE. PrepareRoles creates or confines the four roles and runs the first section
 * only; InstallRules runs the rest. The layout digest is written into the database through
 * {layout} and compared again by LayoutIsCurrent. The account calls pass a driver-made password
 * verifier to the server-side functions.
 */
#include "school/ServerRoles.h"

#include "school/DatabaseFile.h"
#include "school/Session.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/SqlStatement.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include <utility>
#include <vector>

namespace ServerRoles {

namespace {

// The longest name the server keeps whole, in bytes.
constexpr int kNameBytes = 63;
// The longest of the suffixes that name a school's roles.
constexpr int kLongestSuffix = int(sizeof("_logins")) - 1;

// First column of the first row; no row, or a NULL value, gives an empty string.
QString Scalar(Connection &connection, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery query(connection.database());
    ExecOrThrow(query, sql, binds);
    return query.next() ? query.value(0).toString() : QString();
}

QStringList Column(Connection &connection, const QString &sql, const QVariantList &binds = {})
{
    return FirstColumn(connection.database(), sql, binds);
}

// One query object reused; the first failing statement throws and the rest are not run.
void Run(Connection &connection, const QStringList &statements)
{
    QSqlQuery query(connection.database());
    for (const QString &statement : statements)
        ExecOrThrow(query, statement);
}

QString Resource(const QString &name)
{
    // Read from the compiled-in resources under :/varnok/; a missing file is an Open error.
    QFile file(QStringLiteral(":/varnok/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Open, QStringLiteral("程序缺少数据库结构文件。"));
    return QString::fromUtf8(file.readAll());
}

// Which text of the layout a database holds: a digest of the two files it
// is made from.
QString LayoutDigest()
{
    // Hashes the raw files before any placeholder is filled, so every database gets the same
    // digest from the same program; only the first 16 hex digits are kept. A change to either file
    // changes it.
    const QByteArray text = (Resource(QStringLiteral("schema_pg.sql")) + Resource(QStringLiteral("roles_pg.sql"))).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

// Who runs a part of roles_pg.sql.
enum class Part { ServerAdministrator, Keeper, Owner };

struct Section {
    Part who;
    QStringList statements;
};

// roles_pg.sql in its parts, in order, the names filled in. Each part
// begins with a line "-- as the <who>".
std::vector<Section> Sections(Connection &connection)
{
    // Identifiers are quoted with QuoteName and {admin_name}/{staff_name} become string literals;
    // "{admin}" cannot match inside "{admin_name}" because its brace closes first.
    const Names names = For(connection);
    QString text = Resource(QStringLiteral("roles_pg.sql"));
    text.replace(QLatin1String("{owner}"), QuoteName(names.owner))
        .replace(QLatin1String("{keeper}"), QuoteName(names.keeper))
        .replace(QLatin1String("{admin}"), QuoteName(names.admin))
        .replace(QLatin1String("{staff}"), QuoteName(names.staff))
        .replace(QLatin1String("{database}"), QuoteName(Scalar(connection, QStringLiteral("SELECT current_database()"))))
        .replace(QLatin1String("{admin_name}"), SqlStatement::Quote(names.admin))
        .replace(QLatin1String("{staff_name}"), SqlStatement::Quote(names.staff))
        .replace(QLatin1String("{layout}"), SqlStatement::Quote(LayoutDigest()));
    // MultilineOption anchors ^ and $ at each line, so a heading must fill its whole line.
    static const QRegularExpression heading(QStringLiteral("^-- as the (server administrator|keeper|owner)$"),
                                            QRegularExpression::MultilineOption);
    std::vector<Section> sections;
    QRegularExpressionMatchIterator it = heading.globalMatch(text);
    std::vector<std::pair<Part, qsizetype>> starts;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString who = match.captured(1);
        starts.emplace_back(who == QLatin1String("keeper") ? Part::Keeper
                            : who == QLatin1String("owner") ? Part::Owner
                                                            : Part::ServerAdministrator,
                            match.capturedEnd(0));
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A section runs from the end of its heading to the newline before the next heading, and
        // the last to the end of the text; anything before the first heading is dropped. "-- as
        // the owner\nA;\n-- as the keeper\nB;" gives Owner with A, then Keeper with B.
        const qsizetype end = i + 1 < starts.size() ? text.lastIndexOf(QLatin1String("\n-- as the "), starts[i + 1].second) : text.size();
        sections.push_back({starts[i].first, DatabaseFile::SqlStatements(text.mid(starts[i].second, end - starts[i].second))});
    }
    return sections;
}

void RunAs(Connection &connection, const Names &names, const Section &section)
{
    // SET LOCAL holds only inside a transaction, so callers must be in one; if a statement throws,
    // the closing RESET is skipped, but the rollback ends the role switch.
    if (section.who == Part::ServerAdministrator)
        Run(connection, {QStringLiteral("RESET ROLE")});
    else
        Run(connection, {QStringLiteral("SET LOCAL ROLE %1").arg(QuoteName(section.who == Part::Keeper ? names.keeper : names.owner))});
    Run(connection, section.statements);
    Run(connection, {QStringLiteral("RESET ROLE")});
}

// What the cluster holds of a role the school needs.
struct RoleState {
    bool exists = false;
    bool powerful = false;     // logs in, or is more than a plain group
    bool createRole = false;
    QStringList memberOf;      // the groups it is a member of
};

RoleState StateOf(Connection &connection, const QString &name)
{
    QSqlQuery query(connection.database());
    // One row per role: column 0 joins the powers that make a role more than a plain group, and
    // column 2 joins the names of its groups with newlines, split back below.
    ExecOrThrow(query, QStringLiteral("SELECT r.rolcanlogin OR r.rolsuper OR r.rolcreatedb OR r.rolreplication OR r.rolbypassrls, "
                                      "r.rolcreaterole, "
                                      "pg_catalog.array_to_string(ARRAY(SELECT g.rolname FROM pg_catalog.pg_auth_members AS m "
                                      "JOIN pg_catalog.pg_roles AS g ON g.oid = m.roleid WHERE m.member = r.oid), E'\\n') "
                                      "FROM pg_catalog.pg_roles AS r WHERE r.rolname = ?"),
                {name});
    RoleState state;
    // No row means the role does not exist; every other field keeps its default.
    if (!query.next())
        return state;
    state.exists = true;
    state.powerful = query.value(0).toBool();
    state.createRole = query.value(1).toBool();
    state.memberOf = query.value(2).toString().split(u'\n', Qt::SkipEmptyParts);
    return state;
}

// A role of an older layout kept as one of the school's: its powers and
// memberships brought to what the layout gives it.
QStringList Confine(const QString &name, const RoleState &state, bool keeper, const Names &names)
{
    QStringList statements;
    // CREATEROLE is set only for the keeper and removed from the others; every group membership is
    // revoked except the keeper's in admin and staff. An owner role found in staff therefore loses
    // that membership.
    if (keeper != state.createRole)
        statements << QStringLiteral("ALTER ROLE %1 %2").arg(QuoteName(name), keeper ? QStringLiteral("CREATEROLE") : QStringLiteral("NOCREATEROLE"));
    for (const QString &group : state.memberOf) {
        if (!(keeper && (group == names.admin || group == names.staff)))
            statements << QStringLiteral("REVOKE %1 FROM %2").arg(QuoteName(group), QuoteName(name));
    }
    return statements;
}

QRegularExpression CreatedObject()
{
    // Captures the kind and the bare object name; a schema prefix is dropped, and a quoted name
    // does not match.
    return QRegularExpression(QStringLiteral("^CREATE\\s+(?:OR\\s+REPLACE\\s+)?(TABLE|VIEW|INDEX|TRIGGER|FUNCTION)\\s+"
                                             "(?:IF\\s+NOT\\s+EXISTS\\s+)?(?:\\w+\\.)?(\\w+)"),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

Names For(Connection &connection)
{
    const QString database = Scalar(connection, QStringLiteral("SELECT current_database()"));
    // Rejected because a login name is database, '.', user, which would be ambiguous otherwise.
    if (database.contains(u'.'))
        throw DbError(DbError::Kind::Open,
                      QStringLiteral("数据库名 %1 含有“.”：服务器账号名由数据库名、“.”和用户名组成，数据库名中不能有“.”。请换一个数据库名。").arg(database));
    // The longest suffix is seven bytes, so a database name may have at most 56 UTF-8 bytes; one
    // of 57 gives 64 and throws.
    if (database.toUtf8().size() + kLongestSuffix > kNameBytes)
        throw DbError(DbError::Kind::Open, QStringLiteral("数据库名 %1 太长：学校的服务器角色由它加上 _logins 等组成，最长 63 字节。").arg(database));
    return {database + QStringLiteral("_owner"), database + QStringLiteral("_logins"), database + QStringLiteral("_admin"),
            database + QStringLiteral("_staff")};
}

QString LoginName(const QString &database, const QString &user)
{
    // "school1" and "alice" give "school1.alice".
    return database + u'.' + user;
}

void RequireAccountName(const QString &database, const QString &user)
{
    bool control = false;
    for (const QChar c : user)
        control = control || c.category() == QChar::Other_Control;
    // A name of blanks only is empty after trimming; any control character anywhere is refused.
    if (user.trimmed().isEmpty() || control)
        throw DbError(DbError::Kind::Statement, QStringLiteral("用户名不能为空，也不能含有控制字符。"));
    const QString login = LoginName(database, user);
    // The whole login is measured in UTF-8 bytes: a 50-byte database name, the dot and a 13-byte
    // user make 64, which is refused.
    if (login.toUtf8().size() > kNameBytes)
        throw DbError(DbError::Kind::Statement,
                      QStringLiteral("用户名 %1 太长：它在服务器上的账号名 %2 有 %3 字节，最长 63 字节。请用短一些的用户名。")
                          .arg(user, login)
                          .arg(login.toUtf8().size()));
}

bool InPlace(Connection &connection)
{
    // The trigger list comes from the driver's own query for the connection's database.
    return Column(connection, connection.behavior().triggerNames).contains(kAuditInPlaceTrigger);
}

void PrepareRoles(Connection &connection, Setting setting)
{
    const Names names = For(connection);
    QStringList statements, taken;
    // This pass only collects statements, so a role found taken throws before anything is changed.
    for (const QString &name : {names.owner, names.keeper, names.admin, names.staff}) {
        const bool keeper = name == names.keeper;
        const RoleState state = StateOf(connection, name);
        if (!state.exists)
            statements << QStringLiteral("CREATE ROLE %1 NOLOGIN%2").arg(QuoteName(name), keeper ? QStringLiteral(" CREATEROLE") : QString());
        else if (setting == Setting::NewDatabase || state.powerful)
            taken << name;
        else
            statements << Confine(name, state, keeper, names);
    }
    if (!taken.isEmpty())
        throw DbError(DbError::Kind::Statement,
                      QStringLiteral("服务器上已经有名为 %1 的角色，它不能做这个学校的角色。什么也没有改动；请换一个数据库名，或请服务器管理员处理这些角色。")
                          .arg(taken.join(QStringLiteral("、"))));
    Run(connection, statements);
    // The server administrator acts as either of them while the layout is made.
    for (const QString &role : {names.owner, names.keeper}) {
        // The current user joins owner and keeper if it is not already a member, so the SET LOCAL
        // ROLE of later sections is allowed.
        if (Column(connection, QStringLiteral("SELECT pg_catalog.pg_has_role(current_user, ?, 'MEMBER')"), {role}).value(0) != QLatin1String("true"))
            Run(connection, {QStringLiteral("GRANT %1 TO CURRENT_USER").arg(QuoteName(role))});
    }
    // Only the first section runs here; InstallRules runs the others.
    RunAs(connection, names, Sections(connection).front());
}

void AsOwner(Connection &connection, const std::function<void()> &change)
{
    // Same transaction rule as RunAs: the switch lasts until RESET or the end of the transaction,
    // and a throwing `change` skips the RESET.
    Run(connection, {QStringLiteral("SET LOCAL ROLE %1").arg(QuoteName(For(connection).owner))});
    change();
    Run(connection, {QStringLiteral("RESET ROLE")});
}

QStringList InstallRules(Connection &connection)
{
    const Names names = For(connection);
    const std::vector<Section> sections = Sections(connection);
    const QRegularExpression created = CreatedObject();
    QStringList made;
    // Starts at 1 because PrepareRoles has run section 0.
    for (std::size_t i = 1; i < sections.size(); ++i) {
        RunAs(connection, names, sections[i]);
        for (const QString &statement : sections[i].statements) {
            const QRegularExpressionMatch match = created.match(statement);
            // Tables are left out; each other object's name is listed once, in the order first
            // created.
            if (match.hasMatch() && match.captured(1).compare(QLatin1String("TABLE"), Qt::CaseInsensitive) != 0
                && !made.contains(match.captured(2)))
                made << match.captured(2);
        }
    }
    return made;
}

bool LayoutIsCurrent(Connection &connection)
{
    // Joins the source of every public function named varnok_layout; with none the text is empty
    // and the check is false.
    return Scalar(connection, QStringLiteral("SELECT pg_catalog.string_agg(p.prosrc, '') FROM pg_catalog.pg_proc AS p "
                                             "WHERE p.proname = 'varnok_layout' AND p.pronamespace = 'public'::regnamespace"))
        .contains(LayoutDigest());
}

QStringList OwnObjectNames(const QString &kind)
{
    QStringList names;
    if (kind.compare(QLatin1String("FUNCTION"), Qt::CaseInsensitive) == 0)
        names << QStringLiteral("varnok_is_plain_login") << QStringLiteral("varnok_is_account");   // made by earlier versions
    const QRegularExpression created = CreatedObject();
    for (const char *file : {"schema_pg.sql", "schema_older_pg.sql", "roles_pg.sql"}) {
        for (const QString &statement : DatabaseFile::SqlStatements(Resource(QString::fromLatin1(file)))) {
            const QRegularExpressionMatch match = created.match(statement);
            // Names are lowercased and listed once across the three files, so the result can be
            // compared with the server's folded names.
            if (match.hasMatch() && match.captured(1).compare(kind, Qt::CaseInsensitive) == 0 && !names.contains(match.captured(2).toLower()))
                names << match.captured(2).toLower();
        }
    }
    return names;
}

QStringList AddMissingLogins(Connection &connection)
{
    const Names names = For(connection);
    // The server function runs as the keeper role; its first column is returned as is.
    Run(connection, {QStringLiteral("SET LOCAL ROLE %1").arg(QuoteName(names.keeper))});
    const QStringList made = Column(connection, QStringLiteral("SELECT * FROM public.varnok_add_missing_logins()"));
    Run(connection, {QStringLiteral("RESET ROLE")});
    return made;
}

QStringList RemoveStrangers(Connection &connection)
{
    const Names names = For(connection);
    QSqlQuery query(connection.database());
    // Members of the admin or staff group, other than the keeper, that have no entry in
    // varnok_logins.logins, ordered by member then group.
    ExecOrThrow(query, QStringLiteral("SELECT g.rolname, r.rolname FROM pg_catalog.pg_auth_members AS m "
                                      "JOIN pg_catalog.pg_roles AS g ON g.oid = m.roleid "
                                      "JOIN pg_catalog.pg_roles AS r ON r.oid = m.member "
                                      "WHERE g.rolname IN (?, ?) AND r.rolname <> ? "
                                      "AND NOT EXISTS (SELECT 1 FROM varnok_logins.logins AS l WHERE l.login = r.oid) "
                                      "ORDER BY 2, 1"),
                {names.admin, names.staff, names.keeper});
    QStringList statements, strangers;
    while (query.next()) {
        statements << QStringLiteral("REVOKE %1 FROM %2").arg(QuoteName(query.value(0).toString()), QuoteName(query.value(1).toString()));
        // A role in both groups gets two REVOKEs but is listed once.
        if (!strangers.contains(query.value(1).toString()))
            strangers << query.value(1).toString();
    }
    // All revokes run after the whole result is read, and stop at the first that fails.
    Run(connection, statements);
    return strangers;
}

namespace {

QString Database(Connection &connection)
{
    return Scalar(connection, QStringLiteral("SELECT current_database()"));
}

QString Verifier(Connection &connection, const QString &database, const QString &user, const QString &password)
{
    // The driver turns the password into a verifier for the full login name; only that verifier is
    // passed to the server functions.
    return connection.driver().passwordVerifier(connection, LoginName(database, user), password);
}

} // namespace

void CreateAccount(Connection &connection, const QString &name, const QString &password, const QString &role)
{
    const QString database = Database(connection);
    // Checked again against the database this connection is really on, whatever the caller checked
    // before.
    RequireAccountName(database, name);
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT public.varnok_add_user(?, ?, ?)"), {name, Verifier(connection, database, name, password), role});
}

void SetPassword(Connection &connection, const QString &name, const QString &password)
{
    QSqlQuery query(connection.database());
    ExecOrThrow(query, QStringLiteral("SELECT public.varnok_set_password(?, ?)"),
                {name, Verifier(connection, Database(connection), name, password)});
}

void SetOwnPassword(Connection &connection, const QString &password)
{
    QSqlQuery query(connection.database());
    // The verifier is made for the connection target's user name as it stands, not through
    // LoginName.
    const QString verifier = connection.driver().passwordVerifier(connection, connection.target().user, password);
    ExecOrThrow(query, QStringLiteral("SELECT public.varnok_set_own_password(?)"), {verifier});
}

} // namespace ServerRoles
