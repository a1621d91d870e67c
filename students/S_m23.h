#pragma once

#include "ui_S_m23.h"

#include <QStringList>
#include <QWidget>
#include <optional>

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

private:
    // The student as 查询 read it, until the next save: a save of that number
    // requires the row to be unchanged, so that it never overwrites what
    // another desk saved meanwhile.
    std::optional<QStringList> lookedUp_;
};
