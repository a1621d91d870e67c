/*
 * Drives the program's windows from the benchmark. Menu entries and buttons are triggered through
 * Harness, windows are found among visible top-level widgets by class name, and PaintWatch runs
 * the event loop until a paint event reaches a watched widget. OpenUntilPainted finds a grid
 * window after its menu entry and waits for the grid's viewport to paint. ReadToTheEnd then waits
 * until the window's Adodc reports its read is done, noting the longest stall of the event loop,
 * and Close deletes the window. The add-score helpers reach S_m42 through S_m41's 添加 button and
 * time only the final click.
 */
#include "WindowDriver.h"

#include "Measure.h"
#include "Report.h"

#include "app/MDIForm1.h"
#include "app/grid_query/Adodc.h"
#include "app/grid_query/DataGrid.h"
#include "tests/Harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace {

// Notes when a widget has been painted.
class PaintWatch : public QObject {
public:
    // The filter is installed on construction, so a watch must exist before the paint it waits for
    // is triggered; Qt removes the filter when the watch is destroyed.
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    bool painted = false;

    // Lets the event loop run until the widget has painted.
    void Wait()
    {
        // At most 10000 rounds of processEvents, then the benchmark fails rather than hang.
        for (int round = 0; !painted && round < 10000; ++round)
            QApplication::processEvents();
        if (!painted)
            Fail(QStringLiteral("the grid was never painted"));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        // Returning false lets the paint go on to the widget.
        return false;
    }
};

} // namespace

void WaitUntilPainted(QWidget *widget)
{
    // The watch comes first, then update(), so the paint that update schedules cannot be missed.
    PaintWatch watch(widget);
    widget->update();
    watch.Wait();
}

std::vector<GridWindow> GridWindows()
{
    // The entry lambdas capture nothing, so they convert to GridWindow's plain function pointer.
    return {
        {QStringLiteral("S_m41"), QStringLiteral("score"), QStringLiteral("select * from score order by 学号,课程编号"),
         [](MDIForm1 *main) { return main->ui.jccjxxgl_m41; }},
        {QStringLiteral("S_m44"), QStringLiteral("Q_score"), QStringLiteral("select * from Q_score order by 学号,开课学期"),
         [](MDIForm1 *main) { return main->ui.cxgkcjjd_m42; }},
        {QStringLiteral("S_m45"), QStringLiteral("Q_score_Avg_JD"),
         QStringLiteral("select * from Q_score_Avg_JD order by 学号,开课学期"),
         [](MDIForm1 *main) { return main->ui.cxgxqpjjd_m43; }},
        {QStringLiteral("S_m21"), QStringLiteral("stud"), QStringLiteral("select * from stud order by 学号"),
         [](MDIForm1 *main) { return main->ui.cxxsjbxx_m21; }},
        {QStringLiteral("C_m31"), QStringLiteral("course"), QStringLiteral("select * from course order by 课程编号"),
         [](MDIForm1 *main) { return main->ui.cxkcxx_m31; }},
        {QStringLiteral("CumulativeAverages"), QStringLiteral("Q_score_Total_JD"),
         QStringLiteral("select * from Q_score_Total_JD order by 学号"), [](MDIForm1 *main) { return main->ui.xscjzp_m44; }},
    };
}

GridWindow AuditWindow()
{
    return {QStringLiteral("AuditLog"), QStringLiteral("audit"), QStringLiteral("select * from audit order by 编号 desc"),
            [](MDIForm1 *main) { return main->ui.czjl_m13; }};
}

GridParts::GridParts(QWidget *w) : window(w)
{
    // Every part is found by object name among the window's descendants; a missing part ends the
    // benchmark, so code holding a GridParts never sees a null part.
    grid = w->findChild<DataGrid *>(QStringLiteral("DataGrid1"));
    for (int i = 0; i < 3; ++i)
        boxes[i] = w->findChild<QLineEdit *>(QStringLiteral("Text%1").arg(i + 1));
    query = w->findChild<QAbstractButton *>(QStringLiteral("Command1"));
    if (!grid || !query || !boxes[0] || !boxes[1] || !boxes[2])
        Fail(QStringLiteral("%1 lacks its grid, boxes or 查询 button").arg(w->metaObject()->className()));
}

int GridParts::rows() const
{
    // Asks the model each time, so the count reflects rows read since construction.
    return grid->model()->rowCount();
}

