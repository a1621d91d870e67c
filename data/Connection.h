#pragma once

#include "ConnectionString.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>
#include <functional>
#include <memory>

class QThread;
struct sqlite3;
class QSqlError;

// One open connection to an existing Varnok database: a file (SQLite) or a
// PostgreSQL server, as the connection string's provider says. It never
// creates a file or a table. Shared by the recordsets that use it; it closes
// when the last of them is dropped.
class Connection {
public:
    enum class Check {
        VarnokTables,   // refuse a database without the program's tables
        None,           // the database tool, setting up a new server database
    };

    // Throws DbError naming the file or server when it is missing,
    // unreachable, refuses the log-in or is not a Varnok database.
    static std::shared_ptr<Connection> Open(const QString &connectionString, Check check = Check::VarnokTables);

    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase &database() { return db_; }
    QString path() const { return target_.dataSource; }
    bool isServer() const { return target_.provider == ConnectionTarget::Provider::PostgreSQL; }
    // How a statement names one row: SQLite's rowid, a server's ctid (which a
    // write of the row changes, so every write reads the new one back).
    QString rowIdColumn() const { return isServer() ? QStringLiteral("ctid") : QStringLiteral("rowid"); }
    QString rowIdIs() const { return isServer() ? QStringLiteral("ctid = CAST(? AS tid)") : QStringLiteral("rowid = ?"); }
    // How messages name the database: the file's path or "host:port/dbname".
    QString where() const { return isServer() ? target_.server : target_.dataSource; }
    // The string it was opened with, for a reader that opens its own.
    QString connectionString() const { return connectionString_; }

    // The handle of Qt's SQLite driver, for reading rows straight through
    // SQLite's C API; nullptr when the driver runs on another copy of SQLite
    // than this program (SqliteRows::DriverSharesOurLibrary). This connection
    // owns it: only the thread that opened the connection may use it, and only
    // while the connection lives.
    sqlite3 *SqliteHandle();

    // True when the file or its folder cannot be written: rows can be read,
    // and every save is refused with the reason.
    bool readOnly() const { return readOnly_; }

    // Runs one write in its own transaction (immediate on SQLite): committed when write()
    // returns, rolled back when it throws (the exception goes on).
    void inTransaction(const std::function<void()> &write);

    // The names of the tables the database holds.
    QStringList tableNames();

private:
    explicit Connection(ConnectionTarget target);
    void open(Check check);
    void openFile();
    void openServer();
    void checkIsVarnokDatabase();
    [[noreturn]] void throwError(const QSqlError &error) const;

    QString name_;
    ConnectionTarget target_;
    QString connectionString_;
    QSqlDatabase db_;
    QThread *thread_ = nullptr;   // the thread that opened it
    bool readOnly_ = false;
    bool reusable_ = false;   // a checked server connection, kept open for the next use
};

// Turns a driver error into a DbError: its kind from the engine's result
// code, its message in Chinese, naming the database file when `path` is given.
[[noreturn]] void ThrowStatementError(const QSqlError &error, const QString &path = {});
// The same for a failed query, with what only its connection can tell (the
// server's SQLSTATE and name, the table a write was aimed at).
[[noreturn]] void ThrowQueryError(QSqlQuery &query, const QString &sql);

// Prepares and runs `sql` on `query` with `binds`; throws DbError on failure,
// naming the file when the query belongs to a Connection.
void ExecOrThrow(QSqlQuery &query, const QString &sql, const QVariantList &binds = {});

// The names of the program's tables.
const QStringList &VarnokTables();
