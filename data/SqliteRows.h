#pragma once

#include "ColumnText.h"

#include <QString>
#include <QStringList>
#include <vector>

class QSqlDatabase;
struct sqlite3;

// Reading a whole result straight through SQLite's C API, for connections
// made by Qt's SQLite driver: the text of each cell goes into its column's
// buffer without a QVariant or QString per cell. The text is the same as
// DisplayText() gives for the value QSqlQuery would have read.
namespace SqliteRows {

// The driver's own handle, or nullptr when the connection is not Qt's SQLite
// driver (another driver keeps the QSqlQuery path).
sqlite3 *Handle(QSqlDatabase &db);

// Runs the statement with its values bound as text, names its columns as
// QSqlQuery would, and appends every row's text to `text` (one ColumnText per
// column, created here). Returns the number of rows. Throws DbError when the
// database rejects the statement.
int ReadAll(sqlite3 *db, const QString &sql, const QStringList &values, QStringList &columns,
            std::vector<ColumnText> &text);

} // namespace SqliteRows
