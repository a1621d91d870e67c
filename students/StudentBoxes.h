#pragma once

#include "db/Recordset.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class QLineEdit;
class QWidget;

// What the add, modify and delete windows share: six boxes that stand for
// the columns of a stud row, in order, and the look-up of a student by the
// number in the first box.
namespace StudentBoxes {

using Boxes = QList<QLineEdit *>;

// Text1 to Text6 of a student window's form.
template <typename Form>
Boxes BoxesOf(const Form &ui)
{
    return {ui.Text1, ui.Text2, ui.Text3, ui.Text4, ui.Text5, ui.Text6};
}

// 学号, 姓名, 性别, 班级, 年级, 联系电话: the column of each box.
extern const std::array<QString, 6> kColumns;

// The boxes a stud row cannot do without, 学号 then 姓名: false, after
// "<field>不能为空！" and with the focus in that box, when one holds nothing
// but blanks.
bool NumberAndNameFilled(QWidget *window, const Boxes &boxes);

// Runs `statement` (a look-up of stud with '%1' for the number) with the
// trimmed number box through Module1::SqlText. Returns the recordset on the
// student; after a failure or when there is no such student, warns (the
// statement quoted in the latter case), focuses the number box and returns
// nullptr.
RecordsetPtr FindStudent(QWidget *window, QLineEdit *numberBox, const QString &statement);

// 查询 of the modify and delete windows: looks up the number in boxes[0] and
// shows the student's other five columns in the other boxes. Returns the six
// columns as read, or nothing when nothing was shown.
std::optional<QStringList> LookUp(QWidget *window, const Boxes &boxes);

// The six columns of the student's current row, as text.
QStringList RowOf(Recordset &student);

// Writes the trimmed box texts: a new row from all six boxes, or the current
// row's five columns after the number, which never changes. Meant to run
// inside TryWrite: the database may refuse (a number taken meanwhile, a row
// changed or deleted since it was read), and then nothing is written.
void Write(Recordset &row, const Boxes &boxes, bool newRow);

} // namespace StudentBoxes
