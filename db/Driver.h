#pragma once

#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/TableRow.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class Connection;
class QSqlDriver;
class QSqlError;
class QSqlQuery;
class RowSource;

// What differs between engines in the SQL the core writes: facts, not code.
// Each driver fills the fields by name; a field it leaves has the default
// written here.
struct DriverBehavior {
    QString qtDriver;            // Qt's driver: "QSQLITE", "QPSQL"
    int dbmsType = 0;            // QSqlDriver::DbmsType of that driver
    QString rowIdColumn = QStringLiteral("rowid");   // how a statement names one row: "rowid", "ctid"
    QString rowIdIs = QStringLiteral("rowid = ?");   // the condition on it, one bound value
    // Appended to an insert, update or delete of one row: gives back its id
    // and the whole row as stored (after an insert or update, before a delete).
    QString returningRow = QStringLiteral(" RETURNING rowid, *");
    QString beginWrite = QStringLiteral("BEGIN");    // starts a write transaction
    QString sameValue = QStringLiteral(" AND %1 IS ?");   // " AND <column %1> is the bound value, null included"
    bool foldsNames = false;     // an unquoted name means its lower-case self ("Score" is score)
    // The catalogue, each a statement without bound values unless said.
    QString tableNames;          // the tables, one name a row
    QString tableColumns;        // every table with its columns, one pair a row
    QString objectNames;         // the names of the tables and views (and on a file its indexes and triggers)
    QString triggerNames;        // the names of the triggers on the database's tables, one a row
    QString objectDefinitions;   // type, name and CREATE statement of each table, view, index and trigger
                                 // the program could have made; "" when the engine keeps none
};

// What an engine can do beyond what every driver does; the core and the
// school ask Driver::hasFeature(), never which engine it is.
enum class DriverFeature {
    DatabaseFile,        // the database is one file: backupFile(), restoreFile(), checkFile() work
    ServerAccounts,      // the accounts may be the server's own log-ins (acceptsLogIn(), passwordVerifier()),
                         // and the server may then write the audit itself, knowing who is logged in
    EngineBulkRecords,   // a bulk write's audit rows can be made by the engine on the connection
                         // (temporary triggers with the engine's JSON functions)
};


// A prepared insert and update that a bulk write runs many times, on the
// engine's own fast path; values are bound as text.
class BulkStatements {
public:
    virtual ~BulkStatements() = default;
    virtual void Insert(const std::vector<QStringView> &values) = 0;
    // Returns the number of rows changed.
    virtual int Update(const std::vector<QStringView> &values) = 0;
    // Writes the inserted rows still held back, if the engine holds any.
    virtual void Flush() {}
    // After a DbError: the insert it was about, counted from 0 over this
    // bulk write, when it was one held back; -1 when it was the call that threw.
    virtual qint64 FailedInsert() const { return -1; }
};

// The rows of one statement, read as they are asked for, on the thread of
// the connection. Values come as the engine gives them; null is a null QVariant.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual QStringList columns() const = 0;
    // The next row's values; false at the end.
    virtual bool next(QVariantList &values) = 0;
    // Ends the read early; the cursor gives no further rows.
    virtual void close() = 0;
};

// Called with what was copied so far and in all; false stops (nothing is left).
using CopyProgress = std::function<bool(qint64 done, qint64 total)>;

// One engine behind the core: Connection, Recordset, BulkWrite and the row
// reader ask their connection's driver, never the engine, and the core holds
// no `if (server)`. The contract, for every driver:
//
//  - Threads: a driver object is shared and holds no state of a connection.
//    Everything that takes a Connection runs on the thread that opened it;
//    a raw engine handle never leaves the driver.
//  - Binding: values are always bound, never pasted into SQL. The core binds
//    with '?' placeholders; a driver that numbers them does it itself.
//  - Cancel: the row source checks its sink's cancel flag while no row
//    arrives (RowSource.h), so a cancelled read ends within 100 ms.
//  - Failure: every failure is thrown as DbError of the kind classify()
//    gives; the core never reads an engine's code or wording itself.
class Driver {
public:
    virtual ~Driver() = default;

    virtual const DriverBehavior &behavior() const = 0;
    virtual bool hasFeature(DriverFeature feature) const = 0;

    // Opens the database `target` names as `connectionName` (Qt's connection
    // name) and sets it up. With `create`, a missing file is created (the
    // database tool). Throws DbError naming the file or server.
    virtual QSqlDatabase open(const ConnectionTarget &target, const QString &connectionName, bool create) = 0;
    // Once the database is known to be the program's: its settings (a log, a
    // lock wait). Returns true when it can only be read.
    virtual bool prepare(QSqlDatabase &db, const ConnectionTarget &target) = 0;
    // A connection's end: closed, or kept for the next open of the same target.
    virtual void release(const QString &connectionName, const ConnectionTarget &target, bool reusable) = 0;
    // An open connection kept by release(), sound and idle, or "".
    virtual QString reuse(const ConnectionTarget &target) { Q_UNUSED(target); return {}; }
    // How a message names the database: a file's path, a server's host:port/dbname.
    virtual QString where(const ConnectionTarget &target) const = 0;
    // The error for a database that is not the program's.
    virtual DbError notVarnok(const ConnectionTarget &target, const QString &what) const = 0;

