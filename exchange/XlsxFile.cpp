// The first sheet of an Excel workbook. A .xlsx is a zip of XML parts: the
// workbook names its sheets, its relations say which part each one is, the
// shared strings hold the text cells point to. Each part is unpacked in
// pieces and parsed as it comes, never whole, and never past a size limit
// (a zip bomb stops there). Formulas are never evaluated: the value Excel
// stored with them is read.

#include "Sheet.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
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

    // The unpacked size the zip gives for a part (unpacking never goes past
    // it, nor past the limit); -1 when it gives none.
    qint64 size(const QString &name) const
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(zip_, name.toUtf8().constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return -1;
        return qint64(stat.size);
    }

    // Unpacks one part piece by piece into `sink`, never past the limit.
    template <typename Sink>
    void inflate(const QString &name, const ReadLimits &limits, Sink &&sink, const Progress &progress = {})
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
        QByteArray buffer(1 << 18, Qt::Uninitialized);
        qint64 inflated = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            if (got < 0)
                throw FileError(QStringLiteral("Excel 文件已损坏（无法解压），文件未导入。"));
            inflated += got;
            if (inflated > limits.maxInflatedBytes)
                throw TooLarge(limits);
            sink(QByteArrayView(buffer.constData(), qsizetype(got)));   // an empty piece: the end
            if (got == 0)
                break;
            if (progress && !progress(inflated, total))
                throw Cancelled();
        }
    }

    // One small part through QXmlStreamReader; `parse` reads what it can and
    // returns when the reader wants more data.
    template <typename Parse>
    void stream(const QString &name, const ReadLimits &limits, QXmlStreamReader &xml, Parse &&parse)
    {
        inflate(name, limits, [&](QByteArrayView piece) {
            if (!piece.isEmpty())
                xml.addData(piece.toByteArray());
            parse();
            if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                throw Malformed(name, xml.errorString());
        });
        if (xml.hasError())
            throw Malformed(name, QStringLiteral("文件不完整"));
    }

    static FileError Malformed(const QString &name, const QString &why)
    {
        return FileError(QStringLiteral("Excel 文件已损坏（%1 的 XML 格式错误：%2），文件未导入。").arg(name, why));
    }

private:
    static FileError TooLarge(const ReadLimits &limits)
    {
        return FileError(QStringLiteral("Excel 文件解压后超过 %1 MB，可能是恶意文件，文件未导入。")
                             .arg(limits.maxInflatedBytes >> 20));
    }

    zip_t *zip_ = nullptr;
};

// The next token of a part. A document type declaration is refused before
// anything else is read: its entities could expand a few bytes into
// gigabytes, and no part Excel writes has one.
QXmlStreamReader::TokenType NextToken(QXmlStreamReader &xml, const QString &part)
{
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::DTD)
        throw FileError(QStringLiteral("Excel 文件的 %1 含有文档类型声明（DTD），可能是恶意文件，文件未导入。").arg(part));
    return token;
}

// Thrown by a scanner that has seen enough of a sheet.
struct SeenEnough {};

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

// A name against a literal, without measuring the literal each time.
template <std::size_t N>
bool Is(QByteArrayView name, const char (&literal)[N])
{
    return name.size() == qsizetype(N - 1) && std::memcmp(name.data(), literal, N - 1) == 0;
}

int ColumnOf(QByteArrayView reference)
{
    int column = 0;
    for (char c : reference) {
        if (c < 'A' || c > 'Z' || column > 16384)
            break;
        column = column * 26 + (c - 'A' + 1);
    }
    return column - 1;
}

// A cell's place ("C12") as its column (from 0) and row (from 1); false
// for anything else.
bool CellOf(QByteArrayView reference, int &column, quint32 &row)
{
    qsizetype letters = 0;
    while (letters < reference.size() && reference[letters] >= 'A' && reference[letters] <= 'Z')
        ++letters;
    if (letters == 0 || letters > 3 || letters == reference.size() || reference.size() - letters > 7)
        return false;
    column = ColumnOf(reference.first(letters));
    bool ok = false;
    row = reference.sliced(letters).toByteArray().toUInt(&ok);
    return ok && row > 0 && column >= 0 && column <= 16383;
}

