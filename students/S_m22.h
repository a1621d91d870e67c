#pragma once

#include "ui_S_m22.h"

#include <QWidget>

// 添加学生基本信息: a new stud row from six boxes.
class S_m22 : public QWidget {
    Q_OBJECT

public:
    explicit S_m22(QWidget *parent = nullptr);
    Ui::S_m22 ui;

public slots:
    void Command1_Click();   // 添加
    void Command2_Click();   // 退出
};
