// CSV as Excel writes it: fields separated by commas, rows by line breaks,
// a field in double quotes may hold commas, line breaks and doubled quotes.
// The text is UTF-8 (with or without a byte order mark) or GB18030/GBK, which
// Excel uses on a Chinese Windows; the encoding is told from the bytes.

#include "Sheet.h"

#include <QFile>
#include <QStringDecoder>

namespace {

enum class Encoding { Utf8, Gb18030 };

bool IsUtf8(const QByteArray &bytes, qsizetype from)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = from; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        quint32 min;
        if ((c & 0xE0) == 0xC0) { more = 1; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { more = 2; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { more = 3; min = 0x10000; }
        else return false;
        if (i + more >= n)
            return false;
        quint32 code = c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

bool IsGb18030(const QByteArray &bytes)
{
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid())
        return false;
    // In chunks, so that a large file is never decoded twice whole.
    constexpr qsizetype chunk = 1 << 20;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        (void)QString(decoder.decode(QByteArrayView(bytes.constData() + at, std::min(chunk, bytes.size() - at))));
        if (decoder.hasError())
            return false;
    }
    return true;
}

QString Where(qint64 row)
{
    return QStringLiteral("第 %1 行").arg(row);
}

} // namespace

Sheet ReadCsv(const QString &path, const SheetChoice &choice, const Progress &progress, const ReadLimits &limits)
{
    if (!choice.sheetName.isEmpty())
        throw FileError(QStringLiteral("CSV 文件没有工作表，不能选择工作表“%1”。").arg(choice.sheetName));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("无法读取文件 %1。").arg(path));
    const QByteArray bytes = file.readAll();

    qsizetype start = 0;
    Encoding encoding;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        start = 3;
        if (!IsUtf8(bytes, start))
            throw FileError(QStringLiteral("文件标明是 UTF-8 编码，但其中有不是 UTF-8 的文字，文件未导入。"));
        encoding = Encoding::Utf8;
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        throw FileError(QStringLiteral("文件是 UTF-16 编码，请在 Excel 中另存为“CSV UTF-8”后再导入。"));
    } else if (IsUtf8(bytes, 0)) {
        encoding = Encoding::Utf8;
    } else if (IsGb18030(bytes)) {
        encoding = Encoding::Gb18030;
    } else {
        throw FileError(QStringLiteral("无法识别文件的文字编码（只能导入 UTF-8 或 GB18030/GBK 编码的 CSV 文件），文件未导入。"));
    }

    // The delimiters are ASCII, and no byte of a multi-byte character in
    // either encoding is: the bytes are split first, each field decoded after.
    auto decode = [encoding](const char *data, qsizetype size) -> QString {
        if (encoding == Encoding::Utf8)
            return QString::fromUtf8(data, size);
        QStringDecoder decoder("GB18030");
        return decoder.decode(QByteArrayView(data, size));
    };

    SheetBuilder builder(limits, choice.requiredHeadings);
    std::vector<QString> cells;
    QByteArray field;
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = start;
    quint32 row = 1;
    const qint64 maxBytes = limits.maxCellChars * 4;
    qint64 nextReport = 0;
    while (i < n) {
        if (progress && i >= nextReport) {
            if (!progress(i, n))
                throw Cancelled();
            nextReport = i + (1 << 20);
        }
        // One record.
        cells.clear();
        for (;;) {
            field.clear();
            if (i < n && p[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= n)
                        throw FileError(Where(row) + QStringLiteral("：引号没有结束，文件未导入。"));
                    if (p[i] == '"') {
                        if (i + 1 < n && p[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += p[i++];
                    if (field.size() > maxBytes)
                        throw FileError(Where(row) + QStringLiteral("：单元格过长（超过 %1 个字符），文件未导入。").arg(limits.maxCellChars));
                }
                if (i < n && p[i] != ',' && p[i] != '\n' && p[i] != '\r')
                    throw FileError(Where(row) + QStringLiteral("：引号后面还有文字（引号不成对），文件未导入。"));
            } else {
                const qsizetype begin = i;
                while (i < n && p[i] != ',' && p[i] != '\n' && p[i] != '\r') {
                    if (p[i] == '"')
                        throw FileError(Where(row) + QStringLiteral("：单元格中间有一个单独的引号，文件未导入。"));
                    ++i;
                }
                if (i - begin > maxBytes)
                    throw FileError(Where(row) + QStringLiteral("：单元格过长（超过 %1 个字符），文件未导入。").arg(limits.maxCellChars));
                field = QByteArray::fromRawData(p + begin, i - begin);
            }
            QString cell = decode(field.constData(), field.size());
            // The guard an export puts before a formula-like cell comes off.
            if (cell.size() > 1 && cell.at(0) == u'\'' && QStringView(u"=+-@\t\r").contains(cell.at(1)))
                cell.remove(0, 1);
            // Past the column limit only one more cell with text is kept,
            // enough for the heading row to be refused as too wide.
            if (int(cells.size()) < limits.maxColumns
                || (int(cells.size()) == limits.maxColumns && !cell.trimmed().isEmpty()))
                cells.push_back(std::move(cell));
            if (i < n && p[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        if (i < n && p[i] == '\r')
            ++i;
        if (i < n && p[i] == '\n')
            ++i;
        builder.addRow(row++, cells);
    }
    return builder.take();
}
