#include "AuditLog.h"

AuditLog::AuditLog(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    query_ = new GridQuery(this, ui.DataGrid1, {ui.Text1, ui.Text2, ui.Text3},
                           {{QStringLiteral("用户名"), QStringLiteral("表"), QStringLiteral("键")},
                            QStringLiteral("select * from audit order by 编号 desc;"),
                            QStringLiteral("select * from audit order by 编号 desc")});
    query_->Load();
    ui.DataGrid1->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &AuditLog::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &AuditLog::Command2_Click);
}

void AuditLog::Command1_Click()
{
    query_->Run();
}

void AuditLog::Command2_Click()
{
    close();
}
