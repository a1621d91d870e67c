#pragma once

#include "db/Recordset.h"
#include "db/SqlStatement.h"
#include "school/Session.h"

#include <QString>
#include <memory>

// The program's statement runner and its three public strings.
namespace Module1 {

// The statement most recently built by any window. Its text() is what the
// user may be shown; its values are bound when it runs.
extern SqlStatement SqlText;
extern QString CurrentUserName;
extern QString CurrentUserRole;

// The two strings above as the session that rights and the audit are given.
Session CurrentSession();

// "provider=Microsoft.Jet.OLEDB.4.0;Data source =<program folder>/student.mdb",
// or the server that varnok.ini names under [database] connection=.
QString MakeConnectionString();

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
