#pragma once

#include "ui_C_m33.h"

#include "app/Browser.h"

#include <QWidget>

// Changes the name and credits of the course the browser handed in; the
// course number is shown but cannot be edited.
class C_m33 : public QWidget {
    Q_OBJECT

public:
    explicit C_m33(QWidget *parent = nullptr);
    Ui::C_m33 ui;

    // The browser's row, as written into Text1..Text3.
    Browser::HandedRow Handed;

public slots:
    void Command1_Click();   // 修改
    void Command2_Click();   // 退出

private:
    void Form_Load();
};
