#include "S_m24.h"

#include "StudentBoxes.h"
#include "app/Boxes.h"

using namespace StudentBoxes;

S_m24::S_m24(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    connect(ui.Command1, &QPushButton::clicked, this, &S_m24::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &S_m24::Command2_Click);
    connect(ui.Command3, &QPushButton::clicked, this, &S_m24::Command3_Click);
    ui.Command3->setFocus();
}

void S_m24::Command1_Click()
{
    LookUp(this, BoxesOf(ui));
}

void S_m24::Command2_Click()
{
    if (!FilledBoxes(this, {{ui.Text1, QStringLiteral("学号")}}))
        return;
    // Only the number counts; the other boxes may show an earlier look-up.
    const RecordsetPtr student = FindStudent(this, ui.Text1, QStringLiteral("select * from stud where 学号='%1'"));
    if (!student)
        return;
    // The row read is deleted only if it is still as read.
    SaveThenEmpty(this, [&] { student->Delete(); }, QStringLiteral("学生基本信息删除成功！"), BoxesOf(ui));
}

void S_m24::Command3_Click()
{
    close();
}
