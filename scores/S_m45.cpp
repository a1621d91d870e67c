/*
 * Lists each student's average grade point per semester from Q_score_Avg_JD, ordered by number
 * then semester, searched by number, name and semester.
 */
#include "S_m45.h"

S_m45::S_m45(QWidget *parent)
    : ListWindow(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    Load(ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
         {{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("开课学期")},
          QStringLiteral("select * from Q_score_Avg_JD order by 学号,开课学期;"),
          QStringLiteral("select * from Q_score_Avg_JD order by 学号,开课学期")},
         ui.Command1, ui.Command2);
}
