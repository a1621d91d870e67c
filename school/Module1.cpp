/*
 * Keeps the one session the windows work in and runs their SQL against the program's database. The
 * session lives in a function-local static; StartSession replaces it whole and reattaches the
 * school rules, while SetCurrentUser and SetCurrentUserRole edit it in place. The varnok.ini
 * connection setting is read lazily and kept until ReloadSettings clears the flag, and
 * MakeConnectionString falls back to the Jet file in the program folder when it is empty. RunSql
 * opens a fresh connection, then either hands a query to Recordset::Open or routes an action
 * statement through ActionTarget, the rights check, a transaction and the audit wrapper. Failures
 * after the connection opened end up in LastError; failures to open propagate.
 */
#include "school/Module1.h"

#include "school/Audit.h"
#include "school/Installation.h"
#include "school/Rights.h"
#include "school/SchoolRules.h"
#include "school/Settings.h"

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace Module1 {

SqlStatement SqlText;

namespace {
// Cleared at the start of every RunSql and set only from a DbError caught there, so it describes
// the latest call alone; an open failure leaves it empty.
QString g_lastError;

Session &Current()
{
    // Built on first use; even the session before any log-in carries the school's rules, as every
    // session StartSession installs does.
    static Session session = [] {
        Session none;
        none.rules = SchoolRules();
        return none;
    }();
    return session;
}

// varnok.ini's [database] connection=, read once.
struct SharedDatabase {
    bool read = false;
    QString connection;
};

SharedDatabase &Shared()
{
    static SharedDatabase shared;
    // ReloadSettings only clears `read`, so the file is read again here, from whatever
    // DefaultIniPath gives at that moment.
    if (!shared.read) {
        shared.connection = ReadDatabaseConnection(DefaultIniPath());
        shared.read = true;
    }
    return shared;
}

// Compared whole against the upper-cased first word, so "INSERTS" or "INS" is not an action.
const QStringList kActionWords = {QStringLiteral("INSERT"), QStringLiteral("DELETE"), QStringLiteral("UPDATE")};

// A name as SQL writes it: bare, "quoted" (quotes doubled inside), [bracketed]
// or `backquoted`; returns the name itself.
QString Unquoted(const QString &name)
{
    // Only called on captures of ActionTarget's name pattern, which are at least one character and
    // carry both delimiters when quoted, so at(0) is valid and mid(1, size-2) strips exactly the
    // pair; "\"a\"\"b\"" gives a"b.
    const QChar first = name.at(0);
    if (first == u'"')
        return name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    if (first == u'[' || first == u'`')
        return name.mid(1, name.size() - 2);
    return name;
}

// The table an action statement writes, and how.
std::pair<QString, Rights::Write> ActionTarget(const QString &sql)
{
    static const QString name = QStringLiteral("(\"(?:[^\"]|\"\")+\"|\\[[^\\]]+\\]|`[^`]+`|\\w+)");
    // Group 1 is the verb, group 2 the first name, group 3 the name after a dot, if there is one;
    // the lookahead keeps a name from ending inside a longer word.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(insert(?:\\s+or\\s+\\w+)?\\s+into|update(?:\\s+or\\s+\\w+)?|delete\\s+from)\\s+")
            + name + QStringLiteral("(?:\\s*\\.\\s*") + name + QStringLiteral(")?(?=[\\s(]|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const auto match = re.match(sql);
    if (!match.hasMatch())
        throw DbError(DbError::Kind::Statement, QStringLiteral("无法确定该语句修改哪个表。"));
    // A schema-qualified name is taken only in the schema the program's
    // tables live in; anything else is refused rather than left unchecked.
    const bool qualified = !match.captured(3).isEmpty();
    // With a dot, group 2 is the schema; "UPDATE public.students SET ..." gives schema public and
    // table students.
    if (qualified) {
        const QString schema = Unquoted(match.captured(2));
        if (schema.compare(QLatin1String("main"), Qt::CaseInsensitive) != 0
            && schema.compare(QLatin1String("public"), Qt::CaseInsensitive) != 0)
            throw DbError(DbError::Kind::Statement, QStringLiteral("无法确定该语句修改哪个表。"));
    }
    const QString table = Unquoted(match.captured(qualified ? 3 : 2));
    // The verb's first letter decides: "insert or replace into" gives i and thus Add, "update"
    // gives Change, "delete from" gives Delete.
    const QChar verb = match.captured(1).at(0).toLower();
    const Rights::Write kind = verb == u'i' ? Rights::Write::Add : verb == u'u' ? Rights::Write::Change : Rights::Write::Delete;
    return {table, kind};
}

void RunAction(Connection &connection, const SqlStatement &statement)
{
    // A statement whose table cannot be found throws DbError here, before any rights check or
    // write; RunSql turns that into LastError.
    const auto [table, kind] = ActionTarget(statement.preparedSql());
    const Session &session = connection.session();
    // The check uses the connection's own session, not Current(), so a connection opened for
    // another session is judged by that one.
    Rights::RequireWrite(session, table, kind);
    QVariantList binds;
    for (const QString &value : statement.boundValues())
        binds << value;
    // The audit wrapper runs inside the transaction, so the row written and its record commit or
    // roll back together.
    connection.inTransaction([&] {
        Audit::RunAction(connection, session, table, [&] {
            QSqlQuery query(connection.database());
            ExecOrThrow(query, statement.preparedSql(), binds);
        });
    });
}

// The program's database, or why it cannot be opened; installed, a missing
// file's message names the command that makes it.
std::shared_ptr<Connection> OpenProgramDatabase()
{
    const QString connectionString = MakeConnectionString();
    try {
        return Connect(connectionString);
    } catch (const DbError &error) {
        QString file;
        try {
            // If the connection string cannot even be parsed, `file` stays empty and the original
            // open error is what is passed on.
            file = ParseConnectionString(connectionString).dataSource;
        } catch (const DbError &) {
            // The connection string itself is wrong: the first message says so.
        }
        throw Installation::WithCreateAdvice(error, file);
    }
}
} // namespace

const Session &CurrentSession()
{
    return Current();
}

void StartSession(Session session)
{
    // Any rules the caller put in `session` are replaced by a fresh set of the school's.
    session.rules = SchoolRules();
    Current() = std::move(session);
}

QString CurrentUserName()
{
    return Current().userName;
}

QString CurrentUserRole()
{
    return Current().role;
}

// Only the name and role change; logIn and target stay, so a server pair taken by the log-in
// survives.
void SetCurrentUser(const QString &userName, const QString &role)
{
    Current().userName = userName;
    Current().role = role;
}

void SetCurrentUserRole(const QString &role)
{
    Current().role = role;
}

Session SessionOn(const QString &connectionString)
{
    // ParseConnectionString throws DbError for a malformed string, before any connection is tried.
    return Current().on(ParseConnectionString(connectionString));
}

std::shared_ptr<Connection> Connect(const QString &connectionString, Connection::Check check)
{
    return Connection::Open(SessionOn(connectionString), check);
}

void SetProgramFolder(const QString &path)
{
    SetFileBaseFolder(path);
    ReloadSettings();
}

void ReloadSettings()
{
    Shared().read = false;
}

QString ProgramFolder()
{
    return FileBaseFolder();
}

QString MakeConnectionString()
{
    const QString shared = Shared().connection;
    // An empty setting, whether absent or blank, means the program's own file database.
    if (!shared.isEmpty())
        return shared;
    return QStringLiteral("provider=Microsoft.Jet.OLEDB.4.0;Data source =") + ProgramFolder()
        + QStringLiteral("/student.mdb");
}

QString DataControlConnectionString(const QString &fileConnectionString)
{
    const QString shared = Shared().connection;
    return shared.isEmpty() ? fileConnectionString : shared;
}

QString LastError()
{
    return g_lastError;
}

QString ReadOnlyWarning()
{
    // Opens a new connection on each call, so the answer reflects the file's state now.
    const std::shared_ptr<Connection> connection = OpenProgramDatabase();
    if (!connection->readOnly())
        return {};
    return QStringLiteral("数据库文件 %1 是只读的：可以查看数据，但不能保存任何修改。请检查该文件和它所在的文件夹是否允许写入。")
        .arg(connection->path());
}

std::shared_ptr<Recordset> RunSql(SqlStatement statement)
{
    g_lastError.clear();
    // Opened before g_lastError can be set, so an open failure reaches the caller with LastError()
    // still empty.
    std::shared_ptr<Connection> connection = OpenProgramDatabase();   // not caught: the caller reports it

    try {
        const QString text = statement.preparedSql().trimmed();
        if (text.isEmpty())
            throw DbError(DbError::Kind::Statement, QStringLiteral("语句为空。"));
        // The first word as a whole: "  delete ..." is an action, "INS ..." is not.
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // The text is already trimmed, so section 0 is the first word; "delete\tfrom x" gives
        // DELETE.
        const QString firstWord = text.section(blanks, 0, 0).toUpper();
        if (kActionWords.contains(firstWord)) {
            RunAction(*connection, statement);
            // An action that succeeded returns nullptr, just as a failure does; only LastError()
            // tells them apart.
            return nullptr;
        }
        return Recordset::Open(connection, statement);
    } catch (const DbError &error) {
        g_lastError = error.message();
        return nullptr;
    }
}

} // namespace Module1
