#pragma once

#include "ui_S_m41.h"

#include <QWidget>

class Adodc;
class GridQuery;

// The score browser: every score in a grid, three search boxes, and the only
// way to add, modify and delete scores.
class S_m41 : public QWidget {
    Q_OBJECT

public:
    explicit S_m41(QWidget *parent = nullptr);
    Ui::S_m41 ui;

    Adodc &Adodc1();

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 添加
    void Command3_Click();   // 修改
    void Command4_Click();   // 删除
    void Command5_Click();   // 退出

private:
    GridQuery *query_;
};
