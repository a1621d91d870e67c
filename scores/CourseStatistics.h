#pragma once

#include "ui_CourseStatistics.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <vector>

class Adodc;
class QBarSet;
class QValueAxis;

// The figures of one course's scores.
struct CourseFigures {
    int count = 0;
    double mean = 0, median = 0, highest = 0, lowest = 0;
    double passRate = 0;             // share of scores of 60 or more, 0 to 1
    std::array<int, 5> bands{};      // <60, 60–69, 70–79, 80–89, ≥90 (half-open: 69.5 is in 60–69)
};
CourseFigures ComputeCourseFigures(std::vector<double> scores);

// The score bands a chart and the labels name, in order.
extern const std::array<QString, 5> kScoreBands;

// One course's scores at a glance: choose a course and, if wanted, one of the
// semesters it was given in; the window shows count, mean, median, highest,
// lowest, pass rate and the count in each score band, with a bar chart of
// the bands. It only reads.
class CourseStatistics : public QWidget {
    Q_OBJECT

public:
    explicit CourseStatistics(QWidget *parent = nullptr);
    Ui::CourseStatistics ui;

    // The numbers of the listed courses, in the order of Combo1.
    QStringList CourseNumbers() const { return courseNumbers_; }
    // What the chart's bars show now, band by band.
    std::array<int, 5> ChartedBands() const;

public slots:
    void Combo1_Changed();   // a course was chosen: list its semesters, show its figures
    void Combo2_Changed();   // a semester (or 全部学期) was chosen: show the figures
    void Command1_Click();   // 退出

private:
    void fillCourses();
    void showFigures();
    void show(const CourseFigures &figures);
    void buildChart();

    Adodc *adodc1_;
    QStringList courseNumbers_;
    QBarSet *bars_ = nullptr;
    QValueAxis *countAxis_ = nullptr;
};
