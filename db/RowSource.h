#pragma once

#include "db/ColumnText.h"
#include "db/Session.h"
#include "db/SqlStatement.h"

#include <QString>
#include <QStringList>
#include <memory>

// Where an engine puts the rows it reads: one ColumnText per column, filled
// row by row. The data control's reader hands the filled rows to the window's
// thread in batches; a whole read on one thread keeps them all.
class RowSink {
public:
    virtual ~RowSink() = default;

    // Once, before the first row: the column names in the statement's order.
    virtual void Start(const QStringList &columns) = 0;
    // The buffer of column i for the row being read. Valid until EndRow().
    virtual ColumnText &Column(int i) = 0;
    // After exactly one cell has been appended to every column. May wait while
    // the window's thread catches up. False when the read is cancelled: the
    // engine then stops at once.
    virtual bool EndRow() = 0;
    // True once the read is cancelled (the window closed or re-reads).
    virtual bool Cancelled() const = 0;
};

// How many rows a window wants before it shows: a screenful, and enough to
// fit its columns to. The data control's reader hands them over as its first
// batch; an engine that reads in batches asks for as many first.
constexpr int kFirstRowsShown = 1000;

// The engine-specific half of a data control's read: every engine has one,
// and the data control's reader is the only caller. The contract:
//
//  - Read() runs from start to end on the thread that calls it, normally a
//    reading thread of its own, never touching a widget. It opens its own
//    connection for the session and closes it before it returns,
//    or takes an idle one the engine kept from an earlier read and leaves it
//    idle again: no connection or handle is used by two threads at once.
//  - It runs the statement with its values bound, never pasted into the SQL,
//    calls sink.Start() once with the column names, then for each row appends
//    one cell to every sink.Column(i) (the text DisplayText() gives for the
//    value: "" for null, 85 rather than 85.0) and calls sink.EndRow().
//  - It returns as soon as EndRow() returns false, and while no row arrives
//    (a sort, a slow server) it looks at sink.Cancelled() at least every few
//    milliseconds, so that a cancelled read ends within 100 ms.
//  - A failure is thrown as DbError with a message for the user; rows handed
//    over before it are thrown away by the data control.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual void Read(const Session &session, const SqlStatement &statement, RowSink &sink) = 0;
    // Right after log-in: makes ready, on a thread of its own, what the first
    // Read() would otherwise wait for (a server's connection, kept for it).
    // Returns at once and never fails: a failure is the first Read()'s to
    // report. Nothing, where opening costs little (a file).
    virtual void Prepare(const Session &session) { Q_UNUSED(session); }
};

// The row source for the engine of `target`. SQLite is read
// straight through its C API when Qt's driver uses the program's own SQLite
// library, otherwise through QSqlQuery; a PostgreSQL server through libpq, a
// cursor's batches straight into the column buffers.
std::unique_ptr<RowSource> RowSourceFor(const ConnectionTarget &target);

// The portable reader: any Qt SQL driver, through QSqlQuery.
std::unique_ptr<RowSource> QueryRowSource();

// The portable reader's work on a connection already open on this thread.
class Connection;
void ReadThroughQuery(Connection &connection, const SqlStatement &statement, RowSink &sink);
