#pragma once

#include "Sheet.h"

#include <QString>
#include <QStringList>

class QAbstractItemModel;
class Recordset;

// The rows to export, exactly as they are shown: headings and cell text.
class ExportSource {
public:
    virtual ~ExportSource() = default;
    virtual QStringList headings() const = 0;
    virtual qint64 rowCount() const = 0;
    virtual QString cell(qint64 row, int column) const = 0;
};

// What a grid shows: the rows its model has now (after its filter).
class ModelSource : public ExportSource {
public:
    explicit ModelSource(const QAbstractItemModel &model) : model_(model) {}
    QStringList headings() const override;
    qint64 rowCount() const override;
    QString cell(qint64 row, int column) const override;

private:
    const QAbstractItemModel &model_;
};

// The visible rows of a recordset (the command line's export).
class RecordsetSource : public ExportSource {
public:
    explicit RecordsetSource(Recordset &recordset) : recordset_(recordset) {}
    QStringList headings() const override;
    qint64 rowCount() const override;
    QString cell(qint64 row, int column) const override;

private:
    Recordset &recordset_;
};

// An Excel workbook: keys (学号, 课程编号, ...) as text so that leading
// zeros stay, numbers as numbers, the heading row frozen. A sheet holds at
// most 1,048,575 rows below its heading; more rows go on to further sheets.
// Written to a temporary file and moved into place at the end, so a failure
// leaves no half file. The sheet is named `sheetName` (what the rows are:
// "成绩信息"), cut to what Excel takes, further sheets "成绩信息 (2)"; with no
// name they are Sheet1, Sheet2, …. Throws FileError or Cancelled.
void ExportXlsx(const ExportSource &source, const QString &path, const Progress &progress = {},
                const QString &sheetName = {});
// A name Excel takes for a sheet: without []:*?/\ and at most `room` characters.
QString SheetName(const QString &name, int room = 31);

// UTF-8 with a byte order mark, so that Excel shows Chinese right. A cell
// beginning with = + - @, a tab or a carriage return gets a leading ' so that
// no spreadsheet runs it as a formula.
void ExportCsv(const ExportSource &source, const QString &path, const Progress &progress = {});

// Chooses by the file's ending (.xlsx or .csv).
void ExportFile(const ExportSource &source, const QString &path, const Progress &progress = {},
                const QString &sheetName = {});

// A cell as CSV writes it (guarded, quoted when needed).
QString CsvField(const QString &text);