// One sheet of the workbook: its name and the part that holds it.
struct SheetPart {
    QString name;
    QString part;
    bool hidden = false;
};

// The workbook's sheets in the order its tabs show them.
std::vector<SheetPart> SheetParts(Archive &archive, const ReadLimits &limits)
{
    struct Entry {
        QString name, relationId;
        bool hidden;
    };
    std::vector<Entry> entries;
    {
        QXmlStreamReader xml;
        const QString part = QStringLiteral("xl/workbook.xml");
        archive.stream(part, limits, xml, [&] {
            while (!xml.atEnd() && NextToken(xml, part) != QXmlStreamReader::Invalid) {
                if (!xml.isStartElement() || xml.name() != QLatin1String("sheet"))
                    continue;
                if (entries.size() >= 4096)
                    throw FileError(QStringLiteral("Excel 文件的工作表多于 4096 个，文件未导入。"));
                Entry entry{{}, {}, false};
                for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("id"))
                        entry.relationId = attribute.value().toString();
                    else if (attribute.name() == QLatin1String("name"))
                        entry.name = attribute.value().toString();
                    else if (attribute.name() == QLatin1String("state"))
                        entry.hidden = attribute.value() != QLatin1String("visible");
                }
                entries.push_back(std::move(entry));
            }
        });
    }
    QHash<QString, QString> targets;
    if (archive.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader xml;
        const QString part = QStringLiteral("xl/_rels/workbook.xml.rels");
        archive.stream(part, limits, xml, [&] {
            while (!xml.atEnd() && NextToken(xml, part) != QXmlStreamReader::Invalid) {
                if (xml.isStartElement() && xml.name() == QLatin1String("Relationship"))
                    targets.insert(xml.attributes().value(QLatin1String("Id")).toString(),
                                   xml.attributes().value(QLatin1String("Target")).toString());
            }
        });
    }
    std::vector<SheetPart> sheets;
    for (const Entry &entry : entries) {
        const QString target = targets.value(entry.relationId);
        if (target.isEmpty())
            continue;
        sheets.push_back({entry.name, target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target, entry.hidden});
    }
    if (sheets.empty())
        sheets.push_back({QString(), QStringLiteral("xl/worksheets/sheet1.xml"), false});
    return sheets;
}