QWidget *FindWindow(const QString &className)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Only visible windows count, and the first match in topLevelWidgets order wins.
        if (window->isVisible() && QLatin1String(window->metaObject()->className()) == className)
            return window;
    }
    return nullptr;
}

QWidget *OpenUntilPainted(const GridWindow &gridWindow, MDIForm1 *main)
{
    Harness::Choose(gridWindow.entry(main));
    QWidget *window = FindWindow(gridWindow.name);
    if (!window)
        Fail(QStringLiteral("the menu did not open %1").arg(gridWindow.name));
    // Watches the grid's viewport, where the rows are drawn, rather than the window.
    PaintWatch watch(GridParts(window).grid->viewport());
    watch.Wait();
    return window;
}

double ReadToTheEnd(QWidget *window)
{
    Adodc *adodc = window->findChild<Adodc *>();
    if (!adodc)
        Fail(QStringLiteral("%1 has no data control").arg(window->metaObject()->className()));
    QElapsedTimer clock;
    clock.start();
    // last and longest are in nanoseconds. Each tick records the gap since the previous one, so a
    // 1 ms timer that fires 40 ms late records a 40 ms stall.
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    // Only the done flag matters; the progress reports before it are ignored.
    QObject::connect(adodc, &Adodc::readProgress, &loop, [&](int, bool done) {
        if (done)
            loop.quit();
    });
    // Fail exits the process from inside the loop, so exec never returns after a failed read.
    QObject::connect(adodc, &Adodc::readFailed, &loop, [](const QString &error) {
        Fail(QStringLiteral("the read failed: %1").arg(error));   // rather than wait for an end that never comes
    });
    // If the control is no longer reading, no loop runs, and the result is only the time since the
    // clock started.
    if (adodc->Reading()) {
        tick.start();
        loop.exec();
    }
    // Counts the stretch after the last tick too, so a read that ends before any tick still
    // reports its whole length.
    longest = std::max(longest, clock.nsecsElapsed() - last);
    // Nanoseconds to milliseconds: 40,000,000 ns gives 40.0.
    return double(longest) / 1e6;
}

QWidget *OpenAndRead(const GridWindow &gridWindow, MDIForm1 *main)
{
    QWidget *window = OpenUntilPainted(gridWindow, main);
    ReadToTheEnd(window);
    return window;
}

void Close(QWidget *window)
{
    window->close();
    // Delivers pending deferred deletions now, so a deleteLater scheduled by closing runs before
    // the next measurement instead of on some later loop turn.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

void RunQuery(const GridParts &parts)
{
    // The watch is set before the click, so the repaint after the query is caught.
    PaintWatch watch(parts.grid->viewport());
    Harness::Click(parts.query);
    watch.Wait();
}

void Fill(const GridParts &parts, const std::array<QString, 3> &texts)
{
    for (int i = 0; i < 3; ++i)
        Harness::Type(parts.boxes[i], texts[i]);
}

QWidget *OpenAddScoreWindow(MDIForm1 *main)
{
    // The score browser is opened through its menu entry, and its Command2 button opens the
    // add-score window.
    Harness::Choose(main->ui.jccjxxgl_m41);
    QWidget *browser = FindWindow(QStringLiteral("S_m41"));
    auto *add = browser ? browser->findChild<QAbstractButton *>(QStringLiteral("Command2")) : nullptr;
    if (!add)
        Fail(QStringLiteral("the score browser S_m41 or its 添加 button is missing"));
    Harness::Click(add);
    QWidget *window = FindWindow(QStringLiteral("S_m42"));
    if (!window)
        Fail(QStringLiteral("添加 in S_m41 opened no S_m42"));
    return window;
}

double AddScoreThroughWindow(QWidget *window, const ScoreRow &row)
{
    // The order fixes Text1 to Text4: student, course, score, term.
    const QStringList texts{row.student, row.course, row.score, row.term};
    for (int i = 0; i < texts.size(); ++i) {
        auto *box = window->findChild<QLineEdit *>(QStringLiteral("Text%1").arg(i + 1));
        if (!box)
            Fail(QStringLiteral("S_m42 has no Text%1").arg(i + 1));
        Harness::Type(box, texts.at(i));
    }
    auto *add = window->findChild<QAbstractButton *>(QStringLiteral("Command1"));
    if (!add)
        Fail(QStringLiteral("S_m42 has no 添加 button"));
    // Only the click is timed; the typing above is not.
    return Measure::Milliseconds([&] { Harness::Click(add); });
}
