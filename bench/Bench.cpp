// varnok-bench: how quick the program stays on a whole university's data.
//
//   varnok-bench <student.mdb | "Provider=PostgreSQL;…"> [--quick] [--only <part>] [--ini <varnok.ini>]
//                [--markdown <file>]
//
// Given a server's connection string, the program is pointed at it through
// varnok.ini, and psql copying the same statement's rows out stands where
// sqlite3 stands for a file.
//
// Each figure is the median of several runs of what a user does (log in, open
// a grid window until its grid shows its first rows, 查询, add a score),
// measured through the program's own windows. Next to it stands the sqlite3
// command (or grep) doing the same reading on the same file, run in turn with
// ours so that a busy machine slows both alike. Memory is measured in a fresh
// process per window. --quick runs everything once, for the smoke test.

#include "Measure.h"
#include "SchoolData.h"

#include "app/MDIForm1.h"
#include "app/grid_query/Adodc.h"
#include "app/grid_query/DataGrid.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "school/DatabaseFile.h"
#include "db/DbError.h"
#include "scores/CourseStatistics.h"
#include "school/Module1.h"
#include "school/Settings.h"
#include "tests/Harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// --- Where the program finds its database ---------------------------------

[[noreturn]] void Fail(const QString &why)
{
    std::fprintf(stderr, "varnok-bench: %s\n", why.toLocal8Bit().constData());
    std::exit(1);
}

// A folder holding the database as student.mdb, made the program's folder
// and the current directory by Enter(), as the program expects.
class Workspace {
public:
    explicit Workspace(const QString &database)
        : database_(database)
    {
        if (!dir_.isValid())
            Fail(QStringLiteral("cannot make a temporary folder"));
        if (DatabaseFile::IsServerConnection(database)) {
            // The program finds the server where an office puts it: in varnok.ini.
            QFile ini(dir_.filePath(QStringLiteral("varnok.ini")));
            if (!ini.open(QIODevice::WriteOnly))
                Fail(QStringLiteral("cannot write varnok.ini"));
            ini.write(("[database]\nconnection=" + database + "\n").toUtf8());
        } else if (!database.isEmpty()) {
            const QString target = QFileInfo(database).absoluteFilePath();
            if (!QFileInfo::exists(target))
                Fail(QStringLiteral("no database at %1").arg(database));
            if (!QFile::link(target, file()))
                Fail(QStringLiteral("cannot link %1").arg(database));
        }
    }
    QString folder() const { return dir_.path(); }
    QString file() const { return dir_.filePath(QStringLiteral("student.mdb")); }
    bool onServer() const { return DatabaseFile::IsServerConnection(database_); }
    // The file, or the server's connection string.
    QString target() const { return onServer() ? database_ : file(); }
    QString scratch(const QString &name) const { return dir_.filePath(name); }
    void Enter() const
    {
        Module1::SetProgramFolder(folder());
        QDir::setCurrent(folder());
    }

private:
    QString database_;
    QTemporaryDir dir_;
};

// Direct statements for choosing and tidying up rows, outside any timing.
QList<QStringList> Query(const QString &target, const QString &sql, const QVariantList &binds = {})
{
    QList<QStringList> rows;
    try {
        std::shared_ptr<Connection> connection = Connection::Open(DatabaseFile::ToolConnectionString(target));
        QSqlQuery query(connection->database());
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        ExecOrThrow(query, sql, binds);
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i).toString();
            rows << row;
        }
    } catch (const DbError &error) {
        Fail(sql + QStringLiteral(": ") + error.message());
    }
    return rows;
}

// --- Windows ----------------------------------------------------------------

// Notes when a widget has been painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    bool painted = false;

    // Lets the event loop run until the widget has painted.
    void Wait()
    {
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
        return false;
    }
};

// The parts of a grid window that the benchmarks use, found by their names.
struct GridParts {
    QWidget *window = nullptr;
    DataGrid *grid = nullptr;
    std::array<QLineEdit *, 3> boxes{};
    QAbstractButton *query = nullptr;

