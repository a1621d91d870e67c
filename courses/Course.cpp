/*
 * Shared helpers for the course windows: ByNumber builds the one-course look-up. ReadAndLookUp
 * checks the three boxes and then runs that look-up, leaving it in Module1::SqlText.
 */
#include "Course.h"

#include "app/Boxes.h"
#include "app/WindowDb.h"
#include "school/Module1.h"

namespace Course {

SqlStatement ByNumber(const QString &number)
{
    return SqlStatement(QStringLiteral("select * from course where 课程编号='%1'"), {number});
}

std::optional<Entry> ReadAndLookUp(QWidget *window, QLineEdit *number, QLineEdit *name, QLineEdit *credits)
{
    const auto filled = FilledBoxes(window, {{number, QStringLiteral("课程编号")},
                                             {name, QStringLiteral("课程名称")},
                                             {credits, QStringLiteral("学分")}});
    if (!filled)
        return std::nullopt;
    // The look-up uses the number as FilledBoxes returned it, the first of the three boxes.
    Module1::SqlText = ByNumber(filled->at(0));
    RecordsetPtr found = RunSqlText(window);
    if (!found)
        return std::nullopt;
    // Entry's fields follow the order in which the boxes were passed.
    return Entry{filled->at(0), filled->at(1), filled->at(2), std::move(found)};
}

} // namespace Course
