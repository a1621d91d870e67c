#pragma once

#include "ui_C_m32.h"

#include <QWidget>

// Adds one course: number, name and credits.
class C_m32 : public QWidget {
    Q_OBJECT

public:
    explicit C_m32(QWidget *parent = nullptr);
    Ui::C_m32 ui;

public slots:
    void Command1_Click();   // 添加
    void Command2_Click();   // 退出
};
