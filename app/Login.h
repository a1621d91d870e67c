#pragma once

#include "ui_Login.h"

#include <QWidget>

#include <optional>

// The start-up window: user name and password, checked against users, or
// by the server where each account is a login of its own.
class Login : public QWidget {
    Q_OBJECT

public:
    explicit Login(QWidget *parent = nullptr);
    Ui::Login ui;

public slots:
    void Command1_Click();   // 登陆
    void Command2_Click();   // 退出

private:
    // Whether the pair is an account's; nullopt when the look-up failed (and said so).
    std::optional<bool> accountTableMatches(const QString &userName, const QString &password);
    std::optional<bool> hasAccount(const QString &userName);
    bool passwordMatches(const QString &stored, const QString &userName, const QString &password);
};
