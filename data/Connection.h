#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>
#include <memory>

class QThread;
struct sqlite3;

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

    // The handle of Qt's SQLite driver, for reading rows straight through
    // SQLite's C API; nullptr when the driver runs on another copy of SQLite
    // than this program (SqliteRows::DriverSharesOurLibrary). This connection
    // owns it: only the thread that opened the connection may use it, and only
    // while the connection lives.
    sqlite3 *SqliteHandle();

    // Runs one write in its own immediate transaction; write() returns the
    // number of rows it changed. Throws DbError and rolls back on failure.
    template <typename Write>
    int inTransaction(Write &&write)
    {
        begin();
        try {
            const int changed = write();
            commit();
            return changed;
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    explicit Connection(QString path);
    void open();
    void checkIsVarnokDatabase();
    void begin();
    void commit();
    void rollback();

    QString name_;
    QString path_;
    QSqlDatabase db_;
    QThread *thread_ = nullptr;   // the thread that opened it
};

// Turns a driver error into the message a user reads.
class QSqlError;
[[noreturn]] void ThrowStatementError(const QSqlError &error);

// Prepares and runs `sql` on `query` with `binds`; throws DbError on failure.
void ExecOrThrow(QSqlQuery &query, const QString &sql, const QVariantList &binds = {});
