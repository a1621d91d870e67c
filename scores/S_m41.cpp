/*
 * Shows every score in a grid narrowed by three search boxes, and from it opens the add window,
 * hands the current row to the modify window, or deletes that row. The GridQuery built in the
 * constructor holds the grid's data: Command1 reruns it, and Command3 and Command4 both act on its
 * current row, so they follow whatever row the grid shows selected.
 */
#include "S_m41.h"

#include "S_m42.h"
#include "S_m43.h"
#include "app/Forms.h"
#include "app/Browser.h"
#include "app/grid_query/GridQuery.h"
#include "school/Rights.h"

S_m41::S_m41(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    query_ = new GridQuery(this, ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
                           {{QStringLiteral("学号"), QStringLiteral("课程编号"), QStringLiteral("分数")},
                            QStringLiteral("select * from score order by 学号,课程编号;"),
                            QStringLiteral("select * from score order by 学号,课程编号"),
                            2});   // 学号 and 课程编号 name a score
    query_->Load();
    ui.DataGrid1->setFocus();
    // An account that may not write reads the list; its writing buttons are off.
    for (QPushButton *write : {ui.Command2, ui.Command3, ui.Command4})
        write->setEnabled(Rights::CanWrite());

    connect(ui.Command1, &QPushButton::clicked, this, &S_m41::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &S_m41::Command2_Click);
    connect(ui.Command3, &QPushButton::clicked, this, &S_m41::Command3_Click);
    connect(ui.Command4, &QPushButton::clicked, this, &S_m41::Command4_Click);
    connect(ui.Command5, &QPushButton::clicked, this, &S_m41::Command5_Click);
}

// Passes the query's adodc() through; query_ is set in the constructor, so this works at any time
// after it.
Adodc &S_m41::Adodc1()
{
    return query_->adodc();
}

void S_m41::Command1_Click()
{
    query_->Run();
}

void S_m41::Command2_Click()
{
    Forms::Show<S_m42>(this);
}

void S_m41::Command3_Click()
{
    // The modify window gets the grid's current row through Browser, not typed values; see S_m43's
    // Handed.
    Browser::HandRow<S_m43>(this, *query_);
}

void S_m41::Command4_Click()
{
    const auto row = Browser::CurrentRow(this, *query_);
    // With no current row there is nothing to delete, and the grid is left as it is.
    if (!row)
        return;
    // Columns by position: 学号, 课程编号, as stored, so the pair names
    // exactly the row shown.
    const QString student = row->at(0);
    const QString course = row->at(1);
    // The select binds the course to %1 and the student to %2, the reverse of the order read:
    // student S001 and course C01 give "select * from score where 课程编号='C01' and 学号='S001'", the
    // one row DeleteRow removes after the question.
    Browser::DeleteRow(this, *query_,
                       {QStringLiteral("是否删除 '学号为") + student + QStringLiteral(",课程编号为") + course
                            + QStringLiteral("' 的记录?"),
                        SqlStatement(QStringLiteral("select * from score where 课程编号='%1' and 学号='%2'"),
                                     {course, student}),
                        QStringLiteral("成绩信息删除成功！")});
}

void S_m41::Command5_Click()
{
    close();
}
