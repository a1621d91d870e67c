#pragma once

#include "Sheet.h"

#include "school/Tables.h"
#include "db/DbError.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Connection;

enum class ImportKind { Students, Courses, Scores };

// One column an import reads, found in the file by its heading; the table
// it goes to. Both as the school's one description of its tables gives them.
using ImportColumn = ColumnDescription;
using ImportTable = TableDescription;
const ImportTable &ImportTableOf(ImportKind kind);

// What happens to one row of the file.
enum class Fate : quint8 { New, Same, Differs, Refused };

// The preview of an import: every row of the file with its fate, worked out
// against the rows stored now. Nothing is written until WriteImport().
class ImportPlan {
public:
    // Finds the columns by heading and classifies every row. Throws
    // FileError naming a missing required column, or Cancelled.
    static ImportPlan Make(ImportKind kind, Sheet sheet, const std::shared_ptr<Connection> &connection,
                           const Progress &progress = {});

    ImportKind kind() const { return kind_; }
    // The table's columns that the file has, key columns first.
    QStringList columns() const { return columns_; }
    // Headings of the file that no column of the table carries.
    QStringList ignoredHeadings() const { return ignored_; }
    // The first few of them for a message, and how many more there are.
    QString ignoredHeadingsText() const;

    // Where the rows came from: the workbook's sheet ("" for a CSV), the
    // sheets that could have been (each holds the required headings), and
    // the heading row as the spreadsheet numbers it.
    QString sheetName() const { return sheet_.sheetName; }
    QStringList matchingSheets() const { return sheet_.matchingSheets; }
    quint32 headingRow() const { return sheet_.headingRow; }
    // "标题行：第 3 行".
    QString headingRowText() const;
    // Merged ranges that reach into the rows below the heading row: the
    // first few for a message ("C4:C6、A10:F10 等 12 处"), "" when none.
    QString mergesText() const;
    // The sentence that names them, for the preview and the command line.
    QString mergesNote() const;

    std::size_t rowCount() const { return fates_.size(); }
    quint32 rowNumber(std::size_t row) const { return sheet_.rowNumbers[row]; }
    Fate fate(std::size_t row) const { return fates_[row]; }
    // Every reason the row is refused, in the order of the columns they
    // concern; reason() joins them with "；".
    QStringList reasons(std::size_t row) const;
    QString reason(std::size_t row) const { return reasons(row).join(QStringLiteral("；")); }
    // The file's value for columns()[column].
    QStringView value(std::size_t row, int column) const { return sheet_.cell(row, sheetColumn_[column]); }
    std::vector<QStringView> values(std::size_t row) const;
    // The stored values (in columns() order) of a row whose fate is Differs.
    QStringList storedValues(std::size_t row) const { return stored_.value(row); }
    std::size_t count(Fate fate) const;

    // Rows (by the file's row numbers) that a write found changed or deleted
    // since an earlier preview; the preview names them.
    void markConflicts(const QList<quint32> &rowNumbers) { conflicts_ = rowNumbers; }
    bool conflicted(std::size_t row) const { return conflicts_.contains(rowNumber(row)); }

private:
    ImportPlan() = default;
    // Refuses the row for a reason that concerns columns_[column] (a key
    // of two columns counts as its first).
    void refuse(std::size_t row, int column, const QString &reason);
    bool hasReason(std::size_t row, int column) const;
    void checkCells(const ImportTable &table);
    void checkFormulas();
    void checkMerges();
    struct KeyIndex;   // the file's rows by key
    void findDuplicates(const ImportTable &table, KeyIndex &index);
    void checkReferences(const std::shared_ptr<Connection> &connection);
    void compareStored(const ImportTable &table, const KeyIndex &index, const std::shared_ptr<Connection> &connection,
                       const Progress &progress);

    ImportKind kind_ = ImportKind::Students;
    Sheet sheet_;
    QStringList columns_;
    std::vector<int> sheetColumn_;       // per column of columns_, its column in the sheet
    std::vector<int> tableColumn_;       // per column of columns_, its index in the ImportTable
    int keyCount_ = 0;
    QStringList ignored_;
    std::vector<Fate> fates_;
    struct Reason {
        int column;
        QString text;
    };
    QHash<std::size_t, std::vector<Reason>> reasons_;   // in the order of their columns
    QHash<std::size_t, QStringList> stored_;
    QList<quint32> conflicts_;
};

// An import refused because rows it would update changed or went since the
// preview read them; `rows` are their numbers in the file. Nothing written.
class ImportConflict : public DbError {
public:
    explicit ImportConflict(const QList<quint32> &rows);
    QList<quint32> rows() const { return rows_; }

private:
    QList<quint32> rows_;
};

struct ImportResult {
    std::size_t added = 0;
    std::size_t updated = 0;
};

// Writes the plan's new rows, and with `update` its differing rows, in one
// transaction: all of them or none. Refused and unchanged rows are skipped.
// A row is updated only while it still holds what the preview read.
// Throws ImportConflict, DbError or Cancelled (nothing written).
ImportResult WriteImport(const ImportPlan &plan, Connection &connection, bool update, const Progress &progress = {});

// The headings every import of this kind needs, for messages.
QString RequiredHeadings(ImportKind kind);

// What a reader looks for in a file for an import of this kind: the heading
// row that holds the required headings, on `sheetName` or the first sheet
// that has one.
SheetChoice ImportChoice(ImportKind kind, const QString &sheetName = {});
