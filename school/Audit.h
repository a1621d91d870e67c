#pragma once

#include "db/TableRow.h"
#include "school/Session.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class Connection;
struct TableDescription;

// The audit trail: every add, change and delete of an account, a student, a
// course or a score leaves one row in the table `audit`, written in the same transaction
// as the change, so that a change whose record cannot be written is not made.
//
//   connection.inTransaction([&] {
//       Audit::Writer audit(connection, session);   // once per transaction
//       for (...) { ...write a row...; audit.Record("score", {}, connection.readRow("score", rowid)); }
//   });
namespace Audit {

extern const QString kTable;   // "audit"
// What 新值 holds for a secret column (a password's hash) that a change gave
// another value; the value itself is never recorded, before or after.
extern const QString kSecretChanged;

// Whether the database writes its own audit rows (a server whose accounts
// log in as themselves, ServerRoles.h): the program then writes none, and
// every Writer below records nothing.
bool WrittenByDatabase(Connection &connection);

// The name a table is recorded under ("Score" is score).
QString TableName(const QString &table);
// The key columns of a table whose changes are recorded; empty for others.
QStringList KeyColumns(const QString &table);
bool IsAudited(const QString &table);

// One row as stored (TableRow): an empty row stands for "none".
using Row = TableRow;

// Writes audit rows on one connection inside the caller's open transaction,
// under the session's user name. The statement is prepared once: a bulk
// writer keeps one Writer for all its rows.
class Writer {
public:
    // Throws DbError when the database has no audit table.
    Writer(Connection &connection, const Session &session);
    // One change of one row: an add has no `before`, a delete no `after`.
    // Throws DbError when the row cannot be written.
    void Record(const QString &table, const Row &before, const Row &after);
    // The same, held back until Flush(), which writes the held rows in the
    // order they were queued, kHeldRows with one statement: for a bulk
    // write, where a statement per audit row would cost a round trip each
    // on a server. Only Flush() and Record() run statements. Throws DbError.
    void Queue(const QString &table, const Row &before, const Row &after);
    void Flush();

    static constexpr int kHeldRows = 100;

private:
    QVariantList values(const QString &table, const Row &before, const Row &after) const;
    void insertHeld(QSqlQuery &insert, int first, int rows);

    QSqlDatabase database_;
    QSqlQuery insert_;
    QSqlQuery insertMany_;   // kHeldRows rows at once, prepared when first needed
    QVariantList held_;      // the values of the rows queued and not yet written
    QString userName_;
    QString time_;   // one time for every row of the transaction
    bool byDatabase_ = false;
};

// The audit rows of a bulk write (an import): one row for each row it adds
// or changes in `table`, all under one time taken when the recorder is made.
// On a file the engine writes them itself: a change's as part of its update
// (a temporary trigger on this connection, compiled into the bulk write's
// prepared statement), the added rows' by one statement for each run of
// adds (RecordAdded), so the program builds no text for them; elsewhere the
// rows are made here and written at RecordAdded(), a hundred with one
// statement. Make it before the bulk write, on
// the same connection, and let it go after the bulk write has committed or
// rolled back.
class BulkRecorder {
public:
    // `columns` are the columns the write gives, key columns first; a
    // row's record holds those. Throws DbError as Writer does.
    BulkRecorder(Connection &connection, const Session &session, const QString &table, const QStringList &columns);
    ~BulkRecorder();
    BulkRecorder(const BulkRecorder &) = delete;
    BulkRecorder &operator=(const BulkRecorder &) = delete;

    // True when the engine records every row itself: Added() and Changed()
    // need not be called (nor their rows made).
    bool inEngine() const { return inEngine_; }
    // The bulk write's transaction is open. On a file the trail's two
    // triggers that check each new record's number (schema.sql) are set
    // aside until Finish(): no other writer can add a record while the
    // transaction holds the file, and the records of this write are checked
    // once, together, instead. Throws DbError.
    void Begin();
    // Last, before the commit: checks that the write's `records` records
    // (one for each row added or changed) all went on at the end of the
    // trail, and puts the triggers back as they were. Throws DbError; the
    // transaction must then roll back.
    void Finish(std::size_t records);
    // The bulk write added `rows` rows since the last call, and nothing else
    // added rows to the table meanwhile: records them, in the order they
    // were written, and writes the records held back by Added() and
    // Changed(). Call it before each change and before the commit, so that
    // the records keep the order of the writes, and only once the bulk
    // write has sent the rows it held back (BulkWrite::Flush): this is the
    // one call that runs statements of the recorder's own. Throws DbError.
    void RecordAdded(std::size_t rows);
    void Added(const Row &after);
    void Changed(const Row &before, const Row &after);

private:
    bool installTriggers(const QString &now, const QString &userName);
    void createTriggers(const TableDescription &table, const QString &now, const QString &userName);
    bool prepareAddedRows(const TableDescription &table, const QString &now, const QString &userName);
    void removeTriggers();

    Connection &connection_;
    QString table_;
    QStringList columns_;
    bool inEngine_ = false;            // the file's triggers or the server's own record each row
    bool triggers_ = false;            // this recorder's temporary triggers are installed
    std::unique_ptr<Writer> writer_;   // when the engine does not record
    std::unique_ptr<QSqlQuery> addedRows_;   // records the table's last rows, when their rowids are in order
    struct Guard {
        QString name, definition;
    };
    std::vector<Guard> setAside_;   // the trail's triggers Begin() dropped, to be made again
    qint64 lastRecord_ = 0;         // the trail's largest number when they were
};

// One audit row, for a caller that records a single change.
void Record(Connection &connection, const Session &session, const QString &table, const Row &before, const Row &after);

// The row that says the whole database was put back from `backup` (a file
// name): 操作 恢复, 表 数据库. Written into the restored database.
void RecordRestore(Connection &connection, const Session &session, const QString &backup);

// Runs an action statement (`run`) that writes `table`, inside the caller's
// transaction, and records every row it added, changed or deleted.
void RunAction(Connection &connection, const Session &session, const QString &table, const std::function<void()> &run);

// What an audit row says: the key ("2021001 / C001"), the values as a JSON
// object in column order, and the time as ISO 8601 UTC with milliseconds.
QString KeyText(const QString &table, const Row &row);
QString ValuesText(const Row &row);
QString Now();

// The same row as a registrar reads it. The stored time in local time as a
// clerk writes it ("2026-12-13 11:29:44"); text that is no such time as it is.
QString LocalTimeText(const QString &stored);
// The change of one row, column by column in table order: a change names the
// columns that differ ("分数：69 → 80"), an add or a delete every column's
// value ("学号：1001；姓名：张三"), a changed password "密码：已更改".
// `before` and `after` as stored (JSON objects, "" for none); a value that
// is no JSON object is shown as it is.
QString ChangeText(const QString &table, const QString &before, const QString &after);

} // namespace Audit
