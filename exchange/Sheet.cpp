/*
 * SheetBuilder collects the rows a reader delivers and finds the heading row among the first
 * kHeadingSearchRows rows. Rows seen before that are held in pending_. Once the headings are
 * settled, it stores each trimmed cell column by column, along with merges and formula cells that
 * have no result. ReadSheet picks the reader by the file ending. Readers call addRow and addMerge
 * in sheet order and take() once at the end, which moves the sheet out.
 */
#include "Sheet.h"

#include <QFileInfo>

#include <algorithm>

QString ColumnLetters(int column)
{
    QString letters;
    // Works as bijective base 26. For column 27, c = 28 gives 'B', then c = 1 gives 'A', so the
    // result is "AB". A negative column gives an empty string.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters;
}

QString CellRange::firstCell() const
{
    return ColumnLetters(left) + QString::number(top);
}

QString CellRange::name() const
{
    if (top == bottom && left == right)
        return firstCell();
    return firstCell() + u':' + ColumnLetters(right) + QString::number(bottom);
}

QString HeadingText(QStringView cell)
{
    QString text;
    text.reserve(cell.size());
    for (QChar c : cell) {
        if (!c.isSpace())   // U+3000 is a space to Qt too
            text += c;
    }
    // Any number of trailing ASCII or full-width colons are removed, while colons inside the
    // heading stay.
    while (text.endsWith(u':') || text.endsWith(u'：'))
        text.chop(1);
    return text;
}

Sheet ReadSheet(const QString &path, const SheetChoice &choice, const Progress &progress, const ReadLimits &limits)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw FileError(QStringLiteral("无法读取文件 %1。").arg(path));
    // The ending is lower-cased, so ".XLSX" and ".CSV" are read too.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return ReadXlsx(path, choice, progress, limits);
    if (suffix == QLatin1String("csv"))
        return ReadCsv(path, choice, progress, limits);
    throw FileError(QStringLiteral("只能导入 Excel 工作簿（.xlsx）或 CSV 文件（.csv）。"));
}

SheetBuilder::SheetBuilder(const ReadLimits &limits, const QStringList &requiredHeadings)
    : limits_(limits)
{
    // The required headings are tidied the same way as cells, so the comparison is like for like.
    for (const QString &heading : requiredHeadings)
        required_ << HeadingText(heading);
}

bool SheetBuilder::holdsRequired(const std::vector<QString> &cells) const
{
    QStringList headings;
    for (const QString &cell : cells)
        headings << HeadingText(cell);
    // With no required headings, all_of is true, so the first row with text becomes the heading
    // row.
    return std::all_of(required_.begin(), required_.end(),
                       [&headings](const QString &name) { return headings.contains(name); });
}

void SheetBuilder::addRow(quint32 number, const std::vector<QString> &cells, const std::vector<int> &noResult)
{
    bool any = !noResult.empty();   // a formula without its result is not an empty cell
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The length limit applies to every row, including the titles above the heading row.
        if (cells[i].size() > limits_.maxCellChars)
            throw FileError(QStringLiteral("第 %1 行第 %2 列的单元格过长（超过 %3 个字符），文件未导入。")
                                .arg(number).arg(i + 1).arg(limits_.maxCellChars));
        any = any || !QStringView(cells[i]).trimmed().isEmpty();
    }
    if (haveHeadings_) {
        if (any)
            addDataRow(number, cells, noResult);
        return;
    }
    // The search ends at row 21, or once 20 rows with text are pending. The first pending row then
    // becomes the heading row, and this row counts as data.
    if (number > kHeadingSearchRows || pending_.size() >= kHeadingSearchRows)
        settleOnFirstRow();
    if (haveHeadings_) {
        if (any)
            addDataRow(number, cells, noResult);
        return;
    }
    // Empty rows before the headings are not held and do not count toward the 20.
    if (!any)
        return;
    if (holdsRequired(cells)) {
        pending_.clear();   // titles and notes above the heading row
        foundRequired_ = true;
        setHeadings(number, cells);
        return;
    }
    pending_.push_back({number, cells, noResult});
}

// No row among the first ones holds the required headings: the first row
// with any text stands as the heading row, so that the import can say which
// headings it lacks.
void SheetBuilder::settleOnFirstRow()
{
    if (pending_.empty())
        return;
    // The pending rows are moved out and then cleared, because a moved-from vector is not
    // guaranteed to be empty.
    std::vector<PendingRow> rows = std::move(pending_);
    pending_.clear();
    setHeadings(rows.front().number, rows.front().cells);
    for (std::size_t i = 1; i < rows.size(); ++i)
        addDataRow(rows[i].number, rows[i].cells, rows[i].noResult);
}

void SheetBuilder::setHeadings(quint32 number, const std::vector<QString> &cells)
{
    haveHeadings_ = true;
    sheet_.headingRow = number;
    // Columns up to the last heading; a wider table is no import's.
    std::size_t width = cells.size();
    // Blank trailing heading cells are dropped, while blank headings between named ones stay as
    // empty headings.
    while (width > 0 && cells[width - 1].trimmed().isEmpty())
        --width;
    if (width > std::size_t(limits_.maxColumns))
        throw FileError(QStringLiteral("第 %1 行（标题行）的列数超过 %2 列的上限，文件未导入。")
                            .arg(number).arg(limits_.maxColumns));
    for (std::size_t i = 0; i < width; ++i)
        sheet_.headings << HeadingText(cells[i]);
    sheet_.columns.resize(width);
}

void SheetBuilder::addDataRow(quint32 number, const std::vector<QString> &cells, const std::vector<int> &noResult)
{
    const std::size_t row = sheet_.rowNumbers.size();
    for (std::size_t i = 0; i < sheet_.columns.size(); ++i)
        sheet_.columns[i].append(i < cells.size() ? QStringView(cells[i]).trimmed() : QStringView());
    for (int column : noResult) {
        // A formula column beyond the heading width is ignored. The row index is the row's place
        // among the data rows.
        if (column >= 0 && std::size_t(column) < sheet_.columns.size())
            sheet_.formulasWithoutResult.emplace_back(row, column);
    }
    sheet_.rowNumbers.push_back(number);
}

void SheetBuilder::addMerge(const CellRange &range)
{
    // Merges that arrive before the headings are known are kept for now, and take() drops those
    // that end on or above the heading row.
    if (range.bottom <= sheet_.headingRow && haveHeadings_)
        return;   // a title above the table, or the heading row's own
    // Only kept merges count toward the limit.
    if (int(sheet_.merges.size()) >= limits_.maxMerges)
        throw FileError(QStringLiteral("工作表的合并单元格超过 %1 个，文件未导入。").arg(limits_.maxMerges));
    sheet_.merges.push_back(range);
}

Sheet SheetBuilder::take()
{
    // Settling first makes a short file with no matching heading row still yield the first row
    // with text as its headings.
    settleOnFirstRow();
    if (!haveHeadings_)
        throw FileError(QStringLiteral("文件是空的，没有标题行。"));
    auto &merges = sheet_.merges;
    merges.erase(std::remove_if(merges.begin(), merges.end(),
                                [this](const CellRange &range) { return range.bottom <= sheet_.headingRow; }),
                 merges.end());
    // The sheet is moved out, so the builder holds nothing useful afterwards.
    return std::move(sheet_);
}
