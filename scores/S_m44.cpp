#include "S_m44.h"

S_m44::S_m44(QWidget *parent)
    : ListWindow(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    // The third box searches the column its label names.
    Load(ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
         {{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("课程名称")},
          QStringLiteral("select * from Q_score order by 学号,开课学期;"),
          QStringLiteral("select * from Q_score order by 学号,开课学期")},
         ui.Command1, ui.Command2);
}