    explicit GridParts(QWidget *w) : window(w)
    {
        grid = w->findChild<DataGrid *>(QStringLiteral("DataGrid1"));
        for (int i = 0; i < 3; ++i)
            boxes[i] = w->findChild<QLineEdit *>(QStringLiteral("Text%1").arg(i + 1));
        query = w->findChild<QAbstractButton *>(QStringLiteral("Command1"));
        if (!grid || !query || !boxes[0] || !boxes[1] || !boxes[2])
            Fail(QStringLiteral("%1 lacks its grid, boxes or 查询 button").arg(w->metaObject()->className()));
    }
    int rows() const { return grid->model()->rowCount(); }
};

// A grid window as the user opens it: through its main window menu entry.
struct GridWindow {
    QString name;            // the window's class name
    QString what;            // what it lists, for the table
    QString statement;       // what it reads (its reset statement)
    QAction *(*entry)(MDIForm1 *main);
};

std::vector<GridWindow> GridWindows()
{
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

// The open top-level window of that class, if any.
QWidget *FindWindow(const QString &className)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && QLatin1String(window->metaObject()->className()) == className)
            return window;
    }
    return nullptr;
}

// Opens the window as the user does and lets it run until its grid has
// painted its rows.
QWidget *OpenUntilPainted(const GridWindow &gridWindow, MDIForm1 *main)
{
    Harness::Choose(gridWindow.entry(main));
    QWidget *window = FindWindow(gridWindow.name);
    if (!window)
        Fail(QStringLiteral("the menu did not open %1").arg(gridWindow.name));
    PaintWatch watch(GridParts(window).grid->viewport());
    watch.Wait();
    return window;
}

