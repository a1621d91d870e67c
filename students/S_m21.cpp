/*
 * Lists every student ordered by number in a grid searched by number, name and class; Command1
 * reruns the query and Command2 closes the window.
 */
#include "S_m21.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/GridQuery.h"

S_m21::S_m21(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    connect(ui.Command1, &QPushButton::clicked, this, &S_m21::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &S_m21::Command2_Click);

    query_ = new GridQuery(this, ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
                           {{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("班级")},
                            QStringLiteral("select * from stud order by 学号;"),
                            QStringLiteral("select * from stud order by 学号")});
    query_->Load();
    // Runs after Load has filled the grid; it only turns off row resizing.
    Form_Load();
    ui.DataGrid1->setFocus();
}

// Passes the query's adodc() through; query_ is set before any slot can run.
Adodc &S_m21::Adodc1()
{
    return query_->adodc();
}

void S_m21::Form_Load()
{
    ui.DataGrid1->SetAllowRowSizing(false);
}

void S_m21::Command1_Click()
{
    query_->Run();
}

void S_m21::Command2_Click()
{
    close();
}
