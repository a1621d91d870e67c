// Any bytes as the sheets of a .xlsx: the input goes into a well-formed
// workbook of two sheets (its shared strings a few known texts), so that
// every run reaches the sheet scanner, its formulas and merged ranges, and
// the search for the heading row and the sheet that holds it. Read or
// refused with FileError, never a crash.
#include "FuzzSheet.h"

#include <QByteArray>
#include <QFile>
#include <zip.h>

namespace {

bool WriteWorkbook(const QString &path, const QByteArray &sheet)
{
    static const QByteArray workbook =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"说明\" r:id=\"rId1\"/><sheet name=\"名单\" r:id=\"rId2\"/></sheets></workbook>";
    static const QByteArray relations =
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/></Relationships>";
    static const QByteArray strings = "<sst><si><t>学号</t></si><si><t>姓名</t></si><si><t>班级</t></si></sst>";
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    const std::pair<const char *, const QByteArray *> parts[] = {
        {"xl/workbook.xml", &workbook}, {"xl/_rels/workbook.xml.rels", &relations}, {"xl/sharedStrings.xml", &strings},
        {"xl/worksheets/sheet1.xml", &sheet}, {"xl/worksheets/sheet2.xml", &sheet}};
    for (const auto &[name, data] : parts) {
        zip_source_t *source = zip_source_buffer(zip, data->constData(), zip_uint64_t(data->size()), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name, source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);   // packing is not what is tested
    }
    return zip_close(zip) == 0;
}

Sheet ReadAsWorkbook(const QString &path, const SheetChoice &choice, const Progress &progress, const ReadLimits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("unreadable"));
    const QString workbook = path + QStringLiteral(".xlsx");
    if (!WriteWorkbook(workbook, file.readAll()))
        throw FileError(QStringLiteral("not written"));
    return ReadXlsx(workbook, choice, progress, limits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReadEveryCell(data, size, ".xml", &ReadAsWorkbook, SmallWorkbookLimits());
    return 0;
}
