#pragma once

#include "ui_S_m44.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/GridQuery.h"

#include <QWidget>

// Every score with its grade point, narrowed by student number, name and
// course name.
class S_m44 : public QWidget {
    Q_OBJECT

public:
    explicit S_m44(QWidget *parent = nullptr);
    Ui::S_m44 ui;

    Adodc &Adodc1() { return query_->adodc(); }

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 退出

private:
    GridQuery *query_;
};
