#pragma once

#include "ui_S_m45.h"

#include "app/grid_query/ListWindow.h"

// Each student's average grade point per semester, narrowed by student
// number, name and semester.
class S_m45 : public ListWindow {
    Q_OBJECT

public:
    explicit S_m45(QWidget *parent = nullptr);
    Ui::S_m45 ui;
};
