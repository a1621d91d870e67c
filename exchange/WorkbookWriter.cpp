/*
 * Writes an xlsx workbook straight to a file as a zip archive built by hand, so a sheet is never
 * held whole in memory. Callers open each sheet with beginSheet, add rows with addRow, and end
 * with finish. Each sheet is one zip entry: its XML gathers in xml_ and is handed to a background
 * deflate task about every 2 MiB. The packed pieces are written back in order, their CRCs are
 * combined, and each entry's sizes go in a data descriptor after its data. finish writes the fixed
 * package parts and then the central directory from the offsets in entries_. There are no zip64
 * fields, so any size or offset past 4 GB throws.
 */
#include "WorkbookWriter.h"

#include "Sheet.h"

#include <QDateTime>

#include <charconv>
#include <limits>
#include <zlib.h>

namespace {

// 2 << 20 is 2 MiB, that is 2,097,152 bytes.
constexpr int kPieceBytes = 2 << 20;   // the XML one packer takes at a time
// Once more than this many pieces are pending, writeEntryData blocks on the oldest one.
constexpr std::size_t kPacking = 4;    // pieces being packed at once, at most
// This is the largest value a 32-bit zip size or offset field can hold.
constexpr quint64 kZipLimit = std::numeric_limits<quint32>::max();

FileError CannotWrite(const QString &path, const QString &why = {})
{
    // When a reason is given, it follows the path after a full-width colon.
    return FileError(QStringLiteral("无法写入文件 %1%2。").arg(path, why.isEmpty() ? QString() : QStringLiteral("：") + why));
}

void Put16(QByteArray &out, quint32 value)
{
    // Zip fields are little-endian: 0x0201 goes out as the bytes 01 02.
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

void Put32(QByteArray &out, quint32 value)
{
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

QByteArray Escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// "A", …, "Z", "AA", …: the column's letters.
void AppendColumnName(QByteArray &out, int column)
{
    // Uses bijective base 26, collecting the least significant letter first and then reversing.
    // Column 0 gives c = 1, which is "A". Column 26 gives c = 27, which yields 'A' and then c = 1,
    // another 'A', so "AA". Column 27 gives "AB". At most four letters are produced.
    char letters[4];
    int n = 0;
    for (int c = column + 1; c > 0 && n < 4; c = (c - 1) / 26)
        letters[n++] = char('A' + (c - 1) % 26);
    while (n > 0)
        out += letters[--n];
}

// The text as XML character data in UTF-8: & < > escaped, a control
// character as Excel writes it (_x0001_), a broken surrogate as U+FFFD.
void AppendText(QByteArray &out, QStringView text)
{
    // Encodes UTF-8 by hand from UTF-16 units, one unit per pass unless a surrogate pair is
    // joined.
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    for (; p < end; ++p) {
        char32_t c = *p;
        if (c < 0x80) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += QByteArray("_x00") + char("0123456789ABCDEF"[c >> 4]) + char("0123456789ABCDEF"[c & 15]) + '_';
            else
                out += char(c);
            continue;
        }
        // A high surrogate followed by a low one makes one code point. For example, D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xd800 && c < 0xdc00 && p + 1 < end && p[1] >= 0xdc00 && p[1] < 0xe000)
            c = 0x10000 + ((c - 0xd800) << 10) + (*++p - 0xdc00);
        else if (c >= 0xd800 && c < 0xe000)
            c = 0xfffd;
        // The lead byte depends on the size of the code point. The last six bits always go out at
        // the end as a continuation byte, so U+00E9 becomes C3 A9.
        if (c < 0x800) {
            out += char(0xc0 | (c >> 6));
        } else if (c < 0x10000) {
            out += char(0xe0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3f));
        } else {
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
        }
        out += char(0x80 | (c & 0x3f));
    }
}

// A number as Excel reads it back to the same double; false for text that
// is no number (which is then written as text).
bool AppendNumber(QByteArray &out, QStringView text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return false;
    char buffer[32];
    // Without a format argument, to_chars writes the shortest text that parses back to the same
    // double.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // On failure nothing has been appended yet, so the caller can write the cell as text instead.
    if (error != std::errc())
        return false;
    out.append(buffer, int(end - buffer));
    return true;
}

// One piece of a zip entry, packed on its own: raw deflate ending on a
// byte boundary (a sync flush), so that pieces join into one stream.
struct Packed {
    QByteArray bytes;
    quint32 crc = 0;
};

// No dictionary carries over from one piece to the next, which is what lets each piece be packed
// on its own thread.
Packed Pack(const QByteArray &xml)
{
    Packed packed;
    // Takes the CRC of the unpacked bytes, to be merged into the entry's CRC later.
    packed.crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(xml.constData()), uInt(xml.size())));
    z_stream stream{};
    // Level 1 is zlib's fastest. Negative window bits give raw deflate with no zlib header or
    // trailer, as zip entries hold.
    deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Allows deflateBound plus a little room for the empty stored block the sync flush adds, so
    // one deflate call takes all the input.
    packed.bytes.resize(int(deflateBound(&stream, uLong(xml.size())) + 16));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(xml.constData()));
    stream.avail_in = uInt(xml.size());
    stream.next_out = reinterpret_cast<Bytef *>(packed.bytes.data());
    stream.avail_out = uInt(packed.bytes.size());
    // Uses a sync flush, not a finish: the output ends on a byte boundary without the final-block
    // bit, so the next piece can follow it in the same stream.
    deflate(&stream, Z_SYNC_FLUSH);
    packed.bytes.resize(int(stream.total_out));
    deflateEnd(&stream);
    return packed;
}

