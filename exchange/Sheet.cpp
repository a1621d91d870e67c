#include "Sheet.h"

#include <QFileInfo>

Sheet ReadSheet(const QString &path, const Progress &progress, const ReadLimits &limits)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw FileError(QStringLiteral("无法读取文件 %1。").arg(path));
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return ReadXlsx(path, progress, limits);
    if (suffix == QLatin1String("csv"))
        return ReadCsv(path, progress, limits);
    throw FileError(QStringLiteral("只能导入 Excel 工作簿（.xlsx）或 CSV 文件（.csv）。"));
}

void SheetBuilder::addRow(quint32 number, const std::vector<QString> &cells)
{
    bool any = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].size() > limits_.maxCellChars)
            throw FileError(QStringLiteral("第 %1 行第 %2 列的单元格过长（超过 %3 个字符），文件未导入。")
                                .arg(number).arg(i + 1).arg(limits_.maxCellChars));
        any = any || !cells[i].trimmed().isEmpty();
    }
    if (!any)
        return;
    if (!haveHeadings_) {
        haveHeadings_ = true;
        // Columns up to the last heading; a wider table is no import's.
        std::size_t width = cells.size();
        while (width > 0 && cells[width - 1].trimmed().isEmpty())
            --width;
        if (width > std::size_t(limits_.maxColumns))
            throw FileError(QStringLiteral("第 %1 行（标题行）的列数超过 %2 列的上限，文件未导入。")
                                .arg(number).arg(limits_.maxColumns));
        for (std::size_t i = 0; i < width; ++i)
            sheet_.headings << cells[i].trimmed();
        sheet_.columns.resize(width);
        return;
    }
    for (std::size_t i = 0; i < sheet_.columns.size(); ++i)
        sheet_.columns[i].append(i < cells.size() ? QStringView(cells[i]).trimmed() : QStringView());
    sheet_.rowNumbers.push_back(number);
}

Sheet SheetBuilder::take()
{
    if (!haveHeadings_)
        throw FileError(QStringLiteral("文件是空的，没有标题行。"));
    return std::move(sheet_);
}
