#pragma once

#include "ColumnText.h"
#include "Filter.h"
#include "Rights.h"
#include "SqlStatement.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class Connection;
class Recordset;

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
    enum class Fetch {
        Lazy,       // rows are read as they are reached; the recordset can write
        All,        // every row is read at once and the statement released; read-only
    };

    // Runs the statement; throws DbError if the database rejects it.
    static std::shared_ptr<Recordset> Open(std::shared_ptr<Connection> connection,
                                           const SqlStatement &statement, Fetch fetch = Fetch::Lazy);
    ~Recordset();

    // Shape.
    int ColumnCount() const { return int(columns_.size()); }
    QStringList ColumnNames() const { return columns_; }
    int ColumnIndex(const QString &name) const;   // -1 when there is none

    // Position, within the rows that pass the filter.
    bool Eof();
    int RecordCount();                 // reads every row
    void MoveFirst() { moveTo(0); }
    void MoveNext() { moveTo(current_ + 1); }
    void MoveTo(int visibleRow) { moveTo(visibleRow); }

    // Fields of the current row. Throws DbError for an unknown column name.
    Field Fields(const QString &name);
    Field Fields(int position) { return Field(this, position); }
    QStringView CellText(int visibleRow, int column) const;

    // Writes.
    bool CanWrite() const { return !table_.isEmpty(); }
    void AddNew();
    void Update();
    void Delete();

    // Filter in the language of Filter.h; an empty text shows every row.
    void SetFilter(const QString &filter);
    QString Filter() const { return filter_; }


private:
    friend class Field;
    enum class EditMode { None, Edit, AddNew };

    Recordset(std::shared_ptr<Connection> connection, Fetch fetch);
    void start(const SqlStatement &statement);
    bool fetchOne();
    void fetchAll();
    void stopReading();
    void moveTo(int visibleRow);
    int storedRow() const;             // index into the stored rows, -1 at EOF
    QString text(int column) const;
    void assign(int column, const QString &text);
    void insertPending();
    void updatePending();
    void writeOneRow(const QString &sql, const QVariantList &binds, qint64 rowid);
    void requireRights(Rights::Write kind) const;
    void checkPendingValues() const;
    QVariantList readRow(qint64 rowid);
    void appendRow(const QVariantList &values, qint64 rowid);
    QString originalsCondition(int stored, QVariantList &binds) const;
    void requireColumn(int column) const;

    std::shared_ptr<Connection> connection_;
    QSqlQuery query_;
    Fetch fetch_;
    bool exhausted_ = false;
    bool hasRowId_ = false;
    QString table_;

    QStringList columns_;
    QHash<QString, int> columnIndex_;
    std::vector<ColumnText> text_;         // shown text, column by column
    std::vector<QVariantList> values_;     // raw values, only while the recordset can write
    std::vector<qint64> rowids_;
    std::vector<char> deleted_;

    QString filter_;
    std::vector<FilterTerm> terms_;
    std::vector<int> visible_;             // stored rows that pass the filter, in order
    int current_ = 0;

    EditMode editMode_ = EditMode::None;
    QHash<int, QString> pending_;
    QList<int> pendingOrder_;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

// The text a user expects for a stored value.
QString DisplayText(const QVariant &value);
