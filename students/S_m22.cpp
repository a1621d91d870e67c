/*
 * Adds a student: checks that number and name are filled, refuses a number already in stud, then
 * appends a row built from all six boxes.
 */
#include "S_m22.h"

#include "StudentBoxes.h"
#include "app/Boxes.h"
#include "app/WindowDb.h"
#include "school/Module1.h"

using namespace StudentBoxes;

S_m22::S_m22(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    connect(ui.Command1, &QPushButton::clicked, this, &S_m22::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &S_m22::Command2_Click);
    ui.Text1->setFocus();
}

void S_m22::Command1_Click()
{
    const Boxes boxes = BoxesOf(ui);
    if (!NumberAndNameFilled(this, boxes))
        return;

    // The number is trimmed, so "S01 " is checked as "S01", the same value Write stores.
    Module1::SqlText = SqlStatement(QStringLiteral("select * from stud where 学号='%1'"), {Trimmed(ui.Text1)});
    const RecordsetPtr existing = RunSqlText(this);
    if (!existing)
        return;
    if (!existing->Eof())
        return Refuse(this, ui.Text1, QStringLiteral(" 该学号的学生已经存在名！"));

    Module1::SqlText = SqlStatement(QStringLiteral("select * from stud"));
    const RecordsetPtr students = RunSqlText(this);
    if (!students)
        return;
    // Write with true calls AddNew and fills all six columns, the number included.
    SaveThenEmpty(this, [&] { Write(*students, boxes, true); }, QStringLiteral(" 学生添加成功！"), boxes);
}

void S_m22::Command2_Click()
{
    close();
}
