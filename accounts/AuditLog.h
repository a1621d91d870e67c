#pragma once

#include "ui_AuditLog.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/GridQuery.h"

#include <QWidget>

// The audit trail, newest change first, narrowed by user name, table and key.
// It only reads: no window changes or deletes an audit row.
class AuditLog : public QWidget {
    Q_OBJECT

public:
    explicit AuditLog(QWidget *parent = nullptr);
    Ui::AuditLog ui;

    Adodc &Adodc1() { return query_->adodc(); }

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 退出

private:
    GridQuery *query_;
};
