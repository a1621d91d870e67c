#pragma once

#include "Adodc.h"
#include "GridQuery.h"

#include <QWidget>

class QPushButton;

// A window that only lists and searches: a grid, three search boxes, 查询
// (Command1) and 退出 (Command2). The window class sets up its form, then
// calls Load() with its grid, boxes and statements.
class ListWindow : public QWidget {
    Q_OBJECT

public:
    explicit ListWindow(QWidget *parent = nullptr) : QWidget(parent) {}

    Adodc &Adodc1() { return query_->adodc(); }

public slots:
    void Command1_Click();   // 查询
    void Command2_Click();   // 退出

protected:
    // Reads the record source into the grid and gives the grid the focus.
    void Load(DataGrid *grid, std::array<QLineEdit *, 3> boxes, GridQuerySetup setup, QPushButton *query,
              QPushButton *exit);

private:
    GridQuery *query_ = nullptr;
};