// The shared strings, no more of them than the sheet, `sheetBytes` long,
// could point to (each pointing cell takes 20 bytes or more), and no more
// text in all than the limit.
std::vector<QString> SharedStrings(Archive &archive, const ReadLimits &limits, qint64 sheetBytes)
{
    constexpr qint64 kSmallestCell = sizeof("<c t=\"s\"><v>0</v></c>") - 1;
    const qint64 most = std::max<qint64>(sheetBytes, 0) / kSmallestCell + 1;
    qint64 chars = 0;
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
            const auto token = NextToken(xml, part);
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
                    if (qint64(strings.size()) >= most)
                        throw FileError(QStringLiteral("Excel 文件的共享文字（%1）多于工作表所能引用的 %2 条，可能是恶意文件，文件未导入。")
                                            .arg(part).arg(most));
                    chars += current.size();
                    if (chars > limits.maxSharedChars)
                        throw FileError(QStringLiteral("Excel 文件的共享文字（%1）超过 %2 个字符，文件未导入。")
                                            .arg(part).arg(limits.maxSharedChars));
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


// The sheet itself, by far the largest part (about 240 bytes a row), read
// by a scanner of its own: a general XML reader spends several times longer
// on it than the rest of an import together. It checks what makes XML
// well-formed (tags nest and close, attributes are quoted, references are
// known) and refuses a document type declaration outright; it knows the
// few elements a sheet's cells use: row, c, v, is and t.
class SheetScanner {
public:
    SheetScanner(SheetBuilder &builder, const std::vector<QString> &strings, const ReadLimits &limits, QString part)
        : builder_(builder), strings_(strings), limits_(limits), part_(std::move(part)) {}

    // Throw SeenEnough once the heading row is found, or the rows it may
    // be among are past.
    void stopAfterHeadingSearch() { headingSearchOnly_ = true; }

    // The next piece of the part; an empty piece ends it.
    void feed(QByteArrayView piece)
    {
        if (piece.isEmpty())
            return;
        pending_.append(piece.data(), piece.size());
        qsizetype at = 0;
        while (at < pending_.size()) {
            const qsizetype used = token(pending_.constData() + at, pending_.size() - at);
            if (used == 0)
                break;   // an incomplete token: wait for more
            at += used;
        }
        pending_.remove(0, at);
        if (pending_.size() > limits_.maxCellChars * 4 + 4096)
            throw tooLong();
    }

    void finish()
    {
        if (!pending_.trimmed().isEmpty() || !openEnds_.empty() || !sawRoot_)
            throw Archive::Malformed(part_, QStringLiteral("文件不完整"));
    }

private:
    FileError malformed(const char *why) const { return Archive::Malformed(part_, QString::fromUtf8(why)); }
    FileError tooLong() const
    {
        return FileError(QStringLiteral("第 %1 行有一个过长的单元格（超过 %2 个字符），文件未导入。")
                             .arg(rowNumber_).arg(limits_.maxCellChars));
    }

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_'
               || c == '-' || c == '.' || (static_cast<unsigned char>(c) >= 0x80);
    }
    static QByteArrayView LocalName(QByteArrayView name)
    {
        // Names are a few letters: a loop here beats a call for each tag.
        for (qsizetype i = name.size() - 1; i >= 0; --i) {
            if (name[i] == ':')
                return name.sliced(i + 1);
        }
        return name;
    }

    // Character data with its references resolved, appended to `out`.
    void appendText(const char *p, qsizetype n, QByteArray &out) const
    {
        for (qsizetype i = 0; i < n; ++i) {
            if (p[i] != '&') {
                const void *amp = std::memchr(p + i, '&', std::size_t(n - i));
                const qsizetype run = amp ? static_cast<const char *>(amp) - (p + i) : n - i;
                out.append(p + i, run);
                i += run - 1;
                continue;
            }
            const qsizetype semi = QByteArrayView(p + i, n - i).indexOf(';');
            if (semi < 2)
                throw malformed("未结束的字符引用");
            const QByteArrayView name(p + i + 1, semi - 1);
            if (Is(name, "lt")) out += '<';
            else if (Is(name, "gt")) out += '>';
            else if (Is(name, "amp")) out += '&';
            else if (Is(name, "quot")) out += '"';
            else if (Is(name, "apos")) out += '\'';
            else if (name.startsWith('#')) {
                bool ok = false;
                const uint code = name.startsWith("#x") ? name.sliced(2).toByteArray().toUInt(&ok, 16)
                                                        : name.sliced(1).toByteArray().toUInt(&ok, 10);
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    throw malformed("无效的字符引用");
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1).toUtf8();
            } else {
                throw malformed("未知的实体引用");
            }
            i += semi;
        }
        if (out.size() > limits_.maxCellChars * 4)
            throw tooLong();
    }

    // Handles one token at p; returns its length, or 0 when it is not whole yet.
    qsizetype token(const char *p, qsizetype n)
    {
        if (p[0] != '<') {
            const qsizetype lt = QByteArrayView(p, n).indexOf('<');
            const qsizetype length = lt < 0 ? n : lt;
            if (lt < 0 && collecting_ && length > limits_.maxCellChars * 4)
                throw tooLong();
            if (lt < 0)
                return 0;
            if (collecting_)
                appendText(p, length, value_);
            else if (openEnds_.empty() && !QByteArrayView(p, length).trimmed().isEmpty())
                throw malformed("根元素之外有文字");
            return length;
        }
        if (n < 2)
            return 0;
        const QByteArrayView rest(p, n);
        if (p[1] == '?') {
            const qsizetype end = rest.indexOf("?>");
            return end < 0 ? 0 : end + 2;
        }
        if (p[1] == '!' && rest.startsWith("<!--")) {
            const qsizetype end = rest.indexOf("-->");
            return end < 0 ? 0 : end + 3;
        }
        if (p[1] == '!' && rest.startsWith("<![CDATA[")) {
            const qsizetype end = rest.indexOf("]]>");
            if (end < 0)
                return 0;
            if (collecting_) {
                value_.append(p + 9, end - 9);   // many sections in one value add up
                if (value_.size() > limits_.maxCellChars * 4)
                    throw tooLong();
            }
            return end + 3;
        }
        if (p[1] == '!') {
            if (n < 9)
                return 0;   // "<!DOCTYPE" or "<![CDATA[" cannot be told yet
            throw malformed("不允许文档类型声明");
        }
        const qsizetype gt = tagEnd(p, n);
        if (gt == 0)
            return 0;
        if (p[1] == '/') {
            qsizetype i = 2;
            while (i < gt && IsNameChar(p[i]))
                ++i;
            const QByteArrayView name(p + 2, i - 2);
            while (i < gt && IsSpace(p[i]))
                ++i;
            if (i != gt || openEnds_.empty() || QByteArrayView(open_).sliced(openStart()) != name)
                throw malformed("结束标签不匹配");
            open_.truncate(openStart());
            openEnds_.pop_back();
            endElement(LocalName(name));
            return gt + 1;
        }
        // A start tag: its name, its attributes, and whether it closes itself.
        qsizetype i = 1;
        while (i < gt && IsNameChar(p[i]))
            ++i;
        const QByteArrayView name(p + 1, i - 1);
        if (name.isEmpty())
            throw malformed("标签没有名称");
        const bool empty = p[gt - 1] == '/';
        const qsizetype attributesEnd = empty ? gt - 1 : gt;
        attributes_.clear();
        while (i < attributesEnd) {
            if (!IsSpace(p[i]))
                throw malformed("属性格式错误");
            while (i < attributesEnd && IsSpace(p[i]))
                ++i;
            if (i == attributesEnd)
                break;
            const qsizetype nameStart = i;
            while (i < attributesEnd && IsNameChar(p[i]))
                ++i;
            const QByteArrayView attribute(p + nameStart, i - nameStart);
            while (i < attributesEnd && IsSpace(p[i]))
                ++i;
            if (attribute.isEmpty() || i >= attributesEnd || p[i] != '=')
                throw malformed("属性格式错误");
            ++i;
            while (i < attributesEnd && IsSpace(p[i]))
                ++i;
            if (i >= attributesEnd || (p[i] != '"' && p[i] != '\''))
                throw malformed("属性值没有引号");
            const char quote = p[i++];
            const qsizetype valueStart = i;
            while (i < attributesEnd && p[i] != quote)
                ++i;
            if (i >= attributesEnd)
                throw malformed("属性值没有结束");
            attributes_.push_back({LocalName(attribute), QByteArrayView(p + valueStart, i - valueStart)});
            ++i;
        }
        if (openEnds_.empty()) {
            if (sawRoot_)
                throw malformed("有多个根元素");
            sawRoot_ = true;
        }
        startElement(LocalName(name));
        if (empty)
            endElement(LocalName(name));
        else {
            open_.append(name.data(), name.size());
            openEnds_.push_back(open_.size());
        }
        return gt + 1;
    }

    // The '>' that ends the tag at p (quotes respected), 0 when not yet here.
    qsizetype tagEnd(const char *p, qsizetype n) const
    {
        char quote = 0;
        for (qsizetype i = 1; i < n; ++i) {
            if (quote) {
                if (p[i] == quote)
                    quote = 0;
            } else if (p[i] == '"' || p[i] == '\'') {
                quote = p[i];
            } else if (p[i] == '>') {
                return i;
            } else if (p[i] == '<') {
                throw malformed("标签中有“<”");
            }
        }
        return 0;
    }

    template <std::size_t N>
    QByteArrayView attribute(const char (&name)[N]) const
    {
        for (const auto &[key, value] : attributes_) {
            if (Is(key, name))
                return value;
        }
        return {};
    }

    void startElement(QByteArrayView name)
    {
        if (Is(name, "row")) {
            for (QString &cell : cells_)
                cell.truncate(0);   // kept allocated for the next row's cells
            noResult_.clear();
            nextColumn_ = 0;
            bool ok = false;
            const uint r = attribute("r").toByteArray().toUInt(&ok);
            rowNumber_ = ok ? r : rowNumber_ + 1;
            inRow_ = true;
        } else if (Is(name, "c") && inRow_) {
            const QByteArrayView reference = attribute("r");
            column_ = reference.isEmpty() ? nextColumn_ : ColumnOf(reference);
            if (column_ < 0 || column_ > 16383)
                throw malformed("单元格位置无效");
            nextColumn_ = column_ + 1;
            const QByteArrayView type = attribute("t");
            type_ = Is(type, "s") ? CellType::Shared : (type.isEmpty() || Is(type, "n")) ? CellType::Number : CellType::Text;
            value_.truncate(0);
            formula_ = sawValue_ = false;
        } else if (Is(name, "v") || (Is(name, "t") && inInline_)) {
            collecting_ = column_ >= 0;
            sawValue_ = true;
        } else if (Is(name, "is")) {
            inInline_ = true;
        } else if (Is(name, "f")) {
            formula_ = column_ >= 0;
        } else if (Is(name, "mergeCell")) {
            builder_.addMerge(mergedRange(attribute("ref")));
        }
    }

    CellRange mergedRange(QByteArrayView reference) const
    {
        const qsizetype colon = reference.indexOf(':');
        const QByteArrayView first = colon < 0 ? reference : reference.first(colon);
        const QByteArrayView last = colon < 0 ? reference : reference.sliced(colon + 1);
        CellRange range;
        if (!CellOf(first, range.left, range.top) || !CellOf(last, range.right, range.bottom))
            throw malformed("合并单元格位置无效");
        if (range.top > range.bottom)
            std::swap(range.top, range.bottom);
        if (range.left > range.right)
            std::swap(range.left, range.right);
        return range;
    }

    // A formula Excel has worked out carries its result; one written by a
    // program that cannot calculate carries none, or an empty number.
    bool withoutResult() const
    {
        return formula_ && (!sawValue_ || (value_.isEmpty() && type_ != CellType::Text));
    }

    void endElement(QByteArrayView name)
    {
        if (Is(name, "v") || Is(name, "t")) {
            collecting_ = false;
        } else if (Is(name, "is")) {
            inInline_ = false;
        } else if (Is(name, "c") && column_ >= 0) {
            if (cells_.size() <= std::size_t(column_))
                cells_.resize(column_ + 1);
            QString &text = cells_[column_];
            if (withoutResult()) {
                noResult_.push_back(column_);
                text.truncate(0);
            } else if (type_ == CellType::Shared) {
                bool ok = false;
                const qulonglong index = value_.toULongLong(&ok);
                if (!ok || index >= strings_.size())
                    throw FileError(QStringLiteral("Excel 文件已损坏（第 %1 行引用了不存在的文字），文件未导入。").arg(rowNumber_));
                text = strings_[index];
            } else if (type_ == CellType::Number) {
                text = NumberText(QString::fromLatin1(value_));
            } else {   // str (a formula's text), inlineStr, b, e: as stored
                // Decoded into the cell's buffer of the row before, as
                // QString::fromUtf8 would (a leading BOM kept) but without
                // an allocation a cell.
                text.resize(value_.size());
                const QChar *end = fromUtf8_.appendToBuffer(text.data(), value_);
                text.truncate(end - text.constData());
            }
            column_ = -1;
        } else if (Is(name, "row")) {
            inRow_ = false;
            builder_.addRow(rowNumber_, cells_, noResult_);
            if (headingSearchOnly_ && (builder_.foundHeadings() || rowNumber_ >= kHeadingSearchRows))
                throw SeenEnough();
        }
    }

    SheetBuilder &builder_;
    const std::vector<QString> &strings_;
    ReadLimits limits_;
    QString part_;
    QByteArray pending_;
    // Names of the elements open now, one after the other, and where each ends.
    QByteArray open_;
    std::vector<qsizetype> openEnds_;
    qsizetype openStart() const { return openEnds_.size() > 1 ? openEnds_[openEnds_.size() - 2] : 0; }
    bool sawRoot_ = false;
    std::vector<std::pair<QByteArrayView, QByteArrayView>> attributes_;
    // The row and cell being read.
    std::vector<QString> cells_;   // a cell not in the row is empty
    QStringDecoder fromUtf8_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
    std::vector<int> noResult_;   // columns of this row whose formula has no result
    quint32 rowNumber_ = 0;
    bool inRow_ = false, inInline_ = false, collecting_ = false, formula_ = false, sawValue_ = false;
    bool headingSearchOnly_ = false;
    int column_ = -1, nextColumn_ = 0;
    enum class CellType { Number, Shared, Text } type_ = CellType::Number;
    QByteArray value_;
};

} // namespace

