#pragma once

#include "ui_AuditLog.h"

#include "app/grid_query/ListWindow.h"

// The audit trail, newest change first, narrowed by user name, table and key,
// worded for a registrar (AuditTrailView: local time, the change column by
// column). It only reads: no window changes or deletes an audit row.
class AuditLog : public ListWindow {
    Q_OBJECT

public:
    explicit AuditLog(QWidget *parent = nullptr);
    Ui::AuditLog ui;
};
