#!/usr/bin/python3
"""Makes the workbooks tst_exchange imports, the way offices make them.

The files are written with openpyxl (Debian: python3-openpyxl), a writer
other than Varnok's own export. openpyxl keeps text inline and cannot work
out formulas; a workbook "saved in Excel" is then rewritten as Excel stores
it: text in the shared strings part, each formula with its result.

    cd tests/workbooks && /usr/bin/python3 make_workbooks.py

The files are committed; run this only to change them.
"""

import datetime
import io
import re
import zipfile

import openpyxl

STUDENT_HEADINGS = ["学号", "姓名", "班级", "联系电话"]


def new_book():
    book = openpyxl.Workbook()
    stamp = datetime.datetime(2021, 9, 1, 8, 0, 0)
    book.properties.created = stamp
    book.properties.modified = stamp
    return book


def save(book, name, saved_in_excel=False, results=None):
    buffer = io.BytesIO()
    book.save(buffer)
    data = buffer.getvalue()
    if saved_in_excel:
        data = as_excel_saves(data, results or {})
    with open(name, "wb") as out:
        out.write(data)


def as_excel_saves(data, results):
    """Inline text into shared strings; formula cells named in `results`
    ({"Sheet!C2": "计算机2101"}) get their result."""
    source = zipfile.ZipFile(io.BytesIO(data))
    strings = []
    index = {}

    def shared(match):
        text = match.group(3)
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return '<c r="%s"%s t="s"><v>%d</v></c>' % (match.group(1), match.group(2) or "", index[text])

    sheet_parts = {}
    names = re.findall(r'<sheet [^>]*name="([^"]*)"[^>]*r:id="(rId\d+)"', source.read("xl/workbook.xml").decode())
    rels = source.read("xl/_rels/workbook.xml.rels").decode()
    for sheet_name, rid in names:
        target = re.search(r'Target="([^"]*)" Id="%s"' % rid, rels).group(1)
        sheet_parts[target.lstrip("/")] = sheet_name

    out_buffer = io.BytesIO()
    out = zipfile.ZipFile(out_buffer, "w", zipfile.ZIP_DEFLATED)
    for item in source.infolist():
        content = source.read(item.filename)
        if item.filename in sheet_parts:
            xml = as_utf8(content.decode())
            xml = re.sub(r'<c r="([A-Z]+\d+)"( s="\d+")? t="inlineStr"><is><t(?: xml:space="preserve")?>(.*?)</t></is></c>',
                         shared, xml)
            for where, value in results.items():
                sheet_name, cell = where.split("!")
                if sheet_name != sheet_parts[item.filename]:
                    continue
                xml, count = re.subn(r'<c r="%s"( s="\d+")?><f>(.*?)</f><v></v></c>' % cell,
                                     lambda m: '<c r="%s"%s t="str"><f>%s</f><v>%s</v></c>'
                                     % (cell, m.group(1) or "", m.group(2), value), xml)
                assert count == 1, where
            content = xml.encode()
        elif item.filename == "[Content_Types].xml":
            content = content.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType='
                                      b'"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        elif item.filename == "xl/_rels/workbook.xml.rels":
            content = content.replace(b"</Relationships>", b'<Relationship Type="http://schemas.openxmlformats.org/'
                                      b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml" '
                                      b'Id="rIdShared"/></Relationships>')
        out.writestr(item, content)
    items = "".join('<si><t xml:space="preserve">%s</t></si>' % text for text in strings)
    out.writestr("xl/sharedStrings.xml",
                 '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
                 % (len(strings), len(strings), items))
    out.close()
    return out_buffer.getvalue()


def as_utf8(xml):
    """Characters beyond ASCII as UTF-8, as Excel writes them, rather than
    as openpyxl's character references."""
    return re.sub(r"&#(\d+);", lambda m: chr(int(m.group(1))) if int(m.group(1)) >= 128 else m.group(0), xml)


def rows(sheet, values):
    for row in values:
        sheet.append(row)


def numbers():
    # Student numbers and telephones typed as numbers; one held as a float.
    book = new_book()
    sheet = book.active
    sheet.title = "学生"
    rows(sheet, [STUDENT_HEADINGS, [20210101, "张三", "计算机2101", 13800000000],
                 [20210103.0, "李四", "计算机2101", 13912345678]])
    save(book, "numbers.xlsx", saved_in_excel=True)


def title_rows():
    # A merged title and a date line above the heading row.
    book = new_book()
    sheet = book.active
    sheet.title = "名单"
    rows(sheet, [["2021级学生名单"], ["制表日期：2021年9月1日"], STUDENT_HEADINGS,
                 ["20210201", "王五", "软件2101", None], ["20210202", "赵六", "软件2101", "13700000000"]])
    sheet.merge_cells("A1:D1")
    save(book, "title-rows.xlsx", saved_in_excel=True)


