/*
 * Looks a student up by number, lets the other five columns be edited, and saves them back,
 * refusing when the row has changed since 查询 read it.
 */
#include "S_m23.h"

#include "StudentBoxes.h"
#include "app/Boxes.h"
#include "app/WindowDb.h"
#include "app/Browser.h"

using namespace StudentBoxes;

S_m23::S_m23(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    connect(ui.Command1, &QPushButton::clicked, this, &S_m23::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &S_m23::Command2_Click);
    connect(ui.Command3, &QPushButton::clicked, this, &S_m23::Command3_Click);
    ui.Command2->setFocus();
}

void S_m23::Command1_Click()
{
    lookedUp_ = LookUp(this, BoxesOf(ui));
}

void S_m23::Command2_Click()
{
    const Boxes boxes = BoxesOf(ui);
    if (!NumberAndNameFilled(this, boxes))
        return;
    // Looked up afresh: the window keeps nothing from an earlier 查询.
    const RecordsetPtr student = FindStudent(this, ui.Text1, QStringLiteral("select * from stud where 学号='%1'"));
    if (!student)
        return;
    bool unchanged = true;
    if (!TryWrite(this, [&] {
            const QStringList row = RowOf(*student);
            // With no earlier 查询, or one made for another number, the save goes ahead: lookedUp_
            // holding S01 while the box says S02 skips the comparison, while S01 against S01
            // requires all six columns to match.
            unchanged = !lookedUp_ || lookedUp_->first() != row.first() || *lookedUp_ == row;
        }))
        return;
    if (!unchanged)
        return Browser::WarnRowChanged(this);
    // All five are overwritten, changed or not.
    if (SaveThenEmpty(this, [&] { Write(*student, boxes, false); }, QStringLiteral("学生基本信息修改成功！"), boxes))
        lookedUp_.reset();
}

void S_m23::Command3_Click()
{
    close();
}
