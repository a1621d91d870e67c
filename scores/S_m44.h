#pragma once

#include "ui_S_m44.h"

#include "app/grid_query/ListWindow.h"

// Every score with its grade point, narrowed by student number, name and
// course name.
class S_m44 : public ListWindow {
    Q_OBJECT

public:
    explicit S_m44(QWidget *parent = nullptr);
    Ui::S_m44 ui;
};
