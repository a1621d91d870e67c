#include "C_m32.h"

#include "app/MsgBox.h"
#include "app/WindowDb.h"
#include "data/Module1.h"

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
    const QString number = ui.Text1->text().trimmed();
    const QString name = ui.Text2->text().trimmed();
    const QString credits = ui.Text3->text().trimmed();
    if (number.isEmpty()) {
        MsgBox::Warning(this, QStringLiteral("课程编号不能为空！"));
        ui.Text1->setFocus();
        return;
    }
    if (name.isEmpty()) {
        MsgBox::Warning(this, QStringLiteral("课程名称不能为空！"));
        ui.Text2->setFocus();
        return;
    }
    if (credits.isEmpty()) {
        MsgBox::Warning(this, QStringLiteral("学分不能为空！"));
        ui.Text3->setFocus();
        return;
    }

    Module1::SqlText = SqlStatement(QStringLiteral("select * from course where 课程编号='%1'"), {number});
    const RecordsetPtr existing = RunSqlText(this);
    if (!existing)
        return;
    if (!existing->Eof()) {
        MsgBox::Warning(this, QStringLiteral(" 该课程编号的课程已经存在！"));
        ui.Text1->setFocus();
        return;
    }

    Module1::SqlText = SqlStatement(QStringLiteral("select * from course"));
    const RecordsetPtr courses = RunSqlText(this);
    if (!courses)
        return;
    const bool written = TryWrite(this, [&] {
        courses->AddNew();
        courses->Fields(QStringLiteral("课程编号")) = number;
        courses->Fields(QStringLiteral("课程名称")) = name;
        courses->Fields(QStringLiteral("学分")) = credits;
        courses->Update();
    });
    if (!written)
        return;
    MsgBox::Warning(this, QStringLiteral("课程添加成功！"));
    ui.Text1->setText(QString());
    ui.Text2->setText(QString());
    ui.Text3->setText(QString());
}

void C_m32::Command2_Click()
{
    close();
}