const char *const kSheetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

// In cellXfs, index 0 is the default, index 1 uses the built-in text number format, and index 2
// uses the bold font.
const char *const kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// Style numbers of kStyles' cellXfs.
constexpr char kTextStyle = '1';
// Each style number is a single character written straight into an s attribute, so a style number
// must stay one digit.
constexpr char kHeadingStyle = '2';

} // namespace

WorkbookWriter::WorkbookWriter(const QString &path)
    : file_(path)
{
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw CannotWrite(path, file_.errorString());
    const QDateTime now = QDateTime::currentDateTime();
    // DOS time keeps seconds in halves: 14:30:59 gives (14 << 11) | (30 << 5) | 29 = 29661. Every
    // entry shares this one stamp.
    dosTime_ = quint16((now.time().hour() << 11) | (now.time().minute() << 5) | (now.time().second() / 2));
    // DOS dates count years from 1980, so an earlier clock is clamped to 1980.
    dosDate_ = quint16(((std::max(now.date().year(), 1980) - 1980) << 9) | (now.date().month() << 5) | now.date().day());
}

WorkbookWriter::~WorkbookWriter()
{
    // Pending pieces are waited for but not written. Without finish, the file has no central
    // directory.
    for (std::future<Piece> &piece : packing_)
        piece.wait();   // the packers read xml that goes with this object
}

void WorkbookWriter::write(const QByteArray &bytes)
{
    // A short write throws. written_ counts only the bytes that reached the file, and it gives
    // each entry's offset and the directory's position.
    if (file_.write(bytes) != bytes.size())
        throw CannotWrite(file_.fileName(), file_.errorString());
    written_ += quint64(bytes.size());
}

void WorkbookWriter::beginEntry(const QByteArray &name)
{
    // The entry's offset goes in a 32-bit directory field, so starting an entry past the limit is
    // refused.
    if (written_ > kZipLimit)
        throw CannotWrite(file_.fileName(), QStringLiteral("工作簿超过 4 GB"));
    // CRC and sizes start at zero and grow piece by piece; the offset is where this header starts.
    entries_.push_back({name, 0, 0, 0, written_});
    QByteArray header;
    Put32(header, 0x04034b50);
    Put16(header, 20);
    Put16(header, 0x0808);   // sizes follow the data; names in UTF-8
    Put16(header, 8);        // deflate
    Put16(header, dosTime_);
    Put16(header, dosDate_);
    // CRC and both sizes are unknown before packing, so they are zero here and come in the
    // descriptor instead.
    Put32(header, 0);
    Put32(header, 0);
    Put32(header, 0);
    Put16(header, quint32(name.size()));
    Put16(header, 0);
    write(header + name);
}

void WorkbookWriter::writeEntryData(const QByteArray &xml)
{
    // The task gets its own copy of the bytes, so the caller may clear or reuse its buffer at
    // once.
    packing_.push_back(std::async(std::launch::async, [xml] {
        const Packed packed = Pack(xml);
        return Piece{packed.bytes, packed.crc, quint64(xml.size())};
    }));
    // Pieces leave only from the front, so they are written in the order given, however the tasks
    // finish.
    while (packing_.size() > kPacking)
        takeOldestPiece();
}

