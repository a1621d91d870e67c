#pragma once

#include "TextColumn.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

// A rectangle of cells as the spreadsheet numbers them: rows from 1,
// columns from 0 (A).
struct CellRange {
    quint32 top = 0, bottom = 0;
    int left = 0, right = 0;
    // "C4:C6", or "C4" for one cell.
    QString name() const;
    QString firstCell() const;
};

// A column's letters as the spreadsheet shows them: 0 is A, 26 is AA.
QString ColumnLetters(int column);

// The table an imported file holds: its heading row and the text of every
// cell below it, trimmed, column by column (a million rows cost a million
// offsets, not a million strings).
struct Sheet {
    QStringList headings;                // as tidied by HeadingText()
    std::vector<TextColumn> columns;     // one per heading
    std::vector<quint32> rowNumbers;     // each row's number as the spreadsheet shows it

    QString sheetName;                   // the workbook's sheet the rows came from; "" for a CSV
    QStringList matchingSheets;          // every sheet whose heading row holds the required headings
    quint32 headingRow = 0;              // as the spreadsheet numbers it
    std::vector<CellRange> merges;       // merged ranges that reach below the heading row
    // Formula cells without a stored result, by row (index into rowNumbers)
    // and column; their text is empty.
    std::vector<std::pair<std::size_t, int>> formulasWithoutResult;

    std::size_t rowCount() const { return rowNumbers.size(); }
    QStringView cell(std::size_t row, int column) const { return columns[column].at(row); }
};

// What to look for in a file: the headings its heading row must hold (the
// heading row is the first of the first kHeadingSearchRows rows that holds
// them all), and in a workbook the sheet to read ("" for the first sheet
// whose heading row holds them).
struct SheetChoice {
    QStringList requiredHeadings;
    QString sheetName;
};
constexpr quint32 kHeadingSearchRows = 20;

// A heading as the clerk meant it: blanks (full-width ones too) anywhere in
// it, and a colon at its end, taken off: " 姓　名：" is 姓名.
QString HeadingText(QStringView cell);

// A file that cannot be read as a table: the message says why, for the user.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// The user pressed 取消; nothing has been written.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// Called now and then with the work done so far; false cancels.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Limits against hostile files.
struct ReadLimits {
    qint64 maxCellChars = 32 * 1024;              // far beyond any column, far below a 10 MB cell
    qint64 maxInflatedBytes = qint64(2) << 30;    // one part of a .xlsx, unpacked
    int maxColumns = 256;                         // columns of the heading row; a table has six at most
    qint64 maxSharedChars = qint64(32) << 20;     // all shared strings of a .xlsx together
    int maxMerges = 100000;                       // merged ranges of one sheet
};

// Reads a .xlsx or a .csv (chosen by the file's ending) as `choice` says.
// Throws FileError or Cancelled.
Sheet ReadSheet(const QString &path, const SheetChoice &choice = {}, const Progress &progress = {},
                const ReadLimits &limits = {});

// The two readers behind it.
Sheet ReadCsv(const QString &path, const SheetChoice &choice, const Progress &progress, const ReadLimits &limits);
Sheet ReadXlsx(const QString &path, const SheetChoice &choice, const Progress &progress, const ReadLimits &limits);

// Collects rows as a reader finds them: empty rows are dropped, cells are
// trimmed. The heading row is the first of the first kHeadingSearchRows rows
// that holds every required heading, the rows above it are skipped; when
// none does, the first row with any text is taken (and the import then
// names the headings it lacks).
class SheetBuilder {
public:
    SheetBuilder(const ReadLimits &limits, const QStringList &requiredHeadings);
    // Cells of one row, by column index; `number` as the spreadsheet shows
    // it; `noResult` the columns holding a formula without a stored result.
    void addRow(quint32 number, const std::vector<QString> &cells, const std::vector<int> &noResult = {});
    // A merged range of the sheet; kept when it reaches below the heading row.
    void addMerge(const CellRange &range);
    // Whether the heading row has been found among the rows seen so far.
    bool foundHeadings() const { return foundRequired_; }
    Sheet take();

private:
    struct PendingRow {
        quint32 number;
        std::vector<QString> cells;
        std::vector<int> noResult;
    };
    bool holdsRequired(const std::vector<QString> &cells) const;
    void setHeadings(quint32 number, const std::vector<QString> &cells);
    void addDataRow(quint32 number, const std::vector<QString> &cells, const std::vector<int> &noResult);
    void settleOnFirstRow();

    ReadLimits limits_;
    QStringList required_;
    Sheet sheet_;
    bool haveHeadings_ = false;
    bool foundRequired_ = false;
    std::vector<PendingRow> pending_;   // rows seen while the heading row is still sought
};
