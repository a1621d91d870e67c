// The first sheet of an Excel workbook. A .xlsx is a zip of XML parts: the
// workbook names its sheets, its relations say which part each one is, the
// shared strings hold the text cells point to. Each part is unpacked in
// pieces and parsed as it comes, never whole, and never past a size limit
// (a zip bomb stops there). Formulas are never evaluated: the value Excel
// stored with them is read.

#include "Sheet.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>
#include <zip.h>

namespace {

const QString kNotWorkbook = QStringLiteral("这不是一个有效的 Excel 工作簿（.xlsx）文件，文件未导入。");

class Archive {
public:
    explicit Archive(const QString &path)
    {
        int error = 0;
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!zip_)
            throw FileError(kNotWorkbook);
    }
    ~Archive() { zip_discard(zip_); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool has(const QString &name) const { return zip_name_locate(zip_, name.toUtf8().constData(), 0) >= 0; }

    // Feeds one part to `parse` in pieces; `parse` reads what it can and
    // returns when the reader wants more data.
    template <typename Parse>
    void stream(const QString &name, const ReadLimits &limits, QXmlStreamReader &xml, Parse &&parse,
                const Progress &progress = {})
    {
        const QByteArray utf8 = name.toUtf8();
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(zip_, utf8.constData(), 0, &stat) != 0)
            throw FileError(kNotWorkbook);
        if ((stat.valid & ZIP_STAT_SIZE) && qint64(stat.size) > limits.maxInflatedBytes)
            throw TooLarge(limits);
        zip_file_t *file = zip_fopen(zip_, utf8.constData(), 0);
        if (!file)
            throw FileError(kNotWorkbook);
        struct Close {
            zip_file_t *f;
            ~Close() { zip_fclose(f); }
        } close{file};
        const qint64 total = (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : 0;
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        qint64 inflated = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            if (got < 0)
                throw FileError(QStringLiteral("Excel 文件已损坏（无法解压），文件未导入。"));
            inflated += got;
            if (inflated > limits.maxInflatedBytes)
                throw TooLarge(limits);
            if (got > 0)
                xml.addData(QByteArray(buffer.constData(), qsizetype(got)));
            parse();
            if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                throw FileError(QStringLiteral("Excel 文件已损坏（%1 的 XML 格式错误：%2），文件未导入。")
                                    .arg(name, xml.errorString()));
            if (got == 0)
                break;
            if (progress && !progress(inflated, total))
                throw Cancelled();
        }
        if (xml.hasError())
            throw FileError(QStringLiteral("Excel 文件已损坏（%1 不完整），文件未导入。").arg(name));
    }

private:
    static FileError TooLarge(const ReadLimits &limits)
    {
        return FileError(QStringLiteral("Excel 文件解压后超过 %1 MB，可能是恶意文件，文件未导入。")
                             .arg(limits.maxInflatedBytes >> 20));
    }

    zip_t *zip_ = nullptr;
};

// Excel stores numbers in their shortest form ("2021001", "85.5", sometimes
// "2.021001E+6"): a whole number is shown with all its digits.
QString NumberText(const QString &stored)
{
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (!ok)
        return stored;
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

int ColumnOf(QStringView reference)
{
    int column = 0;
    for (QChar c : reference) {
        if (c >= u'A' && c <= u'Z')
            column = column * 26 + (c.unicode() - u'A' + 1);
        else
            break;
    }
    return column - 1;
}

QString FirstSheetPart(Archive &archive, const ReadLimits &limits)
{
    QString relationId;
    {
        QXmlStreamReader xml;
        archive.stream(QStringLiteral("xl/workbook.xml"), limits, xml, [&] {
            while (relationId.isEmpty() && !xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
                if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                    for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                        if (attribute.name() == QLatin1String("id"))
                            relationId = attribute.value().toString();
                    }
                }
            }
        });
    }
    QString target;
    if (!relationId.isEmpty() && archive.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader xml;
        archive.stream(QStringLiteral("xl/_rels/workbook.xml.rels"), limits, xml, [&] {
            while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
                if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")
                    && xml.attributes().value(QLatin1String("Id")) == relationId)
                    target = xml.attributes().value(QLatin1String("Target")).toString();
            }
        });
    }
    if (target.isEmpty())
        return QStringLiteral("xl/worksheets/sheet1.xml");
    if (target.startsWith(u'/'))
        return target.mid(1);
    return QStringLiteral("xl/") + target;
}

