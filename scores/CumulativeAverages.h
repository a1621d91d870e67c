#pragma once

#include "ui_CumulativeAverages.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/GridQuery.h"

#include <QWidget>

// Each student's figures over all semesters (credits, cumulative average
// grade point, failed courses, rank in class and year), narrowed by student
// number, name and class.
class CumulativeAverages : public QWidget {
    Q_OBJECT

public:
    explicit CumulativeAverages(QWidget *parent = nullptr);
    Ui::CumulativeAverages ui;

    Adodc &Adodc1() { return query_->adodc(); }

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 退出

private:
    GridQuery *query_;
};
