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
#include "ReferenceClients.h"
#include "Report.h"
#include "SchoolData.h"
#include "WindowDriver.h"

#include "app/MDIForm1.h"
#include "school/DatabaseFile.h"
#include "scores/CourseStatistics.h"
#include "school/Settings.h"
#include "tests/Harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

// --- Adding a score -----------------------------------------------------------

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
    void auditFigures(std::vector<Figure> &figures);
    // What opening the window adds: all it holds (the old figure), and its
    // private memory alone.
    std::vector<Figure> memoryFigures(const GridWindow &gridWindow);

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
    const int expected = Count(workspace_, gridWindow.statement);
    if (!options_.quick)
        Sqlite(workspace_, gridWindow.statement);   // the file in the page cache for both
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
        [&] { return Sqlite(workspace_, gridWindow.statement); });
    const QString size = QStringLiteral("%1 rows of %2").arg(Thousands(expected), gridWindow.what);

    Figure first{QStringLiteral("open %1 until its grid has painted its first rows").arg(gridWindow.name), size};
    first.ours = Measure::Median(firstRows);
    first.target = QStringLiteral("≤ 100 ms");
    first.met = first.ours <= 100;
    figures.push_back(first);

    Figure all{QStringLiteral("open %1 until every row is read").arg(gridWindow.name), size};
    all.ours = allRows;
    all.reference = reference;
    all.referenceTool = ReferenceTool(workspace_, gridWindow.statement);
    all.target = QStringLiteral("≤ 1.0 × ") + ClientName(workspace_);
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
        [&] { return Sqlite(workspace_, QStringLiteral("select 分数 from score where 课程编号 = '%1'").arg(course)); });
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
    Sqlite(workspace_, QStringLiteral("select 学号 from score order by 学号,课程编号"), column);
    const QString typed = QStringLiteral("0123");
    Fill(parts, {typed, QString(), QString()});
    const int grepCount = GrepCount(typed, column);
    const auto [oneBox, grep] = Alternate(
        [&] { return Measure::Milliseconds([&] { RunQuery(parts); }); },
        [&] { return Grep(typed, column, workspace_.scratch(QStringLiteral("count.txt"))); });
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
        [&] { return Sqlite(workspace_, browser.statement); });
    if (parts.rows() != loaded)
        Fail(QStringLiteral("re-reading gave %1 rows, not %2").arg(parts.rows()).arg(loaded));
    Figure again{QStringLiteral("%1 查询 with every box empty (re-read)").arg(browser.name),
                 QStringLiteral("%1 rows").arg(Thousands(loaded))};
    again.ours = reread;
    again.reference = sqlite;
    again.referenceTool = ReferenceTool(workspace_, browser.statement);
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
    const int scores = Count(workspace_, QStringLiteral("select * from score"));
    Figure figure{QStringLiteral("add one score in S_m42: three look-ups, \"select * from score\", AddNew, Update"),
                  QStringLiteral("%1 scores").arg(Thousands(scores))};
    figure.ours = Measure::Median(large);
    figure.reference = Measure::Median(few);
    figure.referenceTool = QStringLiteral("the same on 100 scores");
    figure.target = QStringLiteral("≤ 1.2 × on 100 scores");
    figure.met = figure.ours <= 1.2 * figure.reference;
    return figure;
}

// 操作记录 on a long audit trail: its first rows, and 查询 by each box on
// the rows read, each until the grid has painted the answer. Beside each
// search stands grep looking for the same text in the same column.
void Bench::auditFigures(std::vector<Figure> &figures)
{
    const GridWindow window = AuditWindow();
    const int expected = Count(workspace_, window.statement);
    if (expected == 0)
        Fail(QStringLiteral("%1 holds no audit rows (make it with varnok-bench-gen --audit N)").arg(options_.database));
    openFigures(window, figures);
    Progress(QStringLiteral("查询 on %1").arg(window.name));
    QWidget *opened = OpenAndRead(window, main_);
    const GridParts parts(opened);
    struct Search {
        int box;
        QString column, typed;
    };
    const Search searches[] = {{0, QStringLiteral("用户名"), QStringLiteral("王老师")},
                               {1, QStringLiteral("表"), QStringLiteral("stud")},
                               {2, QStringLiteral("键"), QStringLiteral("2019000123")}};
    for (const Search &search : searches) {
        std::array<QString, 3> texts;
        texts[std::size_t(search.box)] = search.typed;
        const QString column = workspace_.scratch(QStringLiteral("audit-column.txt"));
        Sqlite(workspace_, QStringLiteral("select %1 from audit").arg(search.column), column);
        Fill(parts, texts);
        const int grepCount = GrepCount(search.typed, column);
        const auto [ms, grep] = Alternate([&] { return Measure::Milliseconds([&] { RunQuery(parts); }); },
                                          [&] { return Grep(search.typed, column, workspace_.scratch(QStringLiteral("count.txt"))); });
        if (parts.rows() != grepCount)
            Fail(QStringLiteral("查询 %1 found %2 rows, grep %3").arg(search.typed).arg(parts.rows()).arg(grepCount));
        Figure figure{QStringLiteral("%1 查询, %2 box \"%3\" (%4 rows found)")
                          .arg(window.name, search.column, search.typed, Thousands(grepCount)),
                      QStringLiteral("%1 loaded rows").arg(Thousands(expected))};
        figure.ours = ms;
        figure.reference = grep;
        figure.referenceTool = QStringLiteral("grep -F -i -c on the %1 column").arg(search.column);
        figure.target = QStringLiteral("≤ 100 ms");
        figure.met = ms <= 100;
        figures.push_back(figure);
        QFile::remove(column);
    }
    Close(opened);
}

