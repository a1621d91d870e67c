#include "C_m33.h"

#include "app/MsgBox.h"
#include "app/WindowDb.h"
#include "data/Module1.h"

C_m33::C_m33(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    Handed.SetBoxes({ui.Text1, ui.Text2, ui.Text3});
    ui.Command2->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &C_m33::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &C_m33::Command2_Click);

    Form_Load();
}

void C_m33::Form_Load()
{
    // The course number is the key: shown, never edited.
    ui.Text1->setEnabled(false);
}

void C_m33::Command1_Click()
{
    const QString number = ui.Text1->text().trimmed();
    const QString name = ui.Text2->text().trimmed();
    const QString credits = ui.Text3->text().trimmed();
    if (number.isEmpty()) {
        // Text1 cannot take the focus; it stays where it is.
        MsgBox::Warning(this, QStringLiteral("课程编号不能为空！"));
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
    const RecordsetPtr course = RunSqlText(this);
    if (!course || !Handed.StillAsHanded(this, *course))
        return;
    const bool written = TryWrite(this, [&] {
        course->Fields(QStringLiteral("课程名称")) = name;
        course->Fields(QStringLiteral("学分")) = credits;
        course->Update();
    });
    if (!written)
        return;
    MsgBox::Warning(this, QStringLiteral("课程信息修改成功！"));
    ui.Text1->setText(QString());
    ui.Text2->setText(QString());
    ui.Text3->setText(QString());
}

void C_m33::Command2_Click()
{
    close();
}
