#pragma once

#include <QString>

#include <array>
#include <vector>

class DataGrid;
class MDIForm1;
class QAbstractButton;
class QAction;
class QLineEdit;
class QWidget;

// The program's own windows driven as a user drives them: opened through the
// main window's menu, typed into and clicked through tests/Harness, and the
// event loop run until the grid has painted or its data control has read its
// last row. Every call runs on the window's thread and returns only when the
// window has done what was asked; a window that lacks a part the benchmark
// needs, or never paints, ends the benchmark through Fail(). Nothing here
// times anything except where a function says so.

// A grid window as the user opens it: through its main window menu entry.
struct GridWindow {
    QString name;            // the window's class name
    QString what;            // what it lists, for the table
    QString statement;       // what it reads (its reset statement)
    QAction *(*entry)(MDIForm1 *main);
};

// The grid windows the benchmark opens, the score browser S_m41 first and
// Q_score's S_m44 second.
std::vector<GridWindow> GridWindows();

// 操作记录 (AuditLog): the audit trail, newest first.
GridWindow AuditWindow();

// The parts of a grid window that the benchmarks use, found by their names.
struct GridParts {
    QWidget *window = nullptr;
    DataGrid *grid = nullptr;
    std::array<QLineEdit *, 3> boxes{};
    QAbstractButton *query = nullptr;

    explicit GridParts(QWidget *w);
    int rows() const;
};

// The open top-level window of that class, if any.
QWidget *FindWindow(const QString &className);

// Lets the event loop run until `widget` has painted (as the user sees a
// window before clicking in it).
void WaitUntilPainted(QWidget *widget);

// Opens the window as the user does and lets it run until its grid has
// painted its rows.
QWidget *OpenUntilPainted(const GridWindow &gridWindow, MDIForm1 *main);

// Runs the event loop until the window's data control has read its last row
// and returns the longest stretch, in milliseconds, in which the loop could
// not run: a timer due every millisecond notes how late each tick comes.
double ReadToTheEnd(QWidget *window);

// Opens the window as the user does and lets it read every row.
QWidget *OpenAndRead(const GridWindow &gridWindow, MDIForm1 *main);

// Closes the window and lets it be deleted.
void Close(QWidget *window);

// 查询 as the user presses it, until the grid has painted the result.
void RunQuery(const GridParts &parts);

// Types the three texts into the window's three query boxes.
void Fill(const GridParts &parts, const std::array<QString, 3> &texts);

// A score as typed into the add-score window's four boxes.
struct ScoreRow {
    QString student, course, score, term;
};

// The add-score window, opened from the score browser's 添加 button as the
// user does.
QWidget *OpenAddScoreWindow(MDIForm1 *main);

// Types the row into the add-score window's four boxes and times its 添加,
// in milliseconds.
double AddScoreThroughWindow(QWidget *window, const ScoreRow &row);
