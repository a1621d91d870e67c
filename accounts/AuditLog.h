#pragma once

#include "ui_AuditLog.h"

#include "app/grid_query/ListWindow.h"

class AuditTrailView;

// The audit trail, newest change first, narrowed by user name, table (as
// stored or as shown: stud or 学生) and key, worded for a registrar
// (AuditTrailView: local time, the change column by column), the selected
// row's change whole below the grid. It only reads: no window changes or
// deletes an audit row.
class AuditLog : public ListWindow {
    Q_OBJECT

public:
    explicit AuditLog(QWidget *parent = nullptr);
    Ui::AuditLog ui;

private:
    void showDetail();

    AuditTrailView *view_;
};