namespace {

// Reads one sheet whole, or with `headingSearchOnly` no further than its
// heading row needs.
SheetBuilder ScanSheet(Archive &archive, const QString &part, const std::vector<QString> &strings,
                       const SheetChoice &choice, const ReadLimits &limits, bool headingSearchOnly,
                       const Progress &progress = {})
{
    SheetBuilder builder(limits, choice.requiredHeadings);
    SheetScanner scanner(builder, strings, limits, part);
    if (headingSearchOnly)
        scanner.stopAfterHeadingSearch();
    try {
        archive.inflate(part, limits, [&scanner](QByteArrayView piece) { scanner.feed(piece); }, progress);
        scanner.finish();
    } catch (const SeenEnough &) {
    }
    return builder;
}

QString SheetNames(const std::vector<SheetPart> &sheets)
{
    QStringList names;
    for (const SheetPart &sheet : sheets)
        names << sheet.name;
    return names.join(QStringLiteral("、"));
}

} // namespace

// Every visible sheet is looked at as far as its heading row; the one asked
// for, else the first whose heading row holds the required headings (else
// the first), is read whole.
Sheet ReadXlsx(const QString &path, const SheetChoice &choice, const Progress &progress, const ReadLimits &limits)
{
    Archive archive(path);
    if (!archive.has(QStringLiteral("xl/workbook.xml")))
        throw FileError(kNotWorkbook);
    std::vector<SheetPart> sheets = SheetParts(archive, limits);
    sheets.erase(std::remove_if(sheets.begin(), sheets.end(), [&archive](const SheetPart &sheet) { return !archive.has(sheet.part); }),
                 sheets.end());
    if (sheets.empty())
        throw FileError(kNotWorkbook);
    qint64 sheetBytes = 0;
    for (const SheetPart &sheet : sheets) {
        const qint64 size = archive.size(sheet.part);
        sheetBytes = std::min(sheetBytes + (size < 0 ? limits.maxInflatedBytes : size), qint64(sheets.size()) * limits.maxInflatedBytes);
    }
    const std::vector<QString> strings = SharedStrings(archive, limits, sheetBytes);

    QStringList matching;
    const SheetPart *chosen = nullptr;
    if (!choice.requiredHeadings.isEmpty()) {
        for (const SheetPart &sheet : sheets) {
            if (!sheet.hidden && ScanSheet(archive, sheet.part, strings, choice, limits, true).foundHeadings()) {
                matching << sheet.name;
                if (!chosen)
                    chosen = &sheet;
            }
        }
    }
    if (!choice.sheetName.isEmpty()) {
        const auto named = std::find_if(sheets.begin(), sheets.end(),
                                        [&choice](const SheetPart &sheet) { return sheet.name == choice.sheetName; });
        if (named == sheets.end())
            throw FileError(QStringLiteral("工作簿中没有名为“%1”的工作表（有：%2），文件未导入。")
                                .arg(choice.sheetName, SheetNames(sheets)));
        chosen = &*named;
    }
    if (!chosen)
        chosen = &sheets.front();
    Sheet sheet = ScanSheet(archive, chosen->part, strings, choice, limits, false, progress).take();
    sheet.sheetName = chosen->name;
    sheet.matchingSheets = matching;
    return sheet;
}
