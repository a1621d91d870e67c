#include "AuditLog.h"

#include "AuditTrailView.h"

AuditLog::AuditLog(QWidget *parent)
    : ListWindow(parent)
{
    ui.setupUi(this);
    // Worded before the first rows come, so that the columns are fitted once,
    // to what the registrar reads.
    ui.DataGrid1->SetPresentation(new AuditTrailView(this));
    Load(ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
         {{QStringLiteral("用户名"), QStringLiteral("表"), QStringLiteral("键")},
          QStringLiteral("select * from audit order by 编号 desc;"),
          QStringLiteral("select * from audit order by 编号 desc")},
         ui.Command1, ui.Command2);
}
