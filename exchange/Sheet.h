#pragma once

#include "TextColumn.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

// The table an imported file holds: its heading row and the text of every
// cell below it, trimmed, column by column (a million rows cost a million
// offsets, not a million strings).
struct Sheet {
    QStringList headings;
    std::vector<TextColumn> columns;     // one per heading
    std::vector<quint32> rowNumbers;     // each row's number as the spreadsheet shows it

    std::size_t rowCount() const { return rowNumbers.size(); }
    QStringView cell(std::size_t row, int column) const { return columns[column].at(row); }
};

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
};

// Reads the first sheet of a .xlsx or a .csv (chosen by the file's ending).
// Throws FileError or Cancelled.
Sheet ReadSheet(const QString &path, const Progress &progress = {}, const ReadLimits &limits = {});

// The two readers behind it.
Sheet ReadCsv(const QString &path, const Progress &progress, const ReadLimits &limits);
Sheet ReadXlsx(const QString &path, const Progress &progress, const ReadLimits &limits);

// Collects rows as a reader finds them: empty rows are dropped, the first
// row with any text is the heading row, cells are trimmed.
class SheetBuilder {
public:
    explicit SheetBuilder(const ReadLimits &limits) : limits_(limits) {}
    // Cells of one row, by column index; `number` as the spreadsheet shows it.
    void addRow(quint32 number, const std::vector<QString> &cells);
    Sheet take();

private:
    ReadLimits limits_;
    Sheet sheet_;
    bool haveHeadings_ = false;
};
