#pragma once

#include "ui_S_m43.h"

#include "app/Browser.h"

#include <QWidget>

// Rewrites the score and semester of one score row. The score browser fills
// the four boxes with its current row and shows the window.
class S_m43 : public QWidget {
    Q_OBJECT

public:
    explicit S_m43(QWidget *parent = nullptr);
    Ui::S_m43 ui;

    // The browser's row, as written into Text1..Text4.
    Browser::HandedRow Handed;

public slots:
    void Command1_Click();   // 修改
    void Command2_Click();   // 退出

private:
    void Form_Load();
};
