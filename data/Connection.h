#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>
#include <functional>
#include <memory>

class QThread;
struct sqlite3;
class QSqlError;

// One open connection to an existing Varnok database. It never creates a
// file. Shared by the recordsets that use it; it closes when the last of
// them is dropped.
class Connection {
public:
    // Throws DbError naming the file when it is missing, unreadable or not
    // a Varnok database.
    static std::shared_ptr<Connection> Open(const QString &connectionString);

    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase &database() { return db_; }
    QString path() const { return path_; }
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

    // Runs one write in its own immediate transaction: committed when write()
    // returns, rolled back when it throws (the exception goes on).
    void inTransaction(const std::function<void()> &write);

private:
    explicit Connection(QString path);
    void open();
    void checkIsVarnokDatabase();
    [[noreturn]] void throwError(const QSqlError &error) const;

    QString name_;
    QString path_;
    QString connectionString_;
    QSqlDatabase db_;
    QThread *thread_ = nullptr;   // the thread that opened it
    bool readOnly_ = false;
};

// Turns a driver error into a DbError: its kind from the engine's result
// code, its message in Chinese, naming the database file when `path` is given.
[[noreturn]] void ThrowStatementError(const QSqlError &error, const QString &path = {});

// Prepares and runs `sql` on `query` with `binds`; throws DbError on failure,
// naming the file when the query belongs to a Connection.
void ExecOrThrow(QSqlQuery &query, const QString &sql, const QVariantList &binds = {});