void WorkbookWriter::takeOldestPiece()
{
    // get waits for that task and rethrows anything the task threw.
    const Piece piece = packing_.front().get();
    packing_.pop_front();
    Entry &entry = entries_.back();
    // entry.crc starts at 0, the CRC of no data, so combining it with the first piece gives that
    // piece's CRC. Each later piece extends the CRC by the piece's length.
    entry.crc = quint32(crc32_combine(entry.crc, piece.crc, z_off_t(piece.size)));
    entry.size += piece.size;
    entry.packed += quint64(piece.packed.size());
    write(piece.packed);
}

void WorkbookWriter::endEntry()
{
    while (!packing_.empty())
        takeOldestPiece();
    Entry &entry = entries_.back();
    write(QByteArray("\x03\x00", 2));   // the last, empty block of the stream
    // These two bytes count toward the packed size that the descriptor and the directory report.
    entry.packed += 2;
    // The data is already in the file when this throws.
    if (entry.size > kZipLimit || entry.packed > kZipLimit)
        throw CannotWrite(file_.fileName(), QStringLiteral("一张工作表超过 4 GB"));
    QByteArray descriptor;
    // Writes the descriptor signature, then the CRC, packed size and unpacked size, as the 0x0808
    // flag in the header announced.
    Put32(descriptor, 0x08074b50);
    Put32(descriptor, entry.crc);
    Put32(descriptor, quint32(entry.packed));
    Put32(descriptor, quint32(entry.size));
    write(descriptor);
}

void WorkbookWriter::addPart(const QByteArray &name, const QByteArray &xml)
{
    // A small part goes through as a single piece.
    beginEntry(name);
    writeEntryData(xml);
    endEntry();
}

void WorkbookWriter::flushXml(bool all)
{
    if (xml_.size() >= kPieceBytes || (all && !xml_.isEmpty())) {
        writeEntryData(xml_);
        xml_.clear();
        // Leaves room past kPieceBytes for the row that crosses it, since rows are appended whole
        // before the size check.
        xml_.reserve(kPieceBytes + (64 << 10));
    }
}

void WorkbookWriter::beginSheet(const QString &name, const QStringList &headings, const std::vector<bool> &numberColumns)
{
    // Closes any open sheet first, so sheets can follow one another without an explicit end.
    endSheet();
    const int number = int(sheetNames_.size()) + 1;
    // An empty name falls back to SheetN, where N is this sheet's position counting from 1.
    sheetNames_ << (name.isEmpty() ? QStringLiteral("Sheet%1").arg(number) : name);
    numbers_ = numberColumns;
    // Missing flags are padded as text columns and extra flags are dropped, so numbers_ holds one
    // flag per heading.
    numbers_.resize(std::size_t(headings.size()), false);
    // This is the same sheetN.xml name that finish lists in the content types and relationships.
    beginEntry(QStringLiteral("xl/worksheets/sheet%1.xml").arg(number).toUtf8());
    inSheet_ = true;
    xml_ = kSheetHead;
    // Only the first sheet is selected; the pane freezes the heading row.
    xml_ += QByteArray("<sheetViews><sheetView ") + (number == 1 ? "tabSelected=\"1\" " : "")
        + "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
          "<selection pane=\"bottomLeft\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    if (!headings.isEmpty()) {
        xml_ += "<cols>";
        for (int c = 0; c < headings.size(); ++c) {
            // Columns that are not numbers get the text style, so values typed into them later
            // stay text.
            xml_ += "<col min=\"" + QByteArray::number(c + 1) + "\" max=\"" + QByteArray::number(c + 1)
                + "\" width=\"14.7109375\" customWidth=\"1\"" + (numbers_[std::size_t(c)] ? "" : " style=\"1\"") + "/>";
        }
        xml_ += "</cols>";
    }
    xml_ += "<sheetData><row r=\"1\">";
    for (int c = 0; c < headings.size(); ++c) {
        xml_ += "<c s=\"";
        xml_ += kHeadingStyle;
        xml_ += "\" t=\"inlineStr\"><is><t>";
        AppendText(xml_, headings.at(c));
        xml_ += "</t></is></c>";
    }
    xml_ += "</row>";
    // The heading row is row 1, so the first addRow writes r="2".
    row_ = 1;
}

