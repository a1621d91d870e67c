/*
 * Writes the rows of an ExportSource as an .xlsx workbook or a .csv file; ExportFile picks the
 * format from the file's ending. The workbook goes through WorkbookWriter into "path.part" and
 * then replaces the target, and it moves on to a new sheet every kRowsPerSheet rows. The CSV goes
 * through a QSaveFile and is flushed in chunks of about 1 MiB. Both exports poll `progress` every
 * 20,000 rows, throw Cancelled when it returns false, and report rows of rows when they finish.
 */
#include "Export.h"

#include "WorkbookWriter.h"

#include "db/FileReplace.h"
#include "db/Recordset.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>


namespace {

// Columns whose text is a number the user computes with.
bool IsNumberColumn(const QString &heading)
{
    // The heading must match exactly; any other heading is written as text.
    static const QStringList numbers{QStringLiteral("学分"),     QStringLiteral("分数"),       QStringLiteral("绩点"),
                                     QStringLiteral("平均绩点"), QStringLiteral("修读学分"),   QStringLiteral("获得学分"),
                                     QStringLiteral("累计平均绩点"), QStringLiteral("不及格门数"), QStringLiteral("班级排名"),
                                     QStringLiteral("年级排名")};
    return numbers.contains(heading);
}

constexpr qint64 kRowsPerSheet = 1048575;   // Excel's rows less the heading

FileError CannotWrite(const QString &path, const QString &why = {})
{
    // With no `why` the message is "无法写入文件 X。"; otherwise the reason follows after "：".
    return FileError(QStringLiteral("无法写入文件 %1%2。").arg(path, why.isEmpty() ? QString() : QStringLiteral("：") + why));
}

} // namespace

QStringList ModelSource::headings() const
{
    QStringList result;
    for (int c = 0; c < model_.columnCount(); ++c)
        result << model_.headerData(c, Qt::Horizontal).toString();
    return result;
}

qint64 ModelSource::rowCount() const
{
    return model_.rowCount();
}

QString ModelSource::cell(qint64 row, int column) const
{
    // Model indexes take an int row, so the qint64 row is narrowed here.
    return model_.data(model_.index(int(row), column)).toString();
}

QStringList RecordsetSource::headings() const
{
    return recordset_.ColumnNames();
}

qint64 RecordsetSource::rowCount() const
{
    return recordset_.RecordCount();
}

QString RecordsetSource::cell(qint64 row, int column) const
{
    return recordset_.CellText(int(row), column).toString();
}

QString SheetName(const QString &name, int room)
{
    QString clean;
    for (const QChar c : name) {
        if (!QStringView(u"[]:*?/\\").contains(c) && c.unicode() >= 0x20)
            clean += c;
    }
    // The name is trimmed again after the cut so that no space is left at its end. The loop then
    // strips apostrophes one at a time from either end, so "''a'" becomes "a".
    clean = clean.trimmed().left(room).trimmed();
    // A name may not begin or end with an apostrophe.
    while (clean.startsWith(u'\'') || clean.endsWith(u'\''))
        clean = clean.startsWith(u'\'') ? clean.mid(1) : clean.chopped(1);
    return clean;
}

void ExportXlsx(const ExportSource &source, const QString &path, const Progress &progress, const QString &sheetName)
{
    const QString part = path + QStringLiteral(".part");
    // Clears a .part left by an earlier run before writing a new one.
    QFile::remove(part);
    const QStringList headings = source.headings();
    std::vector<bool> number;
    for (const QString &h : headings)
        number.push_back(IsNumberColumn(h));
    const qint64 rows = source.rowCount();
    const QString name = SheetName(sheetName, 26);   // room for " (99)"
    try {
        WorkbookWriter book(part);
        int sheets = 0;
        auto newSheet = [&] {
            ++sheets;
            // The first sheet keeps the plain name and later ones get " (2)", " (3)" and so on. An
            // empty name is passed on as it is, for the writer to name.
            book.beginSheet(name.isEmpty() || sheets == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(sheets),
                            headings, number);
        };
        newSheet();
        // The strings live in `cells` so that the views handed to addRow stay valid. Both vectors
        // are reused for every row.
        std::vector<QString> cells(std::size_t(headings.size()));
        std::vector<QStringView> views(cells.size());
        for (qint64 r = 0; r < rows; ++r) {
            if (progress && r % 20000 == 0 && !progress(r, rows))
                throw Cancelled();
            // At r = 1,048,575 the second sheet begins, so the first holds rows 0 to 1,048,574.
            if (r > 0 && r % kRowsPerSheet == 0)
                newSheet();
            for (std::size_t c = 0; c < cells.size(); ++c) {
                cells[c] = source.cell(r, int(c));
                views[c] = cells[c];
            }
            book.addRow(views);
        }
        book.finish();
    } catch (...) {
        // Any exception, Cancelled included, removes the partial file and is rethrown. The writer
        // in the try block has already been destroyed at this point.
        QFile::remove(part);
        throw;
    }
    // The target is replaced only after finish() succeeds, so it is never half written.
    if (!ReplaceFile(part, path)) {
        QFile::remove(part);
        throw CannotWrite(path);
    }
    if (progress)
        progress(rows, rows);
}

QString CsvField(const QString &text)
{
    QString field = text;
    if (!field.isEmpty()) {
        const QChar first = field.at(0);
        // Guards against formulas: "=1+1" is written as "'=1+1".
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            field.prepend(u'\'');
    }
    // Quotes are doubled inside quotes: a"b becomes "a""b".
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r')) {
        field.replace(u'"', QLatin1String("\"\""));
        field = u'"' + field + u'"';
    }
    return field;
}

void ExportCsv(const ExportSource &source, const QString &path, const Progress &progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw CannotWrite(path, file.errorString());
    // Starts with the UTF-8 byte order mark.
    QByteArray out("\xEF\xBB\xBF");
    auto line = [&out](const QStringList &cells) {
        for (int c = 0; c < cells.size(); ++c) {
            if (c)
                out += ',';
            out += CsvField(cells.at(c)).toUtf8();
        }
        out += "\r\n";
    };
    const QStringList headings = source.headings();
    line(headings);
    const qint64 rows = source.rowCount();
    QStringList cells;
    for (qint64 r = 0; r < rows; ++r) {
        if (progress && r % 20000 == 0 && !progress(r, rows))
            throw Cancelled();   // the save file is discarded: nothing is left behind
        cells.clear();
        for (int c = 0; c < headings.size(); ++c)
            cells << source.cell(r, c);
        line(cells);
        // Flushes once the buffer passes 1 MiB, so memory stays bounded for large exports.
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size())
                throw CannotWrite(path, file.errorString());
            out.clear();
        }
    }
    if (file.write(out) != out.size() || !file.commit())
        throw CannotWrite(path, file.errorString());
    if (progress)
        progress(rows, rows);
}

void ExportFile(const ExportSource &source, const QString &path, const Progress &progress, const QString &sheetName)
{
    // The ending is lowercased, so ".XLSX" also works. Any other ending throws before any file is
    // touched.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        ExportXlsx(source, path, progress, sheetName);
    else if (suffix == QLatin1String("csv"))
        ExportCsv(source, path, progress);
    else
        throw FileError(QStringLiteral("只能导出为 Excel 工作簿（.xlsx）或 CSV 文件（.csv）。"));
}