std::vector<QString> SharedStrings(Archive &archive, const ReadLimits &limits)
{
    std::vector<QString> strings;
    const QString part = QStringLiteral("xl/sharedStrings.xml");
    if (!archive.has(part))
        return strings;
    QXmlStreamReader xml;
    QString current;
    bool inItem = false, inText = false;
    int phonetic = 0;   // <rPh> runs carry pronunciation hints, not cell text
    archive.stream(part, limits, xml, [&] {
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::Invalid)
                return;
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == QLatin1String("si")) {
                    inItem = true;
                    current.clear();
                } else if (xml.name() == QLatin1String("rPh")) {
                    ++phonetic;
                } else if (xml.name() == QLatin1String("t") && inItem && !phonetic) {
                    inText = true;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                if (xml.name() == QLatin1String("si")) {
                    strings.push_back(current);
                    inItem = false;
                } else if (xml.name() == QLatin1String("rPh")) {
                    --phonetic;
                } else if (xml.name() == QLatin1String("t")) {
                    inText = false;
                }
            } else if (token == QXmlStreamReader::Characters && inText) {
                current += xml.text();
                if (current.size() > limits.maxCellChars)
                    throw FileError(QStringLiteral("Excel 文件中有一个过长的单元格（超过 %1 个字符），文件未导入。")
                                        .arg(limits.maxCellChars));
            }
        }
    });
    return strings;
}

} // namespace

Sheet ReadXlsx(const QString &path, const Progress &progress, const ReadLimits &limits)
{
    Archive archive(path);
    if (!archive.has(QStringLiteral("xl/workbook.xml")))
        throw FileError(kNotWorkbook);
    const QString sheetPart = FirstSheetPart(archive, limits);
    if (!archive.has(sheetPart))
        throw FileError(kNotWorkbook);
    const std::vector<QString> strings = SharedStrings(archive, limits);

    SheetBuilder builder(limits);
    std::vector<QString> cells;
    QXmlStreamReader xml;
    quint32 rowNumber = 0;
    bool inRow = false;
    // The cell being read.
    int column = -1, nextColumn = 0;
    QString type, value;
    bool inValue = false, inInline = false;
    auto cellTooLong = [&] {
        return FileError(QStringLiteral("第 %1 行有一个过长的单元格（超过 %2 个字符），文件未导入。")
                             .arg(rowNumber).arg(limits.maxCellChars));
    };
    archive.stream(sheetPart, limits, xml, [&] {
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::Invalid)
                return;
            if (token == QXmlStreamReader::StartElement) {
                const QStringView name = xml.name();
                if (name == QLatin1String("row")) {
                    inRow = true;
                    cells.clear();
                    nextColumn = 0;
                    bool ok = false;
                    const quint32 r = xml.attributes().value(QLatin1String("r")).toUInt(&ok);
                    rowNumber = ok ? r : rowNumber + 1;
                } else if (name == QLatin1String("c") && inRow) {
                    const auto attributes = xml.attributes();
                    const QStringView reference = attributes.value(QLatin1String("r"));
                    column = reference.isEmpty() ? nextColumn : ColumnOf(reference);
                    if (column < 0 || column > 16383)
                        throw FileError(kNotWorkbook);
                    nextColumn = column + 1;
                    type = attributes.value(QLatin1String("t")).toString();
                    value.clear();
                } else if (name == QLatin1String("v")) {
                    inValue = true;
                } else if (name == QLatin1String("is")) {
                    inInline = true;
                } else if (name == QLatin1String("t") && inInline) {
                    inValue = true;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                const QStringView name = xml.name();
                if (name == QLatin1String("v") || name == QLatin1String("t")) {
                    inValue = false;
                } else if (name == QLatin1String("is")) {
                    inInline = false;
                } else if (name == QLatin1String("c") && column >= 0) {
                    QString text;
                    if (type == QLatin1String("s")) {
                        bool ok = false;
                        const qulonglong index = value.toULongLong(&ok);
                        if (!ok || index >= strings.size())
                            throw FileError(QStringLiteral("Excel 文件已损坏（第 %1 行引用了不存在的文字），文件未导入。").arg(rowNumber));
                        text = strings[index];
                    } else if (type.isEmpty() || type == QLatin1String("n")) {
                        text = NumberText(value);
                    } else {   // str (a formula's text), inlineStr, b, e: as stored
                        text = value;
                    }
                    if (cells.size() <= std::size_t(column))
                        cells.resize(column + 1);
                    cells[column] = std::move(text);
                    column = -1;
                } else if (name == QLatin1String("row")) {
                    inRow = false;
                    builder.addRow(rowNumber, cells);
                }
            } else if (token == QXmlStreamReader::Characters && inValue) {
                value += xml.text();
                if (value.size() > limits.maxCellChars)
                    throw cellTooLong();
            }
        }
    }, progress);
    return builder.take();
}
