#pragma once

#include "db/ColumnText.h"
#include "db/RowSource.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class QSqlDatabase;
class QSqlDriver;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// Reading rows of a PostgreSQL server straight through libpq, for
// connections made by Qt's PostgreSQL driver. The rows come through a
// cursor in batches, so that neither side holds a whole large result twice
// and the first rows are there before the last ones are read. A PGconn is
// used by one thread at a time: the thread that opened its Connection.
namespace PgRows {

// The driver's own handle, or nullptr when the connection is not Qt's
// PostgreSQL driver.
PGconn *Handle(QSqlDatabase &db);
PGconn *Handle(const QSqlDriver *driver);

// "… where a = ? and b = ?" as the server wants it: "… where a = $1 and b = $2".
// Question marks inside quoted text or names are left alone.
QString NumberedPlaceholders(const QString &sql);

// One statement's rows through a cursor of its own transaction. Values are
// bound as text. Throws DbError (classified by SQLSTATE) when the server
// refuses the statement or the connection is lost.
class Cursor {
public:
    Cursor(PGconn *conn, const QString &sql, const QStringList &values);
    ~Cursor();   // closes the cursor and ends its transaction
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // The column names: those of the first batch fetched, asked of the
    // server when none has been fetched yet.
    const QStringList &columns() const;
    // The next at most `rows` rows (an empty result at the end). The result
    // belongs to the caller, who frees it with PQclear (see Batch).
    // With `cancelled`, a fetch the server is still working on is cancelled
    // within a few milliseconds of it turning true, and gives no rows.
    PGresult *fetch(int rows, const std::function<bool()> &cancelled = {});
    // fetch() in two halves, so that the server makes the next batch while
    // the caller works on the one before: ask() sends the FETCH and returns,
    // take() waits for its rows. In between, keepReading() now and then
    // takes what has arrived off the socket, so the server is never held up
    // by a full one.
    void ask(int rows);
    PGresult *take(const std::function<bool()> &cancelled = {});
    void keepReading();
    // Ends reading: the cursor is closed and its transaction committed (a
    // FETCH still asked for is cancelled first).
    void close();
    bool isOpen() const { return open_; }

private:
    PGconn *conn_;
    mutable QStringList columns_;
    bool open_ = false;
    bool asked_ = false;   // a FETCH was sent and its rows not taken
};

// The row source of a data control reading a server (see RowSource.h).
std::unique_ptr<RowSource> Source();

// The values of one row of a fetched batch: text, or a null QVariant for NULL.
QVariantList RowValues(const PGresult *result, int row);

// How a message names the server of a connection: "host:port/dbname".
QString ServerName(PGconn *conn);

// Turns a failed result or a lost connection into DbError; `table` is the
// one a write was aimed at, when it was one.
[[noreturn]] void Throw(PGconn *conn, const PGresult *result, const QString &table = {});

} // namespace PgRows
