/*
 * Adds one course. Command1 reads the three boxes and looks up the number through
 * Course::ReadAndLookUp, and refuses a number that is already stored. It then appends a row to a
 * fresh select of the course table inside SaveThenEmpty, and after a successful save it calls
 * Browser::RereadOpen for C_m31.
 */
#include "C_m32.h"

#include "C_m31.h"
#include "Course.h"
#include "app/Browser.h"
#include "app/Boxes.h"
#include "app/WindowDb.h"
#include "school/Module1.h"

C_m32::C_m32(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    ui.Text3->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &C_m32::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &C_m32::Command2_Click);
}

void C_m32::Command1_Click()
{
    const auto entry = Course::ReadAndLookUp(this, ui.Text1, ui.Text2, ui.Text3);
    if (!entry)
        return;
    // A look-up not at end-of-file has found a stored row with this number, so the add stops here
    // and the refusal points at the number box.
    if (!entry->found->Eof())
        return Refuse(this, ui.Text1, QStringLiteral(" 该课程编号的课程已经存在！"));

    // The new row goes through a select of the whole table rather than the look-up, whose
    // recordset holds only rows with this number.
    Module1::SqlText = SqlStatement(QStringLiteral("select * from course"));
    const RecordsetPtr courses = RunSqlText(this);
    if (!courses)
        return;
    const bool added = SaveThenEmpty(this, [&] {
        courses->AddNew();
        courses->Fields(QStringLiteral("课程编号")) = entry->number;
        courses->Fields(QStringLiteral("课程名称")) = entry->name;
        courses->Fields(QStringLiteral("学分")) = entry->credits;
        courses->Update();
    }, QStringLiteral("课程添加成功！"), {ui.Text1, ui.Text2, ui.Text3});
    // The browser rereads only when the row was saved.
    if (added)
        Browser::RereadOpen<C_m31>();
}

void C_m32::Command2_Click()
{
    close();
}
