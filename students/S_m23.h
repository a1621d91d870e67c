#pragma once

#include "ui_S_m23.h"

#include <QWidget>

// 修改学生基本信息: look a student up by number, edit the other five
// columns, save them back.
class S_m23 : public QWidget {
    Q_OBJECT

public:
    explicit S_m23(QWidget *parent = nullptr);
    Ui::S_m23 ui;

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 保存
    void Command3_Click();   // 退出
};
