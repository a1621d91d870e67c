#pragma once

#include "ui_C_m31.h"

#include <QWidget>

class Adodc;
class GridQuery;

// The course browser: every course in a grid, three search boxes, and the
// buttons that add, modify and delete courses (hidden in query mode).
class C_m31 : public QWidget {
    Q_OBJECT

public:
    explicit C_m31(QWidget *parent = nullptr);
    Ui::C_m31 ui;

    Adodc &Adodc1();

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 添加
    void Command3_Click();   // 修改
    void Command4_Click();   // 删除
    void Command5_Click();   // 退出

private:
    void Form_Load();

    GridQuery *query_;
};
