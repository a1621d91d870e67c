/*
 * Holds the session's shared state, the current user's name and role and an optional program
 * folder, and runs one statement at a time on a fresh connection to student.mdb in that folder.
 * Statements whose first word names an action are executed with their bound values; any other
 * opens a Recordset.
 */
#include "Module1.h"

#include "Connection.h"
#include "DbError.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace Module1 {

SqlStatement SqlText;
QString CurrentUserName;
QString CurrentUserRole;

namespace {
QString g_programFolder;
QString g_lastError;

const QString kActionWords = QStringLiteral("INSERT,DELETE,UPDATE");

void RunAction(Connection &connection, const SqlStatement &statement)
{
    QSqlQuery query(connection.database());
    QVariantList binds;
    for (const QString &value : statement.boundValues())
        binds << value;
    ExecOrThrow(query, statement.preparedSql(), binds);
}
} // namespace

void SetProgramFolder(const QString &path)
{
    g_programFolder = path;
}

QString ProgramFolder()
{
    // Until SetProgramFolder() gives a non-empty path, the folder of the executable is used.
    return g_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolder;
}

QString MakeConnectionString()
{
    return QStringLiteral("provider=Microsoft.Jet.OLEDB.4.0;Data source =") + ProgramFolder()
        + QStringLiteral("/student.mdb");
}

QString LastError()
{
    return g_lastError;
}

// Returns null both after an action and after a failure; LastError() tells them apart, as it stays
// empty after an action.
std::shared_ptr<Recordset> RunSql(SqlStatement statement)
{
    g_lastError.clear();
    std::shared_ptr<Connection> connection = Connection::Open(MakeConnectionString());   // not caught: the caller reports it

    try {
        const QString text = statement.preparedSql();
        if (text.isEmpty())
            throw DbError(DbError::Kind::Statement, QStringLiteral("语句为空。"));
        const QString firstWord = text.section(u' ', 0, 0).toUpper();
        if (!firstWord.isEmpty() && kActionWords.contains(firstWord)) {
            RunAction(*connection, statement);
            return nullptr;
        }
        return Recordset::Open(connection, statement);
    } catch (const DbError &error) {
        g_lastError = error.message();
        return nullptr;
    }
}

} // namespace Module1