// Opens one window in a fresh process and reads that process's memory.
std::vector<Figure> Bench::memoryFigures(const GridWindow &gridWindow)
{
    Progress(QStringLiteral("memory with %1 open").arg(gridWindow.name));
    QStringList arguments{options_.database, QStringLiteral("--child"), gridWindow.name, QStringLiteral("--ini"), options_.ini};
    const QList<QByteArray> numbers = Measure::CommandOutput(QApplication::applicationFilePath(), arguments).trimmed().split(' ');
    if (numbers.size() != 5)
        Fail(QStringLiteral("the memory of %1 could not be measured").arg(gridWindow.name));
    const qint64 peak = numbers[0].toLongLong();
    const qint64 before = numbers[2].toLongLong();
    const qint64 privatePeak = numbers[3].toLongLong();
    const qint64 privateBefore = numbers[4].toLongLong();
    peakWith_.insert(gridWindow.name, Measure::Megabytes(peak));

    const QString text = workspace_.scratch(QStringLiteral("rows.txt"));
    Sqlite(workspace_, gridWindow.statement, text);
    const qint64 textBytes = QFileInfo(text).size();
    QFile::remove(text);

    const int rows = Count(workspace_, gridWindow.statement);
    // What the window adds: the peak less what the process held before it
    // opened (Qt, the main window, the fonts), which no window can shrink.
    Figure figure{QStringLiteral("memory %1 adds at its peak (%2 in all, %3 before opening it)")
                      .arg(gridWindow.name, Measure::Megabytes(peak), Measure::Megabytes(before)),
                  QStringLiteral("%1 rows of %2").arg(Thousands(rows), gridWindow.what)};
    figure.isMemory = true;
    figure.ours = double(peak - before);
    figure.reference = double(textBytes);
    figure.referenceTool = QStringLiteral("the rows as text (%1's output)").arg(ClientName(workspace_));
    figure.target = QStringLiteral("≤ 2.5 × the rows as text");
    figure.met = figure.ours <= 2.5 * double(textBytes);

    // The same without the pages of mapped files (the grid's font above
    // all), which the page cache shares with every program that draws with
    // the face: the process's own memory, as the system has to find it.
    Figure own = figure;
    own.what = QStringLiteral("private memory %1 adds at its peak (heap, stacks, buffers: %2 before opening it)")
                   .arg(gridWindow.name, Measure::Megabytes(privateBefore));
    own.ours = double(privatePeak - privateBefore);
    own.target = QStringLiteral("≤ 8 MB + 2.5 × the rows as text");
    own.met = own.ours <= 8.0 * 1024 * 1024 + 2.5 * double(textBytes);
    return {figure, own};
}

void Bench::ReportChildMemory(const QString &windowName)
{
    main_ = logIn();
    // The main window's own pixels are there before the user opens anything.
    WaitUntilPainted(main_);
    for (const GridWindow &gridWindow : GridWindows()) {
        if (gridWindow.name != windowName)
            continue;
        // The log-in's password hash takes 64 MB for a moment: the peak is
        // counted from here, with the main window open.
        Measure::ResetPeakMemory();
        // The sampler's own thread is running before the baseline is taken.
        const Measure::PrivatePeak privatePeak;
        QThread::msleep(5);
        const qint64 before = Measure::CurrentMemory();
        const qint64 privateBefore = Measure::PrivateMemory();
        OpenAndRead(gridWindow, main_);
        std::printf("%lld %lld %lld %lld %lld\n", static_cast<long long>(Measure::PeakMemory()),
                    static_cast<long long>(Measure::CurrentMemory()), static_cast<long long>(before),
                    static_cast<long long>(privatePeak.peak()), static_cast<long long>(privateBefore));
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
            for (const Figure &figure : memoryFigures(window))
                memory.push_back(figure);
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
    if (options_.only == QLatin1String("audit"))   // on a school made with audit rows only
        auditFigures(figures);
    // Adds on a server are measured with several desks at once (varnok-bench-desks).
    if (wanted("add") && !workspace_.onServer())
        figures.push_back(addScoreFigure());
    figures.insert(figures.end(), memory.begin(), memory.end());
    return figures;
}

int Usage()
{
    std::fputs("usage: varnok-bench <student.mdb> [--quick] [--only login|open|query|add|memory|audit] [--ini <varnok.ini>]\n"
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
                            QStringLiteral("add"), QStringLiteral("memory"), QStringLiteral("audit")};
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
