#pragma once

#include <QString>

class Connection;
class QSqlError;
struct sqlite3;

// The embedded engine: a database file opened through Qt's SQLite driver,
// read and written faster through SQLite's C API where that is safe.

// The handle of Qt's SQLite driver for `connection`, for reading rows straight
// through SQLite's C API; nullptr when the driver runs on another copy of
// SQLite than this program (SqliteRows::DriverSharesOurLibrary) or the
// connection is not a file. The connection owns it: only the thread that
// opened the connection may use it, and only while the connection lives.
sqlite3 *SqliteHandle(Connection &connection);

// SQLite's classifier: a driver error turned into DbError, its kind from
// SQLite's extended result code, its message in Chinese, naming the
// database file when `path` is given.
[[noreturn]] void ThrowStatementError(const QSqlError &error, const QString &path = {});
