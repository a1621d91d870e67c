#pragma once

#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Session.h"
#include "db/TableRow.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>
#include <functional>
#include <memory>

class DatabaseRules;
class Driver;
class QThread;
struct DriverBehavior;

// One open connection to an existing Varnok database: a file (SQLite) or a
// PostgreSQL server, as the connection string's provider says; the provider's
// driver (Driver.h) does what differs. It never creates a file or a table.
// It belongs to one session (Session.h), whose credentials it connects with
// and whose rules its writes follow. Shared by the recordsets that use it;
// it closes when the last of them is dropped.
class Connection {
public:
    enum class Check {
        VarnokTables,   // refuse a database without the program's tables
        None,           // the database tool, setting up a new database
        Create,         // the database tool: a missing file is created, nothing checked
    };

    // Throws DbError naming the file or server when it is missing,
    // unreachable, refuses the log-in or is not a Varnok database.
    static std::shared_ptr<Connection> Open(const Session &session, Check check = Check::VarnokTables);

    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase &database() { return db_; }
    Driver &driver() const { return *driver_; }
    const DriverBehavior &behavior() const;
    const Session &session() const { return session_; }
    const ConnectionTarget &target() const { return session_.target; }
    // What the session's writes follow (DatabaseRules.h).
    const DatabaseRules &rules() const;
    QString path() const { return session_.target.dataSource; }
    // How a statement names one row (SQLite's rowid, a server's ctid, which
    // a write of the row changes, so every write reads the new one back).
    QString rowIdColumn() const;
    QString rowIdIs() const;
    // How messages name the database: the file's path or "host:port/dbname".
    QString where() const;
    // The thread that opened it: the only one that may use it.
    QThread *thread() const { return thread_; }

    // True when the file or its folder cannot be written: rows can be read,
    // and every save is refused with the reason.
    bool readOnly() const { return readOnly_; }

    // Runs one write in its own transaction (immediate on SQLite): committed when write()
    // returns, rolled back when it throws (the exception goes on).
    void inTransaction(const std::function<void()> &write);

    // A write's failure as the session's rules explain it: the column of an
    // unnamed number refusal (DbError::UnnamedNumber) named.
    DbError named(const DbError &error) const;
    // Runs `write`, throwing its failure named().
    template <typename Write>
    auto naming(Write &&write) const -> decltype(write())
    {
        try {
            return write();
        } catch (const DbError &error) {
            throw named(error);
        }
    }

    // What the writes' checks ask of the database, read from its catalogue
    // once per engine connection (one kept for reuse keeps what it read):
    // whether `name`, as a statement would write it, is one of its tables,
    // and whether a trigger of that name is on one of them. A tool that
    // changes the schema asks tableNames() and objectNames() instead.
    bool isTable(const QString &name);
    bool hasTrigger(const QString &name);
    // The columns of a table as stored, in their order; empty when it is none.
    QStringList columnsOf(const QString &table);

    // The names of the tables the database holds.
    QStringList tableNames();
    // The names of its tables and views (on a file its indexes and triggers too).
    QStringList objectNames();
    // The row of `table` with this row id as stored now; empty when there is none.
    TableRow readRow(const QString &table, const QVariant &rowid);

private:
    Connection(Session session, Driver &driver);
    void open(Check check);
    void checkIsVarnokDatabase();

    QString name_;
    Session session_;
    Driver *driver_;
    QSqlDatabase db_;
    QThread *thread_ = nullptr;   // the thread that opened it
    bool readOnly_ = false;
    bool reusable_ = false;   // a checked connection, which the driver may keep for the next use
    struct Catalogue;
    std::shared_ptr<const Catalogue> catalogue_;   // read at the first isTable() or hasTrigger()
    const Catalogue &catalogue();
};

// Prepares and runs `sql` on `query` with `binds`; throws DbError on failure,
// classified by the query's driver.
void ExecOrThrow(QSqlQuery &query, const QString &sql, const QVariantList &binds = {});

// The first column of what `sql` with `binds` reads, as text; throws DbError.
QStringList FirstColumn(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});

// "name" quoted as an SQL identifier, double quotes doubled.
QString QuoteName(const QString &name);