def note_first():
    # A note sheet before the list; the note even names the headings in one cell.
    book = new_book()
    note = book.active
    note.title = "说明"
    rows(note, [["本表由教务处导出"], ["学号 姓名 请勿修改"]])
    sheet = book.create_sheet("名单")
    rows(sheet, [STUDENT_HEADINGS, ["20210301", "孙七", "数学2101", None]])
    save(book, "note-first.xlsx", saved_in_excel=True)


def headings():
    # Headings typed with blanks, full-width blanks and colons.
    book = new_book()
    sheet = book.active
    rows(sheet, [[" 学号 ", "姓\u3000名：", "班级:", "\u3000联系电话"], ["20210401", "周八", "物理2101", "13600000000"]])
    save(book, "headings.xlsx")


def formula_saved():
    # The class worked out by a formula, the workbook saved in Excel.
    book = new_book()
    sheet = book.active
    sheet.title = "名单"
    rows(sheet, [STUDENT_HEADINGS, ["20210501", "吴九", '="化学"&"2101"', None]])
    save(book, "formula-saved.xlsx", saved_in_excel=True, results={"名单!C2": "化学2101"})


def formula_unsaved():
    # The same formula, as a program that cannot calculate leaves it.
    book = new_book()
    sheet = book.active
    rows(sheet, [STUDENT_HEADINGS, ["20210502", "郑十", '="化学"&"2101"', None], ["20210503", "钱一", "化学2101", None]])
    save(book, "formula-unsaved.xlsx")


def merged_class():
    # One class cell merged down over three students.
    book = new_book()
    sheet = book.active
    rows(sheet, [STUDENT_HEADINGS, ["20210601", "冯二", "历史2101", None], ["20210602", "陈三", None, None],
                 ["20210603", "褚四", None, None], ["20210604", "卫五", "地理2101", None]])
    sheet.merge_cells("C2:C4")
    save(book, "merged-class.xlsx", saved_in_excel=True)


def two_lists():
    # Two classes, each on a sheet of its own.
    book = new_book()
    first = book.active
    first.title = "一班"
    rows(first, [STUDENT_HEADINGS, ["20210701", "蒋六", "一班", None]])
    second = book.create_sheet("二班")
    rows(second, [["二班名单"], STUDENT_HEADINGS, ["20210801", "沈七", "二班", None],
                  ["20210802", "韩八", "二班", None]])
    save(book, "two-lists.xlsx", saved_in_excel=True)


def two_faults():
    # Scores: one row has its key twice in the file and a score in words.
    book = new_book()
    sheet = book.active
    rows(sheet, [["学号", "课程编号", "分数", "开课学期"], ["1001", "C01", 85, "2021-1"],
                 ["1002", "C01", 90, "2021-1"], ["1001", "C01", "七十", "2021-1"]])
    save(book, "two-faults.xlsx")


def score_range():
    # Scores typed as numbers: the highest there is, and half a point above it.
    book = new_book()
    sheet = book.active
    rows(sheet, [["学号", "课程编号", "分数", "开课学期"], ["1001", "C01", 100, "2021-1"], ["1002", "C01", 100.5, "2021-1"]])
    save(book, "score-range.xlsx")


def cover_sheet():
    # A cover sheet first; the list's heading row below its title lines.
    book = new_book()
    cover = book.active
    cover.title = "封面"
    rows(cover, [["2023级新生名单"], ["教务处编"]])
    sheet = book.create_sheet("名单")
    rows(sheet, [["2023级新生名单"], ["教务处"], ["制表日期：2023年9月1日"], [], STUDENT_HEADINGS,
                 ["20230101", "秦一", "化学2301", None]])
    save(book, "cover-sheet.xlsx", saved_in_excel=True)


def far_headings():
    # Heading rows at the twenty-first row (too far down to be sought) and
    # at the twentieth, each below lines of notes.
    book = new_book()
    for title, notes in (("第二十一行", 20), ("第二十行", 19)):
        sheet = book.active if title == "第二十一行" else book.create_sheet(title)
        sheet.title = title
        rows(sheet, [["说明第 %d 行" % (i + 1)] for i in range(notes)])
        rows(sheet, [STUDENT_HEADINGS, ["202302%02d" % notes, "许%d" % notes, "化学2302", None]])
    save(book, "far-headings.xlsx", saved_in_excel=True)


def csv_title_rows():
    # A list saved as CSV by Excel on a Chinese Windows: GB18030, the title
    # and an empty line above the heading row.
    lines = ["2022级学生名单,,,", ",,,", "学号,姓名,班级,联系电话", "20220101,杨九,英语2201,"]
    with open("title-rows.csv", "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("gb18030"))


if __name__ == "__main__":
    numbers()
    title_rows()
    note_first()
    headings()
    formula_saved()
    formula_unsaved()
    merged_class()
    two_lists()
    two_faults()
    score_range()
    cover_sheet()
    far_headings()
    csv_title_rows()
