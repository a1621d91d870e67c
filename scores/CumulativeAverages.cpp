#include "CumulativeAverages.h"

CumulativeAverages::CumulativeAverages(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    query_ = new GridQuery(this, ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
                           {{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("班级")},
                            QStringLiteral("select * from Q_score_Total_JD order by 学号;"),
                            QStringLiteral("select * from Q_score_Total_JD order by 学号")});
    query_->Load();
    ui.DataGrid1->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &CumulativeAverages::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &CumulativeAverages::Command2_Click);
}

void CumulativeAverages::Command1_Click()
{
    query_->Run();
}

void CumulativeAverages::Command2_Click()
{
    close();
}