// Called only with non-empty text, which front and back require. For example, with cells "a", "",
// "c" in row 5, the third cell is written with r="C5".
void WorkbookWriter::appendCell(int column, QStringView text, bool number, bool named)
{
    xml_ += "<c";
    if (named) {   // after an empty cell: the reader needs the place
        xml_ += " r=\"";
        AppendColumnName(xml_, column);
        xml_ += QByteArray::number(row_);
        xml_ += '"';
    }
    if (number) {
        const int start = int(xml_.size());
        xml_ += "><v>";
        // On failure the partial tag is cut back to start, and the value is then written as a text
        // cell.
        if (AppendNumber(xml_, text)) {
            xml_ += "</v></c>";
            return;
        }
        xml_.truncate(start);
    }
    xml_ += " s=\"";
    xml_ += kTextStyle;
    xml_ += '"';
    // Blanks at either end are kept only when asked for.
    const bool blanks = text.front().isSpace() || text.back().isSpace();
    xml_ += blanks ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
    AppendText(xml_, text);
    xml_ += "</t></is></c>";
}

void WorkbookWriter::addRow(const std::vector<QStringView> &cells)
{
    ++row_;
    xml_ += "<row r=\"";
    xml_ += QByteArray::number(row_);
    xml_ += "\">";
    bool gap = false;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // Empty cells are left out. Once one is skipped, gap stays set, so every later cell in the
        // row carries its reference.
        if (cells[c].isEmpty()) {
            gap = true;
            continue;
        }
        // Columns beyond the flags are written as text.
        appendCell(int(c), cells[c], c < numbers_.size() && numbers_[c], gap);
    }
    xml_ += "</row>";
    // Checks only after whole rows. The pieces join into one byte stream, so where they split has
    // no effect on the XML.
    flushXml(false);
}

void WorkbookWriter::endSheet()
{
    // Lets beginSheet and finish call this whether or not a sheet is open.
    if (!inSheet_)
        return;
    xml_ += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
            "footer=\"0.3\"/></worksheet>";
    // Packs the remainder, however short, before the entry closes.
    flushXml(true);
    endEntry();
    inSheet_ = false;
}

void WorkbookWriter::finish()
{
    endSheet();
    const int sheets = int(sheetNames_.size());
    QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/xl/workbook.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                       "<Override PartName=\"/xl/styles.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    QByteArray book = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                      "<bookViews><workbookView/></bookViews><sheets>";
    QByteArray links = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Sheet i gets the part sheeti.xml, sheetId i and relationship rIdi, so the three lists agree.
    for (int i = 1; i <= sheets; ++i) {
        const QByteArray n = QByteArray::number(i);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        book += "<sheet name=\"" + Escaped(sheetNames_.at(i - 1)) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        links += "<Relationship Id=\"rId" + n
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
              "Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    // The styles relationship takes the next free id: with two sheets it is rId3.
    links += "<Relationship Id=\"rId" + QByteArray::number(sheets + 1)
        + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
          "</Relationships>";
    addPart("[Content_Types].xml", types + "</Types>");
    addPart("_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                           "Target=\"xl/workbook.xml\"/></Relationships>");
    addPart("xl/workbook.xml", book + "</sheets></workbook>");
    addPart("xl/_rels/workbook.xml.rels", links);
    addPart("xl/styles.xml", kStyles);

    // The directory starts where the last entry ended.
    const quint64 directoryAt = written_;
    QByteArray directory;
    for (const Entry &entry : entries_) {
        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        Put16(directory, 20);
        // Uses the same version, flag and method values as each local header.
        Put16(directory, 0x0808);
        Put16(directory, 8);
        Put16(directory, dosTime_);
        Put16(directory, dosDate_);
        Put32(directory, entry.crc);
        Put32(directory, quint32(entry.packed));
        Put32(directory, quint32(entry.size));
        Put16(directory, quint32(entry.name.size()));
        Put32(directory, 0);   // no extra field, no comment
        Put32(directory, 0);   // disk 0, no internal attributes
        Put32(directory, 0);   // no external attributes
        Put32(directory, quint32(entry.offset));
        directory += entry.name;
    }
    // The directory's offset and size are 32-bit fields of the end record.
    if (directoryAt + quint64(directory.size()) > kZipLimit)
        throw CannotWrite(file_.fileName(), QStringLiteral("工作簿超过 4 GB"));
    Put32(directory, 0x06054b50);
    // Covers this disk's number and the directory's starting disk, both 0.
    Put32(directory, 0);
    Put16(directory, quint32(entries_.size()));
    Put16(directory, quint32(entries_.size()));
    // Twelve bytes of the end record are already in directory; subtracting them leaves the size of
    // the central directory alone.
    Put32(directory, quint32(directory.size() - 12));
    Put32(directory, quint32(directoryAt));
    Put16(directory, 0);
    write(directory);
    if (!file_.flush())
        throw CannotWrite(file_.fileName(), file_.errorString());
    // Closes the file, so nothing can be written after finish.
    file_.close();
}
