#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <deque>
#include <future>
#include <vector>

// An Excel workbook written as it goes: every text cell inline (no shared
// strings), the rows of a sheet packed while the next ones are made. A
// sheet's XML is cut into pieces that are deflated on other threads, at
// zlib's fastest level, and joined into one zip entry: a million rows take
// about as long as writing their text. What it writes: keys as text in a
// column formatted as text (leading zeros stay), numbers as numbers, the
// heading row bold and frozen. Parts other than the sheets are a few lines.
//
//   WorkbookWriter book(path);
//   book.beginSheet(name, headings, numberColumns);
//   for (...) book.addRow(cells);     // QStringView per column, "" for none
//   book.finish();                    // throws FileError; nothing is complete before
//
// A sheet is at most 4 GB of XML (a zip without its 64-bit extension).
class WorkbookWriter {
public:
    // Creates (truncates) `path`. Throws FileError.
    explicit WorkbookWriter(const QString &path);
    ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter &) = delete;
    WorkbookWriter &operator=(const WorkbookWriter &) = delete;

    // Ends the sheet before it, if any. `name` as Excel takes it ("" for SheetN).
    void beginSheet(const QString &name, const QStringList &headings, const std::vector<bool> &numberColumns);
    void addRow(const std::vector<QStringView> &cells);
    // The workbook's other parts and the zip's directory. Throws FileError.
    void finish();

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint64 packed = 0;
        quint64 size = 0;
        quint64 offset = 0;
    };
    struct Piece {
        QByteArray packed;
        quint32 crc = 0;
        quint64 size = 0;
    };

    void beginEntry(const QByteArray &name);
    void writeEntryData(const QByteArray &xml);   // queued for packing
    void endEntry();
    void addPart(const QByteArray &name, const QByteArray &xml);
    void endSheet();
    void flushXml(bool all);
    void takeOldestPiece();
    void write(const QByteArray &bytes);
    void appendCell(int column, QStringView text, bool number, bool named);

    QFile file_;
    quint64 written_ = 0;
    std::vector<Entry> entries_;
    std::deque<std::future<Piece>> packing_;
    QByteArray xml_;            // the sheet's XML not yet handed to a packer
    bool inSheet_ = false;
    quint64 row_ = 0;           // rows of the current sheet, heading included
    QStringList sheetNames_;
    std::vector<bool> numbers_;
    quint16 dosTime_ = 0, dosDate_ = 0;
};
