#include "S_m44.h"

S_m44::S_m44(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());

    // The third box searches the column its label names.
    query_ = new GridQuery(this, ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
                           {{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("课程名称")},
                            QStringLiteral("select * from Q_score order by 学号,开课学期;"),
                            QStringLiteral("select * from Q_score order by 学号,开课学期")});
    query_->Load();
    ui.DataGrid1->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &S_m44::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &S_m44::Command2_Click);
}

void S_m44::Command1_Click()
{
    query_->Run();
}

void S_m44::Command2_Click()
{
    close();
}
