#pragma once

#include "ui_S_m21.h"

#include <QWidget>

class Adodc;
class GridQuery;

// 查询学生基本信息: every student in a grid, narrowed by number, name and class.
class S_m21 : public QWidget {
    Q_OBJECT

public:
    explicit S_m21(QWidget *parent = nullptr);
    Ui::S_m21 ui;

    Adodc &Adodc1();
    const GridQuery &Query() const { return *query_; }

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 退出

private:
    void Form_Load();

    GridQuery *query_;
};
