/*
 * Shows the rows of Q_score_Total_JD in order of 学号 in a sortable grid. ListWindow's Load receives
 * the grid, three text boxes, the columns 学号, 姓名 and 班级, both queries and two buttons.
 */
#include "CumulativeAverages.h"

CumulativeAverages::CumulativeAverages(QWidget *parent)
    : ListWindow(parent)
{
    ui.setupUi(this);
    ui.DataGrid1->SetSortable(true);
    Load(ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
         {{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("班级")},
          QStringLiteral("select * from Q_score_Total_JD order by 学号;"),
          QStringLiteral("select * from Q_score_Total_JD order by 学号")},
         ui.Command1, ui.Command2);
}
