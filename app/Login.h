#pragma once

#include "ui_Login.h"

#include <QWidget>

// The start-up window: user name and password, checked against users.
class Login : public QWidget {
    Q_OBJECT

public:
    explicit Login(QWidget *parent = nullptr);
    Ui::Login ui;

public slots:
    void Command1_Click();   // 登陆
    void Command2_Click();   // 退出

private:
    bool passwordMatches(class Recordset &user, const QString &password);
};
