/*
 * Lists the tables and columns the program needs of a database, and checks text bound for a number
 * column before it is written. Number columns are listed per table with a flag that refuses
 * negatives; a column not listed takes any text.
 */
#include "RequiredSchema.h"

#include "DbError.h"

#include <QRegularExpression>

#include <cmath>

namespace RequiredSchema {

namespace {

struct NumberColumn {
    QString table;
    QString column;
    bool notNegative;
};

const std::vector<NumberColumn> &NumberColumns()
{
    static const std::vector<NumberColumn> columns = {
        {QStringLiteral("course"), QStringLiteral("学分"), true},
        {QStringLiteral("score"), QStringLiteral("分数"), false},
    };
    return columns;
}

// The decimal numbers that a NUMERIC column stores as numbers; "0x10",
// "inf" and "NaN" stay text there and are refused like any other text.
bool IsDecimal(const QString &text)
{
    // Optional blanks and sign, then digits with an optional point or a point and digits, then an
    // optional exponent: " 85 ", "-.5" and "1e3" pass, "1.2.3" fails.
    static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    return decimal.match(text).hasMatch();
}

} // namespace

const std::vector<Table> &Tables()
{
    static const std::vector<Table> tables = {
        {QStringLiteral("users"), {QStringLiteral("用户名"), QStringLiteral("密码"), QStringLiteral("角色")}},
        {QStringLiteral("stud"),
         {QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("班级"),
          QStringLiteral("年级"), QStringLiteral("联系电话")}},
        {QStringLiteral("course"), {QStringLiteral("课程编号"), QStringLiteral("课程名称"), QStringLiteral("学分")}},
        {QStringLiteral("score"),
         {QStringLiteral("学号"), QStringLiteral("课程编号"), QStringLiteral("分数"), QStringLiteral("开课学期")}},
    };
    return tables;
}

void CheckValue(const QString &table, const QString &column, const QString &text)
{
    for (const NumberColumn &number : NumberColumns()) {
        // The table matches ignoring case, the column exactly; the first matching entry decides
        // and ends the check.
        if (number.table.compare(table, Qt::CaseInsensitive) != 0 || number.column != column)
            continue;
        bool good = IsDecimal(text);
        if (good) {
            // "1e309" is a decimal too, but overflows to infinity.
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            // So "-1" fails for course 学分 but passes for score 分数.
            good = ok && std::isfinite(value) && !(number.notNegative && value < 0);
        }
        if (!good)
            throw DbError(DbError::Kind::NotNumber, QStringLiteral("%1必须是数字！").arg(column), column);
        return;
    }
}

} // namespace RequiredSchema
