#pragma once

#include "ui_ModifyPassword_m12.h"

#include <QWidget>

class Adodc;

// Replaces the password of one account once its current password is given.
// Administrators may pick any account; everyone else only their own.
class ModifyPassword_m12 : public QWidget {
    Q_OBJECT

public:
    explicit ModifyPassword_m12(QWidget *parent = nullptr);
    Ui::ModifyPassword_m12 ui;

    // The hidden data control that lists the user names.
    Adodc &Adodc1() { return *adodc1_; }

signals:
    // After a change is saved; whether the new password is the one varnok.ini
    // ships, which anyone who has that file knows.
    void passwordChanged(const QString &userName, bool toShippedPassword);

public slots:
    void Command1_Click();   // 确定
    void Command2_Click();   // 退出

private:
    void Form_Load();
    void fillUserNames();
    void changeLogin(const QString &userName, const QString &oldPassword, const QString &newPassword,
                     const QString &confirmation);

    Adodc *adodc1_;
};
