/*
 * Holds the program's one description of its tables and the checks a value must pass before it is
 * written. Four small builders fill the column fields in their declared order. All() builds the
 * list once, as a function-local static, so pointers from Find() and column() stay valid for the
 * program's life. CheckValue() looks the column up, then applies NumberFault() and TextFault().
 */
#include "school/Tables.h"

#include "db/DbError.h"

#include <cmath>

namespace {

// Key columns are always required and are never numbers or secrets.
ColumnDescription Key(const char *name, int maxChars)
{
    return {QString::fromUtf8(name), true, true, false, false, maxChars};
}

ColumnDescription Text(const char *name, bool required, int maxChars)
{
    return {QString::fromUtf8(name), false, required, false, false, maxChars};
}

// Number columns are always required, and an import takes at most 16 characters of their text.
ColumnDescription Number(const char *name, bool notNegative)
{
    return {QString::fromUtf8(name), false, true, true, notNegative, 16};
}

// A password's hash: the audit trail says that it changed, never what it is.
ColumnDescription Secret(const char *name, int maxChars)
{
    // A secret column is not required, and TextFault() skips it, so a hash may hold any character.
    return {QString::fromUtf8(name), false, false, false, false, maxChars, true};
}

} // namespace

QStringList TableDescription::columnNames() const
{
    QStringList names;
    for (const ColumnDescription &c : columns)
        names << c.name;
    return names;
}

QStringList TableDescription::keyColumns() const
{
    QStringList names;
    for (const ColumnDescription &c : columns) {
        if (c.key)
            names << c.name;
    }
    return names;
}

const ColumnDescription *TableDescription::column(const QString &name) const
{
    for (const ColumnDescription &c : columns) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

namespace Tables {

const std::vector<TableDescription> &All()
{
    // Built on the first call only. The key of score is the pair 学号, 课程编号, and every table is
    // audited.
    static const std::vector<TableDescription> tables = {
        {QStringLiteral("users"), QStringLiteral("用户"),
         {Key("用户名", 64), Secret("密码", 256), Text("角色", false, 16)}, true},
        {QStringLiteral("stud"), QStringLiteral("学生"),
         {Key("学号", 32), Text("姓名", true, 64), Text("性别", false, 8), Text("班级", false, 64),
          Text("年级", false, 16), Text("联系电话", false, 32)},
         true},
        {QStringLiteral("course"), QStringLiteral("课程"),
         {Key("课程编号", 32), Text("课程名称", true, 128), Number("学分", true)}, true},
        {QStringLiteral("score"), QStringLiteral("成绩"),
         {Key("学号", 32), Key("课程编号", 32), Number("分数", false), Text("开课学期", true, 32)}, true},
    };
    return tables;
}

const TableDescription *Find(const QString &name)
{
    // The first case-insensitive match wins, so "STUD" finds stud.
    for (const TableDescription &table : All()) {
        if (table.name.compare(name, Qt::CaseInsensitive) == 0)
            return &table;
    }
    return nullptr;
}

// The mantissa needs at least one digit, on either side of the point: "+.5" and "5." pass, while
// "." and "-" fail. An exponent needs a digit too, so "1e" fails. Any leftover character, a blank
// included, fails the final i == n test.
bool IsDecimal(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&] {
        const qsizetype start = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i - start;
    };
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype mantissa = digits();
    if (i < n && text[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == n;
}

bool HasHiddenCharacter(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A tab and DEL (0x7F) fall outside this range, so they reach the category check below and
        // count as controls.
        if ((c.unicode() >= 0x20 && c.unicode() < 0x7F) || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF))
            continue;   // printable ASCII and the common CJK ideographs: most of any file, none hidden
        // A valid pair is decoded and both halves are skipped, so only format characters beyond
        // the first plane count as hidden there. A lone half falls through to the switch as
        // Other_Surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            if (QChar::category(code) == QChar::Other_Format)
                return true;   // the tag characters, say
            ++i;
            continue;
        }
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

QString TextFault(const ColumnDescription &column, QStringView text)
{
    // Number and secret columns never get a text fault, whatever they hold.
    if (column.number || column.secret || !HasHiddenCharacter(text))
        return {};
    return QStringLiteral("含有控制字符或不可见字符");
}

QString NumberFault(const ColumnDescription &column, QStringView text)
{
    if (!column.number)
        return {};
    if (!IsDecimal(text))
        return QStringLiteral("不是数字");
    // "1e400" is a decimal too, but overflows to infinity.
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return QStringLiteral("超出范围");
    // "-0" parses to -0.0, which is not below 0, so 学分 takes it.
    if (column.notNegative && value < 0)
        return QStringLiteral("不能为负数");
    return {};
}

void CheckValue(const QString &table, const QString &column, const QString &text)
{
    const TableDescription *described = Find(table);
    const ColumnDescription *number = described ? described->column(column) : nullptr;   // or text
    // An unknown table or column is not checked at all.
    if (!number)
        return;
    // Every number fault, a negative 学分 included, is thrown as NotNumber. The number test trims
    // the text but the text test below does not, so a trailing tab in a text column is refused.
    if (!NumberFault(*number, QStringView(text).trimmed()).isEmpty())
        throw DbError::NotNumber(column);
    if (const QString fault = TextFault(*number, text); !fault.isEmpty())
        throw DbError(DbError::Kind::Statement, QStringLiteral("%1%2！").arg(column, fault), column);
}

} // namespace Tables
