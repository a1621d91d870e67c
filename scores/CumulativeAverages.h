#pragma once

#include "ui_CumulativeAverages.h"

#include "app/grid_query/ListWindow.h"

// Each student's figures over all semesters (credits, cumulative average
// grade point, failed courses, rank in class and year), narrowed by student
// number, name and class.
class CumulativeAverages : public ListWindow {
    Q_OBJECT

public:
    explicit CumulativeAverages(QWidget *parent = nullptr);
    Ui::CumulativeAverages ui;
};
