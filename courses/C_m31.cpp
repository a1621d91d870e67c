#include "C_m31.h"

#include "C_m32.h"
#include "C_m33.h"
#include "Course.h"
#include "app/Forms.h"
#include "app/Browser.h"
#include "app/grid_query/GridQuery.h"
#include "school/Rights.h"

C_m31::C_m31(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    // The first list is in table order; a 查询 with empty boxes sorts it.
    query_ = new GridQuery(this, ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
                           {{QStringLiteral("课程编号"), QStringLiteral("课程名称"), QStringLiteral("学分")},
                            QStringLiteral("select * from course;"),
                            QStringLiteral("select * from course order by 课程编号"),
                            1});   // 课程编号 names a course
    query_->Load();
    ui.DataGrid1->setFocus();
    // An account that may not write reads the list; its writing buttons are off.
    for (QPushButton *write : {ui.Command2, ui.Command3, ui.Command4})
        write->setEnabled(Rights::CanWrite());

    connect(ui.Command1, &QPushButton::clicked, this, &C_m31::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &C_m31::Command2_Click);
    connect(ui.Command3, &QPushButton::clicked, this, &C_m31::Command3_Click);
    connect(ui.Command4, &QPushButton::clicked, this, &C_m31::Command4_Click);
    connect(ui.Command5, &QPushButton::clicked, this, &C_m31::Command5_Click);

    Form_Load();
}

Adodc &C_m31::Adodc1()
{
    return query_->adodc();
}

void C_m31::Form_Load()
{
    ui.DataGrid1->SetAllowRowSizing(false);
}

void C_m31::Command1_Click()
{
    query_->Run();
}

void C_m31::Command2_Click()
{
    Forms::Show<C_m32>(this);
}

void C_m31::Command3_Click()
{
    Browser::HandRow<C_m33>(this, *query_);
}

void C_m31::Command4_Click()
{
    const auto row = Browser::CurrentRow(this, *query_);
    if (!row)
        return;
    // The number as stored, blanks and all: it names exactly the row shown.
    const QString number = row->at(0);
    Browser::DeleteRow(this, *query_,
                       {QStringLiteral("是否删除课程编号为") + number + QStringLiteral("的记录?"),
                        Course::ByNumber(number),
                        QStringLiteral("课程信息删除成功！")});
}

void C_m31::Command5_Click()
{
    close();
}
