#pragma once

#include "ui_S_m42.h"

#include "db/SqlStatement.h"

#include <QWidget>

// Adds one score after checking its student, its course and that the pair
// has no score yet. Opened from the score browser.
class S_m42 : public QWidget {
    Q_OBJECT

public:
    explicit S_m42(QWidget *parent = nullptr);
    Ui::S_m42 ui;

public slots:
    void Command1_Click();   // 添加
    void Command2_Click();   // 退出

private:
    enum class Must { Exist, NotExist };
    bool check(const SqlStatement &lookup, Must must, QLineEdit *box, const QString &message);
};
