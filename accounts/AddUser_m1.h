#pragma once

#include "ui_AddUser_m1.h"

#include <QWidget>

// Creates one account: a user name, a password typed twice and a role.
class AddUser_m1 : public QWidget {
    Q_OBJECT

public:
    explicit AddUser_m1(QWidget *parent = nullptr);
    Ui::AddUser_m1 ui;

public slots:
    void Command1_Click();   // 添加
    void Command2_Click();   // 退出

private:
    void Form_Load();
    void addLogin(const QString &userName, const QString &password);
};
