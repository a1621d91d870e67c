/*
 * Helpers over six boxes that map, by position, to the stud columns in kColumns: LookUp reads a
 * row into the boxes and Write copies the boxes back into a row.
 */
#include "StudentBoxes.h"

#include "app/Boxes.h"
#include "app/WindowDb.h"
#include "school/Module1.h"

#include <QLineEdit>

namespace StudentBoxes {

// Index i names the column of box i; RowOf, LookUp and Write all rely on this order.
const std::array<QString, 6> kColumns = {
    QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("性别"),
    QStringLiteral("班级"), QStringLiteral("年级"), QStringLiteral("联系电话"),
};

bool NumberAndNameFilled(QWidget *window, const Boxes &boxes)
{
    // Only 学号 and 姓名 are required; the other four may be empty.
    return FilledBoxes(window, {{boxes[0], QStringLiteral("学号")}, {boxes[1], QStringLiteral("姓名")}}).has_value();
}

RecordsetPtr FindStudent(QWidget *window, QLineEdit *numberBox, const QString &statement)
{
    Module1::SqlText = SqlStatement(statement, {Trimmed(numberBox)});
    RecordsetPtr student = RunSqlText(window);
    if (!student)
        return nullptr;
    if (student->Eof()) {
        // The warning ends with the statement that found nothing, taken from Module1::SqlText.
        Refuse(window, numberBox, QStringLiteral(" 该学号的学生不存在！") + Module1::SqlText.text());
        return nullptr;
    }
    return student;
}

QStringList RowOf(Recordset &student)
{
    QStringList row;
    for (const QString &column : kColumns)
        row << student.Fields(column).Text();
    return row;
}

std::optional<QStringList> LookUp(QWidget *window, const Boxes &boxes)
{
    if (!FilledBoxes(window, {{boxes[0], QStringLiteral("学号")}}))
        return std::nullopt;
    const RecordsetPtr student =
        FindStudent(window, boxes[0], QStringLiteral("select * from stud where 学号 = '%1'"));
    if (!student)
        return std::nullopt;
    // Every column is read before any is shown, so that a failure (through
    // TryWrite) leaves the boxes as they were. The number box keeps what the
    // user typed; a null shows as empty text.
    QStringList row;
    if (!TryWrite(window, [&] { row = RowOf(*student); }))
        return std::nullopt;
    // Starts at 1, so the number box keeps the user's text; row.at(i) follows kColumns, box i
    // shows column i.
    for (qsizetype i = 1; i < boxes.size(); ++i)
        boxes[i]->setText(row.at(i));
    return row;
}

void Write(Recordset &row, const Boxes &boxes, bool newRow)
{
    if (newRow)
        row.AddNew();
    // A new row takes all six columns; an existing one starts at 1 and never rewrites its number.
    for (qsizetype i = newRow ? 0 : 1; i < boxes.size(); ++i)
        row.Fields(kColumns[i]) = Trimmed(boxes[i]);
    row.Update();
}

} // namespace StudentBoxes
