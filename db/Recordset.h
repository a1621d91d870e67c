#pragma once

#include "db/ColumnText.h"
#include "db/DatabaseRules.h"
#include "db/Filter.h"
#include "db/SqlStatement.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class Connection;
class Recordset;
class RowCursor;

// One field of the current row, by name or position: read its value or text,
// or assign text to it before Update().
class Field {
public:
    Field(Recordset *recordset, int column) : recordset_(recordset), column_(column) {}
    Field(const Field &) = default;
    // The value as text, whatever the fetch mode: "" for null, 85 rather than
    // 85.0, the same text the grid shows. Every value is written as text too.
    QVariant Value() const;
    QString Text() const;
    Field &operator=(const QString &text);
    // Fields(a) = Fields(b) copies b's value into a, as Fields(a) = text does.
    Field &operator=(const Field &other) { return *this = other.Text(); }

private:
    Recordset *recordset_;
    int column_;
};

// The rows of one SELECT statement, in the manner of an ADO recordset: a
// current row, end-of-file, field access, AddNew/Update, Update of the
// current row, Delete of the current row, and a Filter over the rows read.
//
// A recordset over one table can write; rows it has not read by its first
// write are not read afterwards. It finds its rows by row id, and its
// updates and deletes also require the values it read: a row changed or
// deleted meanwhile is a conflict (DbError::Kind::Conflict), nothing written.
class Recordset {
public:
    // Runs the statement and reads rows as they are reached; the recordset can
    // write. Throws DbError if the database rejects the statement.
    static std::shared_ptr<Recordset> Open(std::shared_ptr<Connection> connection, const SqlStatement &statement);

    // A read-only recordset whose rows are handed in whole, in batches, by a
    // data control's reader (AppendRows). It holds no connection.
    static std::shared_ptr<Recordset> ForRows(const QStringList &columns);
    // Every row of the statement, read on this thread through the engine's row
    // source; read-only. Throws DbError.
    static std::shared_ptr<Recordset> ReadAll(const Session &session, const SqlStatement &statement);

    ~Recordset();

    // Shape.
    int ColumnCount() const { return int(columns_.size()); }
    QStringList ColumnNames() const { return columns_; }
    int ColumnIndex(const QString &name) const;   // -1 when there is none

    // Position, within the rows that pass the filter. Eof() and RecordCount()
    // read on as far as they need; their const forms look only at the rows
    // already there (all of them, once a data control's read is done).
    bool Eof();
    bool Eof() const { return current_ >= visibleCount(); }
    int RecordCount();                 // reads every row
    int RecordCount() const { return visibleCount(); }
    int RowsRead() const { return stored_; }   // before the filter
    void MoveFirst() { moveTo(0); }
    void MoveNext() { moveTo(current_ + 1); }
    void MoveTo(int visibleRow) { moveTo(visibleRow); }

    // Fields of the current row. Throws DbError for an unknown column name.
    Field Fields(const QString &name);
    Field Fields(int position) { return Field(this, position); }
    // Read-only: the field can be read, not assigned.
    const Field Fields(const QString &name) const { return const_cast<Recordset *>(this)->Fields(name); }
    const Field Fields(int position) const { return Field(const_cast<Recordset *>(this), position); }
    QAnyStringView CellText(int visibleRow, int column) const;

    // Writes.
    bool CanWrite() const { return !table_.isEmpty(); }
    void AddNew();
    void Update();
    void Delete();

    // Filter in the language of Filter.h; an empty text shows every row.
    // Throws DbError for a malformed filter, changing nothing.
    void SetFilter(const QString &filter);
    QString Filter() const { return filter_; }

    // Rows read by a data control's reader, one ColumnText per column, all of
    // the same length; they join the end, under the filter. Returns how many
    // of them pass it (they are the last rows now). Each column of `batch` is
    // freed as soon as it is copied, or with Kept left as it is, for the
    // reader to empty and fill again (RowReader::GiveBack).
    enum class BatchMemory { Freed, Kept };
    int AppendRows(std::vector<ColumnText> &batch, BatchMemory memory = BatchMemory::Freed);


private:
    friend class Field;
    enum class EditMode { None, Edit, AddNew };

    explicit Recordset(std::shared_ptr<Connection> connection);
    void start(const SqlStatement &statement);
    int visibleCount() const { return allRows_ ? stored_ : int(visible_.size()); }
    int stored(int visibleRow) const { return allRows_ ? visibleRow : visible_[visibleRow]; }
    bool isDeleted(int stored) const { return stored < int(deleted_.size()) && deleted_[stored]; }
    void listRows();                   // visible_ made explicit
    void filterFrom(int firstStored);  // the rows from there on, under the terms
    bool fetchOne();
    void fetchAll();
    void stopReading();
    void moveTo(int visibleRow);
    int storedRow() const;             // index into the stored rows, -1 at EOF
    QString text(int column) const;
    void assign(int column, const QString &text);
    void insertPending();
    void updatePending();
    struct Written {
        QVariant rowid;      // the row's id after the write
        TableRow row;        // as the write gave it back, numbers as the server's text
        TableRow recorded;   // the same, numbers as numbers (as Connection::readRow() reads them)
    };
    enum class OneRow { Update, Delete };
    Written writeOneRow(const QString &sql, const QVariantList &binds, OneRow write);
    void requireRights(DatabaseRules::Write kind) const;
    bool records() const;
    // `recorded`: the program records the write, so Written::recorded is wanted.
    Written runWrite(const QString &sql, const QVariantList &binds, bool recorded);
    QVariantList shownValues(const Written &written);
    void checkPendingValues() const;
    QVariantList readRow(const QVariant &rowid);
    void appendRow(const QVariantList &values, const QVariant &rowid);
    QString originalsCondition(int stored, QVariantList &binds) const;
    void requireColumn(int column) const;

    std::shared_ptr<Connection> connection_;
    std::unique_ptr<RowCursor> rows_;      // the rows not read yet, while the recordset reads as it goes
    bool lazy_ = true;                     // reads rows as they are reached, and can write
    bool exhausted_ = false;
    bool hasRowId_ = false;
    QString table_;

    QStringList columns_;
    QHash<QString, int> columnIndex_;
    std::vector<ColumnText> text_;         // shown text, column by column
    int stored_ = 0;                       // rows in text_
    std::vector<QVariantList> values_;     // raw values, only while the recordset can write
    std::vector<QVariant> rowids_;         // SQLite's rowid, a server's ctid
    std::vector<char> deleted_;            // sized at the first delete

    QString filter_;
    std::vector<FilterTerm> terms_;
    bool allRows_ = true;                  // every stored row shows, in order: no list needed
    std::vector<int> visible_;             // otherwise the stored rows that show, in order
    int current_ = 0;

    EditMode editMode_ = EditMode::None;
    QHash<int, QString> pending_;
    QList<int> pendingOrder_;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

// The text a user expects for a stored value.
QString DisplayText(const QVariant &value);
