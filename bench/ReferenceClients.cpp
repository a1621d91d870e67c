/*
 * Runs the benchmark's reference reads outside the program's windows. Workspace makes a temporary
 * folder that holds the database as a symbolic link, or a varnok.ini naming a server, and Enter
 * points the program's folder and the current directory at it. Query and Count run SQL directly
 * through the program's own connection code. Sqlite, Grep and GrepCount launch sqlite3, psql or
 * grep through Measure. A failure at any step ends the process through Fail.
 */
#include "ReferenceClients.h"

#include "Measure.h"
#include "Report.h"

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "school/DatabaseFile.h"
#include "school/Module1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace {

// Strips every trailing semicolon, since one inside the parentheses would not parse: "select 1;;"
// becomes "copy (select 1) to stdout".
QString CopyStatement(QString statement)
{
    while (statement.endsWith(u';'))
        statement.chop(1);
    return QStringLiteral("copy (%1) to stdout").arg(statement);
}

// Fixed string, case-insensitive, count only: grep prints the number of matching lines, not the
// lines. GrepCount and Grep share these so the counted run and the timed run are the same command.
QStringList GrepArguments(const QString &text, const QString &file)
{
    return {QStringLiteral("-F"), QStringLiteral("-i"), QStringLiteral("-c"), text, file};
}

} // namespace

Workspace::Workspace(const QString &database)
    : database_(database)
{
    // The folder is made while the member is constructed; if it is invalid there is nowhere to
    // write anything else.
    if (!dir_.isValid())
        Fail(QStringLiteral("cannot make a temporary folder"));
    if (DatabaseFile::IsServerConnection(database)) {
        // The program finds the server where an office puts it: in varnok.ini.
        QFile ini(dir_.filePath(QStringLiteral("varnok.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot write varnok.ini"));
        ini.write(("[database]\nconnection=" + database + "\n").toUtf8());
    } else if (!database.isEmpty()) {
        // Linked by absolute path, so the link still resolves after Enter changes the current
        // directory.
        const QString target = QFileInfo(database).absoluteFilePath();
        if (!QFileInfo::exists(target))
            Fail(QStringLiteral("no database at %1").arg(database));
        if (!QFile::link(target, file()))
            Fail(QStringLiteral("cannot link %1").arg(database));
    }
}

bool Workspace::onServer() const
{
    return DatabaseFile::IsServerConnection(database_);
}

void Workspace::Enter() const
{
    Module1::SetProgramFolder(folder());
    QDir::setCurrent(folder());
}

QList<QStringList> Query(const QString &target, const QString &sql, const QVariantList &binds)
{
    QList<QStringList> rows;
    try {
        std::shared_ptr<Connection> connection = Module1::Connect(DatabaseFile::ToolConnectionString(target));
        QSqlQuery query(connection->database());
        // High precision hands numeric values over as the engine's text, so a score such as 85.5
        // is not passed through a double.
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        ExecOrThrow(query, sql, binds);
        while (query.next()) {
            QStringList row;
            // Every column becomes text; a null value becomes an empty string through toString.
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i).toString();
            rows << row;
        }
    } catch (const DbError &error) {
        // Fail never returns, so rows is returned only when the statement ran.
        Fail(sql + QStringLiteral(": ") + error.message());
    }
    return rows;
}

int Count(const Workspace &workspace, QString statement)
{
    while (statement.endsWith(u';'))
        statement.chop(1);
    // Wraps the statement as a subquery: "select * from stud;" becomes "select count(*) from
    // (select * from stud) as rows". An empty result gives 0 through value()'s defaults.
    return Query(workspace.target(), QStringLiteral("select count(*) from (%1) as rows").arg(statement)).value(0).value(0).toInt();
}

double Sqlite(const Workspace &workspace, const QString &statement, const QString &output)
{
    if (workspace.onServer()) {
        // As the person logged in ("<database>.<用户名>"), whose password
        // the password file holds: the key words name no user.
        const ConnectionTarget target = Module1::SessionOn(workspace.target()).target;
        QStringList arguments{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), target.conninfo};
        if (!target.user.isEmpty())
            arguments << QStringLiteral("-U") << target.user;
        // -X skips psql's startup file and -q keeps it quiet, so only the copied rows reach
        // output. -U is passed only when the session names a user.
        return Measure::RunCommand(QStringLiteral("psql"), arguments << QStringLiteral("-c") << CopyStatement(statement), output);
    }
    // sqlite3 gets the database file and the statement as its two arguments and prints rows in its
    // default format.
    return Measure::RunCommand(QStringLiteral("sqlite3"), {workspace.file(), statement}, output);
}

QString ReferenceTool(const Workspace &workspace, const QString &statement)
{
    // This is the command line shown in the table, not the one run; the psql form leaves out the
    // connection options.
    return workspace.onServer() ? QStringLiteral("psql -c \"%1\"").arg(CopyStatement(statement))
                                : QStringLiteral("sqlite3 \"%1\"").arg(statement);
}

QString ClientName(const Workspace &workspace)
{
    return workspace.onServer() ? QStringLiteral("psql") : QStringLiteral("sqlite3");
}

int GrepCount(const QString &text, const QString &file)
{
    // Trimmed output is parsed as the count; output that is not a number gives 0.
    return Measure::CommandOutput(QStringLiteral("grep"), GrepArguments(text, file)).trimmed().toInt();
}

double Grep(const QString &text, const QString &file, const QString &output)
{
    // Into a file: with its output going nowhere grep stops at the first hit.
    return Measure::RunCommand(QStringLiteral("grep"), GrepArguments(text, file), output);
}
