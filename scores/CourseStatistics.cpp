/*
 * Shows the figures of one course's scores, for all semesters or one, as labels and as a bar chart
 * of five score bands. The constructor builds the chart and fills Combo1 from course, keeping
 * courseNumbers_ at the same indexes, and only then connects the combos. Choosing a course refills
 * Combo2; any choice reruns showFigures(), which reads the 分数 rows, passes them to
 * ComputeCourseFigures() and hands the result to show(). bars_ and countAxis_ are made once in
 * buildChart() and are only updated after that.
 */
#include "CourseStatistics.h"

#include "app/WindowDb.h"
#include "app/MsgBox.h"
#include "app/grid_query/Adodc.h"
#include "school/Grading.h"
#include "school/Module1.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QRegularExpression>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

const std::array<QString, 5> kScoreBands = {QStringLiteral("<60"), QStringLiteral("60–69"), QStringLiteral("70–79"),
                                            QStringLiteral("80–89"), QStringLiteral("≥90")};

namespace {

const QString kAllTerms = QStringLiteral("全部学期");

// Returns an index into kScoreBands. With a pass mark of 60, as the labels assume, 69.5 gives 1 +
// int(0.95) = 1 and 80 gives 1 + 2 = 3. A score that does not pass goes to 0, and 90 or more goes
// to 4.
int Band(double score)
{
    if (!Grading::Passed(score))
        return 0;
    if (score >= 90)
        return 4;
    return 1 + int((score - Grading::PassMark) / 10);
}

// Two decimals at most, without trailing zeros: 85, 85.5, 78.33.
QString Number(double value)
{
    // Rounds first, then strips a trailing ".00" or "0": 100 becomes "100.00" and then "100",
    // while 85.5 becomes "85.50" and then "85.5".
    return QString::number(std::round(value * 100) / 100, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

} // namespace

// Sorts its own copy for the median and the extremes. An empty list returns count 0 and every
// figure 0, which show() displays as dashes.
CourseFigures ComputeCourseFigures(std::vector<double> scores)
{
    CourseFigures figures;
    figures.count = int(scores.size());
    if (scores.empty())
        return figures;
    std::sort(scores.begin(), scores.end());
    double sum = 0;
    int passed = 0;
    for (double score : scores) {
        sum += score;
        passed += Grading::Passed(score);
        ++figures.bands[Band(score)];
    }
    const std::size_t n = scores.size();
    figures.mean = sum / n;
    // An odd count takes the middle score and an even count averages the two middles: 60, 70, 80,
    // 90 gives (70 + 80) / 2 = 75.
    figures.median = n % 2 ? scores[n / 2] : (scores[n / 2 - 1] + scores[n / 2]) / 2;
    figures.lowest = scores.front();
    figures.highest = scores.back();
    figures.passRate = double(passed) / n;
    return figures;
}

CourseStatistics::CourseStatistics(QWidget *parent)
    : QWidget(parent), adodc1_(new Adodc(this))
{
    ui.setupUi(this);
    // This must run before anything calls show(), which writes to bars_ and countAxis_.
    buildChart();
    adodc1_->SetRecordSource(QStringLiteral("select 课程编号, 课程名称 from course order by 课程编号"));

    connect(ui.Command1, &QPushButton::clicked, this, &CourseStatistics::Command1_Click);
    // Combo1 is filled before its signal is connected, so adding items does not run Combo1_Changed
    // once per course; it runs once below instead.
    fillCourses();
    connect(ui.Combo1, &QComboBox::currentIndexChanged, this, &CourseStatistics::Combo1_Changed);
    connect(ui.Combo2, &QComboBox::currentIndexChanged, this, &CourseStatistics::Combo2_Changed);
    Combo1_Changed();
    ui.Combo1->setFocus();
}

void CourseStatistics::buildChart()
{
    bars_ = new QBarSet(QStringLiteral("人数"));
    // One zero bar per band, so that show() has an entry to replace() at each index.
    for (int i = 0; i < int(kScoreBands.size()); ++i)
        *bars_ << 0;
    auto *series = new QBarSeries;
    series->append(bars_);
    series->setLabelsVisible(true);
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(QStringLiteral("各分数段人数"));
    chart->legend()->hide();
    // The axis reads its labels as rich text, where "<60" would vanish as a tag.
    auto *bandAxis = new QBarCategoryAxis;
    // The labels follow kScoreBands, which is the same order as CourseFigures::bands.
    for (const QString &band : kScoreBands)
        bandAxis->append(QString(band).replace(u'<', u'＜'));
    chart->addAxis(bandAxis, Qt::AlignBottom);
    series->attachAxis(bandAxis);
    countAxis_ = new QValueAxis;
    countAxis_->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(countAxis_, Qt::AlignLeft);
    series->attachAxis(countAxis_);
    auto *view = new QChartView(chart, this);
    view->setObjectName(QStringLiteral("Chart1"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(420, 300);
    view->setAccessibleName(QStringLiteral("各分数段人数柱状图"));
    ui.ChartArea->addWidget(view);
}

// The course list is read once per opening; courses added meanwhile appear
// the next time the window opens.
void CourseStatistics::fillCourses()
{
    // On failure Combo1 stays empty and its index stays -1, so the window shows a course with no
    // scores.
    if (!adodc1_->Refresh()) {
        MsgBox::Warning(this, QStringLiteral("无法读取课程列表：") + adodc1_->LastError());
        return;
    }
    adodc1_->WaitUntilRead();   // the list is used whole
    const Recordset &courses = *adodc1_->Recordset();
    const int rows = courses.RecordCount();
    for (int row = 0; row < rows; ++row) {
        courseNumbers_ << courses.CellText(row, 0).toString();
        ui.Combo1->addItem(courseNumbers_.last() + u' ' + courses.CellText(row, 1).toString());
    }
}

void CourseStatistics::Combo1_Changed()
{
    // Refilling Combo2 would otherwise fire Combo2_Changed on every change; the figures are shown
    // once at the end instead.
    const QSignalBlocker quiet(ui.Combo2);
    ui.Combo2->clear();
    // Index 0 always means every semester, and showFigures() relies on this.
    ui.Combo2->addItem(kAllTerms);
    const int course = ui.Combo1->currentIndex();
    if (course >= 0) {
        Module1::SqlText = SqlStatement(
            QStringLiteral("select distinct 开课学期 from score where 课程编号='%1' order by 开课学期"), {courseNumbers_.at(course)});
        // If the semester query fails, only 全部学期 is listed and the figures are still shown.
        if (const RecordsetPtr terms = RunSqlText(this)) {
            for (; !terms->Eof(); terms->MoveNext())
                ui.Combo2->addItem(terms->Fields(0).Text());
        }
    }
    showFigures();
}

void CourseStatistics::Combo2_Changed()
{
    showFigures();
}

void CourseStatistics::showFigures()
{
    const int course = ui.Combo1->currentIndex();
    std::vector<double> scores;
    if (course >= 0) {
        const QString number = courseNumbers_.at(course);
        // An index above 0 is a named semester, filtered by its text; index 0 reads every score of
        // the course.
        Module1::SqlText = ui.Combo2->currentIndex() > 0
            ? SqlStatement(QStringLiteral("select 分数 from score where 课程编号='%1' and 开课学期='%2'"),
                           {number, ui.Combo2->currentText()})
            : SqlStatement(QStringLiteral("select 分数 from score where 课程编号='%1'"), {number});
        const RecordsetPtr rows = RunSqlText(this);
        // On a failed query the previous figures stay on screen.
        if (!rows)
            return;
        for (; !rows->Eof(); rows->MoveNext())
            scores.push_back(rows->Fields(0).Value().toDouble());
    }
    show(ComputeCourseFigures(std::move(scores)));
}

void CourseStatistics::show(const CourseFigures &figures)
{
    const bool any = figures.count > 0;
    const auto figure = [&](double value) { return any ? Number(value) : QStringLiteral("—"); };
    ui.Count->setText(QString::number(figures.count));
    ui.Mean->setText(figure(figures.mean));
    ui.Median->setText(figure(figures.median));
    ui.Highest->setText(figure(figures.highest));
    ui.Lowest->setText(figure(figures.lowest));
    // Two passes out of three gives 0.6667 × 100, shown as "66.67%".
    ui.PassRate->setText(any ? Number(figures.passRate * 100) + u'%' : QStringLiteral("—"));
    QLabel *const bandLabels[] = {ui.Band1, ui.Band2, ui.Band3, ui.Band4, ui.Band5};
    int most = 0;
    for (int i = 0; i < 5; ++i) {
        bandLabels[i]->setText(QString::number(figures.bands[i]));
        bars_->replace(i, figures.bands[i]);
        most = std::max(most, figures.bands[i]);
    }
    // The axis reaches at least 1, so a course with no scores still has a visible range.
    countAxis_->setRange(0, std::max(most, 1));
    // Up to 10 there is one tick per whole count: most = 4 gives a range of 0–4 with 5 ticks.
    // Above 10 the axis picks round numbers itself.
    if (most <= 10)
        countAxis_->setTickCount(std::max(most, 1) + 1);
    else
        countAxis_->applyNiceNumbers();
    ui.Note->setText(any ? QString() : QStringLiteral("所选课程在所选学期没有成绩。"));
}

std::array<int, 5> CourseStatistics::ChartedBands() const
{
    std::array<int, 5> bands{};
    // Reads back what show() last put into the bars.
    for (int i = 0; i < 5; ++i)
        bands[i] = int(bars_->at(i));
    return bands;
}

void CourseStatistics::Command1_Click()
{
    close();
}
