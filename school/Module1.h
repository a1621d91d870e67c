#pragma once

#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/SqlStatement.h"
#include "school/Session.h"

#include <QString>
#include <memory>

// The windows' door to the data: the statement runner and the session the
// windows work in. The session itself (db/Session.h) is made at log-in and
// handed down to every connection, write, rights check and audit record;
// this module only keeps the one the windows use, under the names they know.
namespace Module1 {

// The statement most recently built by any window. Its text() is what the
// user may be shown; its values are bound when it runs.
extern SqlStatement SqlText;

// The session the windows work in: before a log-in, one that may read and
// write nothing of its own; then the log-in's (or a tool's, StartToolSession).
const Session &CurrentSession();
// Replaces it; its rules are the school's whatever `session` carries.
void StartSession(Session session);
// The account and role of the current session.
QString CurrentUserName();
QString CurrentUserRole();
// The account once the log-in has checked it, and its role read from the
// users table; the log-in's server pair (Session::logIn) stays.
void SetCurrentUser(const QString &userName, const QString &role = {});
void SetCurrentUserRole(const QString &role);

// The current session on the database `connectionString` names (see
// Session::on), and a connection of it. Throws DbError.
Session SessionOn(const QString &connectionString);
std::shared_ptr<Connection> Connect(const QString &connectionString,
                                    Connection::Check check = Connection::Check::VarnokTables);

// "provider=Microsoft.Jet.OLEDB.4.0;Data source =<program folder>/student.mdb",
// or the server that varnok.ini names under [database] connection=. The
// file is read once; again after SetProgramFolder() or ReloadSettings().
QString MakeConnectionString();
void ReloadSettings();

// What a data control connects with: its own file connection string, or the
// server that varnok.ini names. One setting moves every connection.
QString DataControlConnectionString(const QString &fileConnectionString);

// Runs one statement on a fresh connection. A statement whose first word
// (after leading blanks, any letter case) is INSERT, DELETE or UPDATE is an
// action; anything else is a query. A query returns its open
// recordset (first row current, or at end-of-file); an action statement
// returns nothing. Any failure after the connection opened returns nothing
// and leaves its reason in LastError(). A connection that cannot be opened
// throws DbError to the caller.
std::shared_ptr<Recordset> RunSql(SqlStatement statement);

// Why the last RunSql returned nothing ("" after a success).
QString LastError();

// When the database file or its folder cannot be written, so that no save
// can succeed: the warning that says so, naming the file; "" otherwise.
// Throws DbError when the database cannot be opened.
QString ReadOnlyWarning();

// Where the program's folder is taken to be; tests point it at a temporary
// folder. An empty path means the folder of the program file.
void SetProgramFolder(const QString &path);
QString ProgramFolder();

} // namespace Module1
