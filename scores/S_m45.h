#pragma once

#include "ui_S_m45.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/GridQuery.h"

#include <QWidget>

// Each student's average grade point per semester, narrowed by student
// number, name and semester.
class S_m45 : public QWidget {
    Q_OBJECT

public:
    explicit S_m45(QWidget *parent = nullptr);
    Ui::S_m45 ui;

    Adodc &Adodc1() { return query_->adodc(); }

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 退出

private:
    GridQuery *query_;
};