// Runs the event loop until the window's data control has read its last row
// and returns the longest stretch, in milliseconds, in which the loop could
// not run: a timer due every millisecond notes how late each tick comes.
double ReadToTheEnd(QWidget *window)
{
    Adodc *adodc = window->findChild<Adodc *>();
    if (!adodc)
        Fail(QStringLiteral("%1 has no data control").arg(window->metaObject()->className()));
    QElapsedTimer clock;
    clock.start();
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
    QObject::connect(adodc, &Adodc::readProgress, &loop, [&](int, bool done) {
        if (done)
            loop.quit();
    });
    if (adodc->Reading()) {
        tick.start();
        loop.exec();
    }
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

// Opens the window as the user does and lets it read every row.
QWidget *OpenAndRead(const GridWindow &gridWindow, MDIForm1 *main)
{
    QWidget *window = OpenUntilPainted(gridWindow, main);
    ReadToTheEnd(window);
    return window;
}

void Close(QWidget *window)
{
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// 查询 as the user presses it, until the grid has painted the result.
void RunQuery(const GridParts &parts)
{
    PaintWatch watch(parts.grid->viewport());
    Harness::Click(parts.query);
    watch.Wait();
}

void Fill(const GridParts &parts, const std::array<QString, 3> &texts)
{
    for (int i = 0; i < 3; ++i)
        Harness::Type(parts.boxes[i], texts[i]);
}

// --- Adding a score -----------------------------------------------------------

struct ScoreRow {
    QString student, course, score, term;
};

// A student and a course that have no score together yet.
ScoreRow FreePair(const QString &file, int round)
{
    const int students = Query(file, QStringLiteral("select count(*) from stud")).value(0).value(0).toInt();
    const QString student = Query(file, QStringLiteral("select 学号 from stud order by 学号 limit 1 offset ?"),
                                  {(round * 7919 + 17) % students})
                                .value(0)
                                .value(0);
    const QString course = Query(file,
                                 QStringLiteral("select 课程编号 from course c where not exists (select 1 from score s "
                                                "where s.学号 = ? and s.课程编号 = c.课程编号) order by 课程编号 limit 1"),
                                 {student})
                               .value(0)
                               .value(0);
    if (student.isEmpty() || course.isEmpty())
        Fail(QStringLiteral("no free student-course pair in %1").arg(file));
    return {student, course, QStringLiteral("88.5"), QStringLiteral("2023-2024-1")};
}

// The add-score window, opened from the score browser's 添加 button as the
// user does.
QWidget *OpenAddScoreWindow(MDIForm1 *main)
{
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

// Types the row into the add-score window's four boxes and times its 添加.
double AddScoreThroughWindow(QWidget *window, const ScoreRow &row)
{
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
    return Measure::Milliseconds([&] { Harness::Click(add); });
}

// Adds one score to the workspace's database, timed, then takes it out again.
double TimeAddScore(const Workspace &workspace, int round, QWidget *addWindow, Harness::MessageRecorder &messages)
{
    workspace.Enter();
    const ScoreRow row = FreePair(workspace.target(), round);
    const double ms = AddScoreThroughWindow(addWindow, row);
    const QVariantList pair{row.student, row.course};
    if (Query(workspace.target(), QStringLiteral("select count(*) from score where 学号 = ? and 课程编号 = ?"), pair)
            .value(0)
            .value(0)
        != QLatin1String("1"))
        Fail(QStringLiteral("the score was not added: %1").arg(messages.lastText()));
    messages.clear();   // the window's report of success
    Query(workspace.target(), QStringLiteral("delete from score where 学号 = ? and 课程编号 = ?"), pair);
    return ms;
}

// --- The table ----------------------------------------------------------------

struct Figure {
    Figure(QString what_, QString size_) : what(std::move(what_)), size(std::move(size_)) {}
    QString what;
    QString size;
    double ours = 0;          // ms, or bytes for memory
    double reference = -1;    // the same unit; -1 when there is none
    QString referenceTool;
    QString target;
    std::optional<bool> met;
    QString memory;
    bool isMemory = false;
};

QString Thousands(qint64 n)
{
    QString digits = QString::number(n);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

QString Amount(const Figure &figure, double value)
{
    if (value < 0)
        return QStringLiteral("—");
    if (figure.isMemory)
        return Measure::Megabytes(qint64(value));
    return value >= 1000 ? QString::number(value / 1000, 'f', 2) + QStringLiteral(" s")
                         : QString::number(value, 'f', value < 10 ? 1 : 0) + QStringLiteral(" ms");
}

QString Ratio(const Figure &figure)
{
    return figure.reference > 0 ? QString::number(figure.ours / figure.reference, 'f', 2) + QStringLiteral(" ×")
                                : QStringLiteral("—");
}

QString Verdict(const Figure &figure)
{
    if (!figure.met)
        return QString();
    return *figure.met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

void Print(const std::vector<Figure> &figures, const QString &markdownFile)
{
    QString table = QStringLiteral("| figure | size | ours | compared with | its time | ratio | target | | peak memory |\n"
                                   "| --- | --- | ---: | --- | ---: | ---: | --- | --- | ---: |\n");
    for (const Figure &f : figures) {
        table += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
                     .arg(f.what, f.size, Amount(f, f.ours), f.referenceTool.isEmpty() ? QStringLiteral("—") : f.referenceTool,
                          Amount(f, f.reference), Ratio(f), f.target, Verdict(f),
                          f.memory.isEmpty() ? QStringLiteral("—") : f.memory);
    }
    std::fputs(table.toUtf8().constData(), stdout);
    if (!markdownFile.isEmpty()) {
        QFile file(markdownFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fail(QStringLiteral("cannot write %1").arg(markdownFile));
        file.write(table.toUtf8());
    }
}

void Progress(const QString &text)
{
    std::fprintf(stderr, "varnok-bench: %s\n", text.toLocal8Bit().constData());
}

// --- The run ------------------------------------------------------------------

struct Options {
    QString database;
    QString ini = QStringLiteral(VARNOK_SOURCE_DIR "/varnok.ini");
    QString markdown;
    QString child;     // the window whose memory this process measures
    QString only;      // login, open, query, add or memory: run only that part
    bool quick = false;
};

class Bench {
public:
    explicit Bench(const Options &options)
        : options_(options), workspace_(options.database), login_(ReadLoginDefaults(options.ini))
    {
        workspace_.Enter();
        reps_ = options.quick ? 1 : 5;
    }

    std::vector<Figure> Run();
    void ReportChildMemory(const QString &windowName);

private:
    // The engine's own client reading the statement: sqlite3, or psql
    // copying its rows out as text.
    double Sqlite(const QString &statement, const QString &output = {})
    {
        if (workspace_.onServer())
            return Measure::RunCommand(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"),
                                                                ParseConnectionString(workspace_.target()).conninfo,
                                                                QStringLiteral("-c"), CopyStatement(statement)},
                                       output);
        return Measure::RunCommand(QStringLiteral("sqlite3"), {workspace_.file(), statement}, output);
    }
    static QString CopyStatement(QString statement)
    {
        while (statement.endsWith(u';'))
            statement.chop(1);
        return QStringLiteral("copy (%1) to stdout").arg(statement);
    }
    QString ReferenceTool(const QString &statement) const
    {
        return workspace_.onServer() ? QStringLiteral("psql -c \"%1\"").arg(CopyStatement(statement))
                                     : QStringLiteral("sqlite3 \"%1\"").arg(statement);
    }
    QString ClientName() const { return workspace_.onServer() ? QStringLiteral("psql") : QStringLiteral("sqlite3"); }
    int Count(QString statement)
    {
        while (statement.endsWith(u';'))
            statement.chop(1);
        return Query(workspace_.target(), QStringLiteral("select count(*) from (%1) as rows").arg(statement)).value(0).value(0).toInt();
    }
    // Runs ours and the reference in turn, `reps_` times each.
    std::pair<double, double> Alternate(const std::function<double()> &ours, const std::function<double()> &reference)
    {
        std::vector<double> a, b;
        for (int i = 0; i < reps_; ++i) {
            a.push_back(ours());
            if (reference)
                b.push_back(reference());
        }
        return {Measure::Median(a), reference ? Measure::Median(b) : -1.0};
    }

    MDIForm1 *logIn();
    Figure logInFigure();
    void openFigures(const GridWindow &gridWindow, std::vector<Figure> &figures);
    Figure courseStatisticsFigure();
    void queryFigures(const GridWindow &browser, std::vector<Figure> &figures);
    void caseFigures(const GridWindow &window, std::vector<Figure> &figures);
    Figure addScoreFigure();
    Figure memoryFigure(const GridWindow &gridWindow);

    Options options_;
    Harness::MessageRecorder messages_;   // no box may wait for a click
    Workspace workspace_;
    LoginDefaults login_;
    int reps_ = 5;
    MDIForm1 *main_ = nullptr;
    QHash<QString, QString> peakWith_;   // window name → peak memory of a process that opened it
};

MDIForm1 *Bench::logIn()
{
    MDIForm1 *main = Harness::LogIn(login_.userName, login_.password);
    if (!main)
        Fail(QStringLiteral("cannot log in as %1 (the pair of %2)").arg(login_.userName, options_.ini));
    return main;
}

Figure Bench::logInFigure()
{
    Progress(QStringLiteral("log in"));
    std::vector<double> times;
    for (int i = 0; i < reps_; ++i) {
        if (main_)
            Close(main_);
        times.push_back(Measure::Milliseconds([&] { main_ = logIn(); }));
    }
    Figure figure{QStringLiteral("log in (password hash, main window)"), QStringLiteral("1 account")};
    figure.ours = Measure::Median(times);
    figure.target = QStringLiteral("≤ 1 s");
    figure.met = figure.ours <= 1000;
    return figure;
}

void Bench::openFigures(const GridWindow &gridWindow, std::vector<Figure> &figures)
{
    Progress(QStringLiteral("open %1").arg(gridWindow.name));
    const int expected = Count(gridWindow.statement);
    if (!options_.quick)
        Sqlite(gridWindow.statement);   // the file in the page cache for both
    std::vector<double> firstRows, pauses;
    const auto [allRows, reference] = Alternate(
        [&] {
            QWidget *window = nullptr;
            QElapsedTimer clock;
            clock.start();
            window = OpenUntilPainted(gridWindow, main_);
            firstRows.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (GridParts(window).rows() == 0 && expected > 0)
                Fail(QStringLiteral("%1 painted before it had rows").arg(gridWindow.name));
            pauses.push_back(ReadToTheEnd(window));
            const double all = double(clock.nsecsElapsed()) / 1e6;
            if (!messages_.messages.isEmpty())
                Fail(QStringLiteral("%1 said: %2").arg(gridWindow.name, messages_.lastText()));
            if (GridParts(window).rows() != expected)
                Fail(QStringLiteral("%1 shows %2 rows, not %3").arg(gridWindow.name).arg(GridParts(window).rows()).arg(expected));
            Close(window);
            return all;
        },
        [&] { return Sqlite(gridWindow.statement); });
    const QString size = QStringLiteral("%1 rows of %2").arg(Thousands(expected), gridWindow.what);

    Figure first{QStringLiteral("open %1 until its grid has painted its first rows").arg(gridWindow.name), size};
    first.ours = Measure::Median(firstRows);
    first.target = QStringLiteral("≤ 100 ms");
    first.met = first.ours <= 100;
    figures.push_back(first);

    Figure all{QStringLiteral("open %1 until every row is read").arg(gridWindow.name), size};
    all.ours = allRows;
    all.reference = reference;
    all.referenceTool = ReferenceTool(gridWindow.statement);
    all.target = QStringLiteral("≤ 1.0 × ") + ClientName();
    all.met = all.ours <= all.reference;
    all.memory = peakWith_.value(gridWindow.name);
    figures.push_back(all);

    Figure pause{QStringLiteral("%1: longest pause of the event loop while rows arrive").arg(gridWindow.name), size};
    pause.ours = *std::max_element(pauses.begin(), pauses.end());
    pause.target = QStringLiteral("≤ 50 ms");
    pause.met = pause.ours <= 50;
    figures.push_back(pause);
}

// 课程成绩分析: choosing a course until its figures and chart are shown.
Figure Bench::courseStatisticsFigure()
{
    Progress(QStringLiteral("course statistics"));
    Harness::Choose(main_->ui.kccjfx_m45);
    auto *window = static_cast<CourseStatistics *>(FindWindow(QStringLiteral("CourseStatistics")));
    if (!window)
        Fail(QStringLiteral("the menu did not open CourseStatistics"));
    const QStringList courses = window->CourseNumbers();
    if (courses.size() < 2)
        Fail(QStringLiteral("too few courses for the course statistics"));
    int round = 0;
    QString course;
    int scores = 0;
    const auto [ours, reference] = Alternate(
        [&] {
            const int index = 1 + (round++ * 97) % (courses.size() - 1);
            course = courses.at(index);
            const double ms = Measure::Milliseconds([&] {
                window->ui.Combo1->setCurrentIndex(index);
                QApplication::processEvents();
            });
            scores = window->ui.Count->text().toInt();
            if (!messages_.messages.isEmpty() || scores == 0)
                Fail(QStringLiteral("CourseStatistics showed nothing for %1: %2").arg(course, messages_.lastText()));
            window->ui.Combo1->setCurrentIndex(0);
            return ms;
        },
        [&] { return Sqlite(QStringLiteral("select 分数 from score where 课程编号 = '%1'").arg(course)); });
    Close(window);
    Figure figure{QStringLiteral("CourseStatistics: choose a course until its figures and chart show"),
                  QStringLiteral("about %1 scores of one course").arg(Thousands(scores))};
    figure.ours = ours;
    figure.reference = reference;
    figure.referenceTool = QStringLiteral("sqlite3 \"select 分数 from score where 课程编号 = …\"");
    return figure;
}

void Bench::queryFigures(const GridWindow &browser, std::vector<Figure> &figures)
{
    Progress(QStringLiteral("查询 on %1").arg(browser.name));
    QWidget *window = OpenAndRead(browser, main_);
    const GridParts parts(window);
    const int loaded = parts.rows();

    // One box: part of a student number, as grep would look for it in the
    // column's text.
    const QString column = workspace_.scratch(QStringLiteral("score-学号.txt"));
    Sqlite(QStringLiteral("select 学号 from score order by 学号,课程编号"), column);
    const QString typed = QStringLiteral("0123");
    Fill(parts, {typed, QString(), QString()});
    const QStringList grepArguments{QStringLiteral("-F"), QStringLiteral("-i"), QStringLiteral("-c"), typed, column};
    const int grepCount = Measure::CommandOutput(QStringLiteral("grep"), grepArguments).trimmed().toInt();
    const auto [oneBox, grep] = Alternate(
        [&] { return Measure::Milliseconds([&] { RunQuery(parts); }); },
        // Into a file: with its output going nowhere grep stops at the first hit.
        [&] { return Measure::RunCommand(QStringLiteral("grep"), grepArguments, workspace_.scratch(QStringLiteral("count.txt"))); });
    if (parts.rows() != grepCount)
        Fail(QStringLiteral("查询 %1 found %2 rows, grep %3").arg(typed).arg(parts.rows()).arg(grepCount));
    Figure one{QStringLiteral("%1 查询, 学号 box \"%2\" (%3 rows found)")
                   .arg(browser.name, typed, Thousands(grepCount)),
               QStringLiteral("%1 loaded rows").arg(Thousands(loaded))};
    one.ours = oneBox;
    one.reference = grep;
    one.referenceTool = QStringLiteral("grep -F -i -c on the 学号 column");
    one.target = QStringLiteral("≤ 100 ms and ≤ 2 × grep");
    one.met = oneBox <= 100 && oneBox <= 2 * grep;
    figures.push_back(one);

    // Three boxes.
    const std::array<QString, 3> three{QStringLiteral("2020"), QStringLiteral("B01"), QStringLiteral("8")};
    Fill(parts, three);
    const auto [threeBoxes, none] = Alternate([&] { return Measure::Milliseconds([&] { RunQuery(parts); }); }, {});
    Figure all{QStringLiteral("%1 查询, three boxes \"%2\" \"%3\" \"%4\" (%5 rows found)")
                   .arg(browser.name, three[0], three[1], three[2], Thousands(parts.rows())),
               QStringLiteral("%1 loaded rows").arg(Thousands(loaded))};
    all.ours = threeBoxes;
    all.target = QStringLiteral("≤ 150 ms");
    all.met = threeBoxes <= 150;
    figures.push_back(all);

    // Every box empty: the table read again.
    Fill(parts, {});
    const auto [reread, sqlite] = Alternate(
        [&] {
            return Measure::Milliseconds([&] {
                RunQuery(parts);
                ReadToTheEnd(window);
            });
        },
        [&] { return Sqlite(browser.statement); });
    if (parts.rows() != loaded)
        Fail(QStringLiteral("re-reading gave %1 rows, not %2").arg(parts.rows()).arg(loaded));
    Figure again{QStringLiteral("%1 查询 with every box empty (re-read)").arg(browser.name),
                 QStringLiteral("%1 rows").arg(Thousands(loaded))};
    again.ours = reread;
    again.reference = sqlite;
    again.referenceTool = ReferenceTool(browser.statement);
    figures.push_back(again);
    Close(window);
}

// Letters with case beyond ASCII, typed into the 姓名 box of a window whose
// names are Chinese: the search must stay a whole-column one.
void Bench::caseFigures(const GridWindow &gridWindow, std::vector<Figure> &figures)
{
    Progress(QStringLiteral("查询 with letters beyond ASCII on %1").arg(gridWindow.name));
    QWidget *window = OpenAndRead(gridWindow, main_);
    const GridParts parts(window);
    const int loaded = parts.rows();
    for (const QString &typed : {QStringLiteral("É"), QStringLiteral("Ω")}) {
        Fill(parts, {QString(), typed, QString()});
        const auto [ms, none] = Alternate([&] { return Measure::Milliseconds([&] { RunQuery(parts); }); }, {});
        Figure figure{QStringLiteral("%1 查询, 姓名 box \"%2\" (%3 rows found)").arg(gridWindow.name, typed, Thousands(parts.rows())),
                      QStringLiteral("%1 loaded rows").arg(Thousands(loaded))};
        figure.ours = ms;
        figure.target = QStringLiteral("≤ 30 ms");
        figure.met = ms <= 30;
        figures.push_back(figure);
    }
    Close(window);
}

Figure Bench::addScoreFigure()
{
    Progress(QStringLiteral("add a score"));
    Workspace small({});
    GenerateSchool(small.file(), {10, 20, 100}, login_.userName, login_.password);
    QWidget *addWindow = OpenAddScoreWindow(main_);
    std::vector<double> large, few;
    for (int i = 0; i < 4 * reps_ + 1; ++i) {   // a few milliseconds each: more runs, a steadier median
        large.push_back(TimeAddScore(workspace_, i, addWindow, messages_));
        few.push_back(TimeAddScore(small, i, addWindow, messages_));
    }
    workspace_.Enter();
    for (const char *name : {"S_m42", "S_m41"}) {
        if (QWidget *window = FindWindow(QLatin1String(name)))
            Close(window);
    }
    const int scores = Count(QStringLiteral("select * from score"));
    Figure figure{QStringLiteral("add one score in S_m42: three look-ups, \"select * from score\", AddNew, Update"),
                  QStringLiteral("%1 scores").arg(Thousands(scores))};
    figure.ours = Measure::Median(large);
    figure.reference = Measure::Median(few);
    figure.referenceTool = QStringLiteral("the same on 100 scores");
    figure.target = QStringLiteral("≤ 1.2 × on 100 scores");
    figure.met = figure.ours <= 1.2 * figure.reference;
    return figure;
}

// Opens one window in a fresh process and reads that process's memory.
Figure Bench::memoryFigure(const GridWindow &gridWindow)
{
    Progress(QStringLiteral("memory with %1 open").arg(gridWindow.name));
    QStringList arguments{options_.database, QStringLiteral("--child"), gridWindow.name, QStringLiteral("--ini"), options_.ini};
    const QList<QByteArray> numbers = Measure::CommandOutput(QApplication::applicationFilePath(), arguments).trimmed().split(' ');
    if (numbers.size() != 3)
        Fail(QStringLiteral("the memory of %1 could not be measured").arg(gridWindow.name));
    const qint64 peak = numbers[0].toLongLong();
    const qint64 before = numbers[2].toLongLong();
    peakWith_.insert(gridWindow.name, Measure::Megabytes(peak));

    const QString text = workspace_.scratch(QStringLiteral("rows.txt"));
    Sqlite(gridWindow.statement, text);
    const qint64 textBytes = QFileInfo(text).size();
    QFile::remove(text);

    const int rows = Count(gridWindow.statement);
    // What the window adds: the peak less what the process held before it
    // opened (Qt, the main window, the fonts), which no window can shrink.
    Figure figure{QStringLiteral("memory %1 adds at its peak (%2 in all, %3 before opening it)")
                      .arg(gridWindow.name, Measure::Megabytes(peak), Measure::Megabytes(before)),
                  QStringLiteral("%1 rows of %2").arg(Thousands(rows), gridWindow.what)};
    figure.isMemory = true;
    figure.ours = double(peak - before);
    figure.reference = double(textBytes);
    figure.referenceTool = QStringLiteral("the rows as text (%1's output)").arg(ClientName());
    figure.target = QStringLiteral("≤ 2.5 × the rows as text");
    figure.met = figure.ours <= 2.5 * double(textBytes);
    return figure;
}

void Bench::ReportChildMemory(const QString &windowName)
{
    main_ = logIn();
    for (const GridWindow &gridWindow : GridWindows()) {
        if (gridWindow.name != windowName)
            continue;
        // The log-in's password hash takes 64 MB for a moment: the peak is
        // counted from here, with the main window open.
        Measure::ResetPeakMemory();
        const qint64 before = Measure::CurrentMemory();
        OpenAndRead(gridWindow, main_);
        std::printf("%lld %lld %lld\n", static_cast<long long>(Measure::PeakMemory()),
                    static_cast<long long>(Measure::CurrentMemory()), static_cast<long long>(before));
        return;
    }
    Fail(QStringLiteral("no window %1").arg(windowName));
}

std::vector<Figure> Bench::Run()
{
    const auto wanted = [&](const char *part) { return options_.only.isEmpty() || options_.only == QLatin1String(part); };
    std::vector<Figure> figures;
    const Figure logIn = logInFigure();   // the other parts need the main window
    if (wanted("login"))
        figures.push_back(logIn);
    const std::vector<GridWindow> windows = GridWindows();
    // Memory first, each in a fresh process, so that the open figures can show it.
    std::vector<Figure> memory;
    if (wanted("memory")) {
        for (const GridWindow &window : windows)
            memory.push_back(memoryFigure(window));
    }
    if (wanted("open")) {
        for (const GridWindow &window : windows)
            openFigures(window, figures);
        figures.push_back(courseStatisticsFigure());
    }
    if (wanted("query")) {
        queryFigures(windows[0], figures);
        caseFigures(windows[1], figures);
    }
    // Adds on a server are measured with several desks at once (varnok-bench-desks).
    if (wanted("add") && !workspace_.onServer())
        figures.push_back(addScoreFigure());
    figures.insert(figures.end(), memory.begin(), memory.end());
    return figures;
}

int Usage()
{
    std::fputs("usage: varnok-bench <student.mdb> [--quick] [--only login|open|query|add|memory] [--ini <varnok.ini>]\n"
               "                    [--markdown <file>]\n",
               stderr);
    return 2;
}

// The offscreen platform says so each time a window is brought forward.
void QuietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support raise()")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(QuietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    Options options;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--quick"))
            options.quick = true;
        else if (arg == QLatin1String("--ini") && hasValue)
            options.ini = args.at(++i);
        else if (arg == QLatin1String("--markdown") && hasValue)
            options.markdown = args.at(++i);
        else if (arg == QLatin1String("--only") && hasValue)
            options.only = args.at(++i);
        else if (arg == QLatin1String("--child") && hasValue)
            options.child = args.at(++i);
        else if (!arg.startsWith(QLatin1String("--")) && options.database.isEmpty())
            options.database = arg;
        else
            return Usage();
    }
    const QStringList parts{QStringLiteral("login"), QStringLiteral("open"), QStringLiteral("query"),
                            QStringLiteral("add"), QStringLiteral("memory")};
    if (options.database.isEmpty() || (!options.only.isEmpty() && !parts.contains(options.only)))
        return Usage();
    // The benchmark works in a folder of its own; names given are taken from here.
    if (!DatabaseFile::IsServerConnection(options.database))
        options.database = QFileInfo(options.database).absoluteFilePath();
    options.ini = QFileInfo(options.ini).absoluteFilePath();
    if (!options.markdown.isEmpty())
        options.markdown = QFileInfo(options.markdown).absoluteFilePath();
    if (!QFileInfo::exists(options.ini))
        Fail(QStringLiteral("settings file not found: %1 (give it with --ini)").arg(options.ini));

    Bench bench(options);
    if (!options.child.isEmpty()) {
        bench.ReportChildMemory(options.child);
        return 0;
    }
    const std::vector<Figure> figures = bench.Run();
    Print(figures, options.markdown);
    return 0;
}
