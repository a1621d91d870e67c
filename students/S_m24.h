#pragma once

#include "ui_S_m24.h"

#include <QWidget>

// 删除学生基本信息: remove one stud row, chosen by number, without asking.
class S_m24 : public QWidget {
    Q_OBJECT

public:
    explicit S_m24(QWidget *parent = nullptr);
    Ui::S_m24 ui;

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 删除
    void Command3_Click();   // 退出
};