    // The one classifier of the engine's failures: its kind from the engine's
    // code, its text in Chinese. `sql` is the statement that failed, if any.
    virtual DbError classify(const QSqlError &error, const QSqlDriver *driver, const QString &sql) const = 0;
    // The classifier of a failure while a database is opened and checked,
    // when a file may turn out to be no database, locked or unreadable.
    virtual DbError openError(const QSqlError &error, const ConnectionTarget &target) const = 0;
    // A write refused because the database can only be read.
    virtual DbError readOnlyError(const ConnectionTarget &target) const = 0;

    // The rows of a recordset, read as they are reached: through QSqlQuery
    // unless the engine has a better way. Throws DbError.
    virtual std::unique_ptr<RowCursor> openRows(Connection &connection, const QString &sql,
                                                const QStringList &values) const;
    // The rows of a data control's read (see RowSource.h).
    virtual std::unique_ptr<RowSource> rowSource() const = 0;
    // Throws DbError (Kind::Denied) when `sql`, given as a query, would write.
    virtual void requireQueryOnly(Connection &connection, const QString &sql) const = 0;
    // The engine's own fast path for a bulk write's two statements, or
    // nullptr for the portable one. `update` may be empty. The write's
    // commit returns once it is durable: work the engine could do after it
    // (a file's copy of its log into the file) may wait until release().
    virtual std::unique_ptr<BulkStatements> bulkStatements(Connection &connection, const QString &insert,
                                                           const QString &update) const
    {
        Q_UNUSED(connection); Q_UNUSED(insert); Q_UNUSED(update);
        return nullptr;
    }
    // A faster path still, for a bulk write whose caller runs nothing else
    // on the connection until it commits, or only after a Flush(): inserted
    // rows may be held back and sent together (a server's COPY), failures
    // then coming later. nullptr when the engine has none.
    virtual std::unique_ptr<BulkStatements> heldBulkStatements(Connection &connection, const QString &insert,
                                                               const QString &update) const
    {
        Q_UNUSED(connection); Q_UNUSED(insert); Q_UNUSED(update);
        return nullptr;
    }
    // Runs `run`, an action statement on `table` inside the caller's
    // transaction, and returns every row it added, changed or deleted: an
    // add has no `before`, a delete no `after`. `key` gives a row's key.
    virtual std::vector<ChangedRow> captureChanges(Connection &connection, const QString &table,
                                                  const std::function<QString(const TableRow &)> &key,
                                                  const std::function<void()> &run) const = 0;
    // Loads rows read by `rows` (positioned before its first row) into
    // `table`'s `columns` on `connection`, inside its open transaction.
    // Afterwards every identity or sequence of those columns continues past
    // the largest value loaded, so the next row added takes a new number.
    virtual void loadRows(Connection &connection, const QString &table, const QStringList &columns,
                          QSqlQuery &rows) const;

    // Databases that are files: a consistent copy while others write, a copy
    // put back in place, a check. Others throw DbError.
    virtual void backupFile(const QString &from, const QString &to, const CopyProgress &progress) const;
    virtual void restoreFile(const QString &from, const QString &into, const CopyProgress &progress) const;
    // The tables of a database file that passes the engine's integrity
    // check; throws DbError (Kind::Damaged when it fails, Kind::NotVarnok
    // when it is no database).
    virtual QStringList checkFile(const QString &file) const;

    // Servers whose accounts are their own log-ins. Whether the server takes
    // `user` with `password` for `target`'s database: false when it refuses
    // the name, the password or the right to connect; any other failure
    // (the server cannot be reached) throws DbError. The pair goes to the
    // engine only, never into a string kept or shown.
    virtual bool acceptsLogIn(const ConnectionTarget &target, const QString &user, const QString &password) const;
    // What the server keeps of `password` for `user` (a salted verifier),
    // made here on the desk so that the password itself never reaches the
    // server or its log. Others throw DbError.
    virtual QString passwordVerifier(Connection &connection, const QString &user, const QString &password) const;
    // The name of the database a connection to `target` reaches, as the
    // server names it: the dbname named, or one that a service file or the
    // environment names; "" when none does.
    virtual QString databaseName(const ConnectionTarget &target) const { return target.database; }

    // The driver of a provider, of a Qt SQL driver, of a connection string.
    static Driver &For(ConnectionTarget::Provider provider);
    static Driver &For(const QSqlDriver *driver);
    // Drivers register themselves once, before main().
    static bool Register(ConnectionTarget::Provider provider, Driver *driver);
};

// Throws DbError (Kind::Denied) unless `sql` reads as a query by its words
// alone: it begins with SELECT, WITH, VALUES or TABLE and names no write
// outside quotes. For an engine that cannot answer itself; it may refuse a
// query that would only read, never the other way round.
void RequireReadStatement(const QString &sql);

// Turns the failure of `query` (which ran `sql`) into DbError through its
// connection's driver.
[[noreturn]] void ThrowQueryError(const QSqlQuery &query, const QString &sql = {});
// The same for a bare error of a connection's driver.
[[noreturn]] void ThrowDriverError(const QSqlError &error, const QSqlDriver *driver, const QString &sql = {});
