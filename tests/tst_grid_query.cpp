// The grid pattern on its own: the model under QAbstractItemModelTester
// through every change a window makes, a data control whose statement cannot
// run, the current row as the user sees it, the grid's look, and every grid
// window reading its rows in the background. The query
// action itself is driven through the student query window in tst_students.

#include "Harness.h"
#include "school/Module1.h"

#include "app/grid_query/Adodc.h"
#include "app/grid_query/DataGrid.h"
#include "app/grid_query/GridQuery.h"
#include "app/grid_query/RecordsetModel.h"
#include "db/RowReader.h"

#include <algorithm>
#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRawFont>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <type_traits>
#include <utility>

using Harness::MessageRecorder;
using Harness::TestDatabase;

namespace {

// A bare grid window: three boxes, a grid and the query over stud.
struct GridWindow {
    explicit GridWindow(const QString &recordSource)
    {
        for (auto *&box : boxes)
            box = new QLineEdit(&window);
        query = new GridQuery(&window, grid, boxes,
                              {{QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("班级")},
                               recordSource, QStringLiteral("select * from stud order by 学号")});
    }
    // Shown at the size of the student query window's grid.
    void show()
    {
        window.resize(900, 400);
        grid->setGeometry(0, 0, 857, 281);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    int currentRow() const { return grid->currentIndex().row(); }
    // The rows shown selected.
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : grid->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }
    QWidget window;
    DataGrid *grid = new DataGrid(&window);
    std::array<QLineEdit *, 3> boxes{};
    GridQuery *query;
};

// Every grid window, the menu entry that opens it and the statement it lists.
struct WindowCase {
    const char *name;
    QAction *Ui::MDIForm1::*entry;
    const char *statement;
};

const WindowCase kGridWindows[] = {
    {"S_m21", &Ui::MDIForm1::cxxsjbxx_m21, "select * from stud order by 学号"},
    {"C_m31", &Ui::MDIForm1::cxkcxx_m31, "select * from course"},
    {"S_m41", &Ui::MDIForm1::jccjxxgl_m41, "select * from score order by 学号,课程编号"},
    {"S_m44", &Ui::MDIForm1::cxgkcjjd_m42, "select * from Q_score order by 学号,开课学期"},
    {"S_m45", &Ui::MDIForm1::cxgxqpjjd_m43, "select * from Q_score_Avg_JD order by 学号,开课学期"},
};

// More rows in every grid than its first batch and the batches waiting hold: each
// window is still reading when it has opened, until the test lets the
// event loop run.
void FillLargeSchool(const TestDatabase &db)
{
    const QString numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ";
    db.exec(numbers.arg(2499) + "INSERT INTO stud SELECT printf('S%05d', i), '学生' || i, '', '班' || (i % 30), '2023', '' FROM n");
    db.exec(numbers.arg(1999) + "INSERT INTO course SELECT printf('C%04d', i), '课程' || i, 1 + (i % 4) * 0.5 FROM n");
    // Four courses for each of 1,000 students, in three semesters.
    db.exec(numbers.arg(3999) + "INSERT INTO score SELECT printf('S%05d', i % 1000), printf('C%04d', i / 1000), "
                                "40 + (i * 37) % 61, '2023-' || (1 + (i / 1000) % 3) FROM n");
}

// Batches of 100 rows after the first, for as long as it lives.
struct SmallBatches {
    SmallBatches() { RowReader::SetBatchRowsForTesting(100); }
    ~SmallBatches() { RowReader::SetBatchRowsForTesting(0); }
};

// The large school, small batches, and a user logged in.
struct LargeSchool {
    LargeSchool() { FillLargeSchool(db); }
    TestDatabase db;
    MessageRecorder boxes;
    SmallBatches batches;
    MDIForm1 *main = Harness::LogIn();

    // Opens the window through its menu entry; nullptr when that failed.
    QWidget *Open(const WindowCase &window) const;
};

QWidget *OpenGridWindow(MDIForm1 *main, const WindowCase &window)
{
    Harness::Choose(main->ui.*window.entry);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && QLatin1String(top->metaObject()->className()) == QLatin1String(window.name))
            return top;
    }
    return nullptr;
}

QWidget *LargeSchool::Open(const WindowCase &window) const
{
    return main ? OpenGridWindow(main, window) : nullptr;
}

Adodc &DataControl(QWidget *window)
{
    return *window->findChild<Adodc *>();
}

DataGrid *Grid(QWidget *window)
{
    return window->findChild<DataGrid *>(QStringLiteral("DataGrid1"));
}

// Lets the event loop run until the window's rows are all in.
bool ReadToTheEnd(QWidget *window)
{
    QDeadlineTimer deadline(60000);
    while (DataControl(window).Reading() && !deadline.hasExpired())
        QTest::qWait(1);
    return !DataControl(window).Reading();
}

void CloseWindow(QWidget *window)
{
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class GridQueryTest : public QObject {
    Q_OBJECT

private slots:
    void modelPassesItemModelTester();
    void statementThatCannotRun();
    void currentRowStaysSelected_data();
    void currentRowStaysSelected();
    void firstRowAfterFilterAndReread();
    void gridIsReadable();
    void backgroundReadShowsTheStatementsRows_data();
    void backgroundReadShowsTheStatementsRows();
    void closingStopsTheReadAndReopeningReadsAgain_data();
    void closingStopsTheReadAndReopeningReadsAgain();
    void queryDuringReadFindsWhatQueryAfterFinds();
    void closingStopsALongRead_data();
    void closingStopsALongRead();
    void countLineFollowsTheFilter_data();
    void countLineFollowsTheFilter();
    void countLineNeverCoversTheLastRow_data();
    void countLineNeverCoversTheLastRow();
    void columnsFitAsQtFitsThem_data();
    void columnsFitAsQtFitsThem();
    void cleanup() { Harness::CloseAllWindows(); }
};

void GridQueryTest::modelPassesItemModelTester()
{
    // Windows read the rows; only the data control and its model change them.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(*std::declval<Adodc &>().Recordset())>>);
    TestDatabase db;
    db.addStudent("1", "甲", "一班");
    db.addStudent("2", "乙", "二班");
    db.addStudent("3", "丙", "一班");
    MessageRecorder boxes;
    GridWindow w(QStringLiteral("select * from stud order by 学号;"));
    QAbstractItemModel *model = w.grid->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    w.query->Load();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 6);
    QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QString("联系电话"));
    QCOMPARE(model->headerData(0, Qt::Vertical).toInt(), 1);
    QCOMPARE(model->index(1, 1).data().toString(), QString("乙"));
    QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));

    w.boxes[2]->setText("一");
    w.query->Run();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(1, 0).data().toString(), QString("3"));
    QCOMPARE(w.grid->currentIndex().row(), 0);

    w.boxes[2]->setText("无");
    w.query->Run();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 6);   // an empty grid keeps its headings

    db.addStudent("4", "丁");
    w.boxes[2]->clear();
    w.query->Run();
    QCOMPARE(model->rowCount(), 4);

    // A statement that fails empties the grid, columns and all.
    w.query->adodc().SetRecordSource(QStringLiteral("select * from nowhere"));
    w.query->adodc().Refresh();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 0);
    QVERIFY(boxes.messages.isEmpty());
}

void GridQueryTest::statementThatCannotRun()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    MessageRecorder boxes;
    GridWindow w(QStringLiteral("select * from nowhere;"));
    w.query->Load();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    QVERIFY2(boxes.lastText().contains("nowhere"), qPrintable(boxes.lastText()));
    QCOMPARE(w.grid->model()->rowCount(), 0);
    QVERIFY(!w.query->adodc().Recordset());

    // Nothing to filter: 查询 with text does nothing, and says nothing more.
    w.boxes[0]->setText("1");
    w.query->Run();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(w.grid->model()->rowCount(), 0);

    // With every box empty the reset statement is read, and the grid fills.
    w.boxes[0]->setText("  ");
    w.query->Run();
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(w.grid->model()->rowCount(), 1);
}

void GridQueryTest::backgroundReadShowsTheStatementsRows_data()
{
    QTest::addColumn<int>("window");
    for (int i = 0; i < int(std::size(kGridWindows)); ++i)
        QTest::newRow(kGridWindows[i].name) << i;
}

void GridQueryTest::backgroundReadShowsTheStatementsRows()
{
    QFETCH(int, window);
    const WindowCase &which = kGridWindows[window];
    LargeSchool school;
    QWidget *opened = school.Open(which);
    QVERIFY(opened);
    DataGrid *grid = Grid(opened);
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Open with its first rows, the first of them current, the rest to come.
    QVERIFY(DataControl(opened).Reading());
    QVERIFY(grid->model()->rowCount() >= 1000);
    QCOMPARE(grid->currentIndex().row(), 0);
    QVERIFY2(grid->ProgressText().startsWith("正在读取… "), qPrintable(grid->ProgressText()));

    QVERIFY(ReadToTheEnd(opened));
    const QList<QStringList> expected = school.db.rows(which.statement);
    QVERIFY(expected.size() > 1800);
    QCOMPARE(Harness::GridRows(grid), expected);
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(grid->ProgressText(), QLocale(QLocale::English).toString(expected.size()) + " 行");
    QVERIFY(school.boxes.messages.isEmpty());
}

void GridQueryTest::closingStopsTheReadAndReopeningReadsAgain_data()
{
    backgroundReadShowsTheStatementsRows_data();
}

void GridQueryTest::closingStopsTheReadAndReopeningReadsAgain()
{
    QFETCH(int, window);
    const WindowCase &which = kGridWindows[window];
    LargeSchool school;
    QWidget *opened = school.Open(which);
    QVERIFY(opened);
    QVERIFY(DataControl(opened).Reading());
    const std::weak_ptr<const Recordset> rows = DataControl(opened).Recordset();

    // Closed half-way: the reading thread has ended and the rows are gone.
    CloseWindow(opened);
    QCOMPARE(RowReader::Running(), 0);
    QVERIFY(rows.expired());

    // Opened again: every row, read afresh.
    QWidget *again = OpenGridWindow(school.main, which);
    QVERIFY(again);
    QVERIFY(ReadToTheEnd(again));
    // The same rows; rows that tie on the statement's ORDER BY may come in
    // another order from a server whose plan changed meanwhile (its
    // autovacuum analysing the school just made).
    QList<QStringList> read = Harness::GridRows(Grid(again));
    QList<QStringList> expected = school.db.rows(which.statement);
    std::sort(read.begin(), read.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(read, expected);
    QVERIFY(school.boxes.messages.isEmpty());
}

void GridQueryTest::queryDuringReadFindsWhatQueryAfterFinds()
{
    // 查询 while rows still arrive filters those there and each batch that
    // follows, so that once the read is done the grid holds exactly what the
    // same 查询 finds on every row.
    LargeSchool school;
    QWidget *browser = school.Open(kGridWindows[2]);
    QVERIFY(browser);
    DataGrid *grid = Grid(browser);
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(DataControl(browser).Reading());

    Harness::Type(Harness::Boxes(browser).at(0), "9");
    Harness::Type(Harness::Boxes(browser).at(2), "7");
    Harness::Click(browser->findChild<QAbstractButton *>("Command1"));
    QVERIFY2(grid->ProgressText().startsWith("正在读取… "), qPrintable(grid->ProgressText()));
    QVERIFY(ReadToTheEnd(browser));
    const QList<QStringList> during = Harness::GridRows(grid);
    QCOMPARE(grid->currentIndex().row(), 0);

    Harness::Click(browser->findChild<QAbstractButton *>("Command1"));
    const QList<QStringList> after = Harness::GridRows(grid);
    QVERIFY(after.size() > 100);
    QCOMPARE(during, after);
    QCOMPARE(after, school.db.rows("select * from score where 学号 like '%9%' and cast(分数 as text) like '%7%' order by 学号,课程编号"));
    QCOMPARE(grid->ProgressText(), QStringLiteral("%1 行（共 4,000 行）").arg(QLocale(QLocale::English).toString(after.size())));
    QVERIFY(school.boxes.messages.isEmpty());
}

void GridQueryTest::countLineFollowsTheFilter_data()
{
    QTest::addColumn<QStringList>("boxes");   // 学号, 课程编号, 分数 of the score browser
    QTest::addColumn<QString>("line");
    QTest::newRow("one student of three") << QStringList{"1002"} << "8 行（共 24 行）";
    QTest::newRow("one course") << QStringList{"", "C03"} << "3 行（共 24 行）";
    QTest::newRow("nothing matches") << QStringList{"9999"} << "0 行（共 24 行）";
    QTest::newRow("everything matches") << QStringList{"100"} << "24 行";
    QTest::newRow("every box empty") << QStringList{} << "24 行";
}

void GridQueryTest::countLineFollowsTheFilter()
{
    QFETCH(QStringList, boxes);
    QFETCH(QString, line);
    TestDatabase db;
    for (const char *student : {"1001", "1002", "1003"}) {
        db.addStudent(student, "学生");
        for (int course = 1; course <= 8; ++course) {
            const QString code = QStringLiteral("C%1").arg(course, 2, 10, QLatin1Char('0'));
            if (db.count("course") < 8)
                db.addCourse(code, "课程", 2);
            db.addScore(student, code, 60 + course, "2026-1");
        }
    }
    MessageRecorder messages;
    QWidget *browser = OpenGridWindow(Harness::LogIn(), kGridWindows[2]);
    QVERIFY(browser);
    QVERIFY(ReadToTheEnd(browser));
    QCOMPARE(Grid(browser)->ProgressText(), QStringLiteral("24 行"));

    Harness::TypeAll(browser, boxes);
    Harness::Click(browser->findChild<QAbstractButton *>("Command1"));
    QVERIFY(ReadToTheEnd(browser));
    QCOMPARE(Grid(browser)->ProgressText(), line);
    QVERIFY(messages.messages.isEmpty());
}

void GridQueryTest::countLineNeverCoversTheLastRow_data()
{
    QTest::addColumn<int>("beyondRoom");   // rows more than the grid has room for
    QTest::newRow("as many rows as there is room for") << 0;
    QTest::newRow("one row more") << 1;
    QTest::newRow("many more") << 40;
}

void GridQueryTest::countLineNeverCoversTheLastRow()
{
    QFETCH(int, beyondRoom);
    TestDatabase db;
    MessageRecorder messages;
    QWidget *students = OpenGridWindow(Harness::LogIn(), kGridWindows[0]);
    QVERIFY(students);
    DataGrid *grid = Grid(students);
    const int room = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize();
    for (int i = 0; i < room + beyondRoom; ++i)
        db.addStudent(QStringLiteral("%1").arg(1000 + i), QStringLiteral("学生"));
    Harness::Click(students->findChild<QAbstractButton *>("Command1"));   // every box empty: read again
    QVERIFY(ReadToTheEnd(students));
    const int last = grid->model()->rowCount() - 1;
    QCOMPARE(last + 1, room + beyondRoom);
    const QLabel *line = grid->findChild<QLabel *>(QStringLiteral("ReadProgress"));
    QVERIFY(line && line->isVisible());
    const auto lastRowIsClear = [&] { return grid->rowViewportPosition(last) + grid->rowHeight(last) <= line->y(); };

    // The scroll bar dragged to its end, and the keys that go to the last row.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    QVERIFY2(lastRowIsClear(), qPrintable(QStringLiteral("last row ends at %1, the line begins at %2")
                                              .arg(grid->rowViewportPosition(last) + grid->rowHeight(last))
                                              .arg(line->y())));
    grid->verticalScrollBar()->setValue(0);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(grid->currentIndex().row(), last);
    QVERIFY(lastRowIsClear());
    QVERIFY(messages.messages.isEmpty());
}

void GridQueryTest::closingStopsALongRead_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("rowsCome");   // rows have been handed over when it closes
    // Works for minutes before its first row, on either engine.
    QTest::newRow("before the first row")
        << (Harness::OnServer() ? "select count(*) from (select pg_sleep(600)) as s"
                                : "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) "
                                  "select count(*) from c")
        << false;
    // Rows from the start, billions of them: closed between two rows.
    QTest::newRow("between rows")
        << "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000000000) select x from c" << true;
}

void GridQueryTest::closingStopsALongRead()
{
    QFETCH(QString, statement);
    QFETCH(bool, rowsCome);
    TestDatabase db;
    auto reader = std::make_unique<RowReader>(Module1::SessionOn(db.connectionString()), SqlStatement(statement));
    // The window takes what comes, as it does while open, until the engine is
    // at work on the statement (its columns have come, and rows when it gives
    // any) and for a moment more.
    bool columns = false;
    std::size_t rows = 0;
    const auto take = [&] {
        const RowReader::Taken taken = reader->Take();
        columns = columns || taken.hasColumns;
        for (const std::vector<ColumnText> &batch : taken.batches)
            rows += batch.front().size();
        QTest::qWait(1);
    };
    for (QDeadlineTimer started(30000); !(columns && (rows > 0 || !rowsCome)) && !started.hasExpired();)
        take();
    for (QDeadlineTimer working(300); !working.hasExpired();)
        take();
    QVERIFY(columns);
    QCOMPARE(rows > 0, rowsCome);
    QCOMPARE(RowReader::Running(), 1);

    // What closing the window does to its data control's read.
    QElapsedTimer closing;
    closing.start();
    reader.reset();
    const qint64 took = closing.elapsed();
    // Closing waits a moment for the read to end and otherwise leaves it to
    // end on its own (a server's cancel needs a connection of its own, slow
    // on a busy machine); either way it ends long before its statement would.
    QTRY_COMPARE_WITH_TIMEOUT(RowReader::Running(), 0, 60000);
    // Not a speed check: the statements run for ten minutes and more, so a
    // reader that waited for its statement instead of stopping it would take
    // that long; a minute leaves room for any load on the machine.
    QVERIFY2(took < 60000, qPrintable(QStringLiteral("closing took %1 ms").arg(took)));
}

void GridQueryTest::currentRowStaysSelected_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("click below the rows") << "empty";
    QTest::newRow("ctrl+click on the current row") << "ctrl-click";
    QTest::newRow("ctrl+space") << "ctrl-space";
    QTest::newRow("click on the row heading") << "heading";
}

void GridQueryTest::currentRowStaysSelected()
{
    // What 删除 acts on is the row the user sees selected.
    QFETCH(QString, action);
    TestDatabase db;
    for (const char *number : {"1", "2", "3"})
        db.addStudent(number, "甲");
    GridWindow w(QStringLiteral("select * from stud order by 学号;"));
    w.query->Load();
    w.show();
    QCOMPARE(w.selectedRows(), QList<int>{0});
    Harness::SelectRow(w.grid, 1);
    QCOMPARE(w.currentRow(), 1);

    const QRect cell = w.grid->visualRect(w.grid->model()->index(1, 0));
    if (action == "empty") {
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), w.grid->viewport()->height() - 5));
    } else if (action == "ctrl-click") {
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    } else if (action == "ctrl-space") {
        QTest::keyClick(w.grid, Qt::Key_Space, Qt::ControlModifier);
    } else {
        QHeaderView *rowHeadings = w.grid->verticalHeader();
        QTest::mouseClick(rowHeadings->viewport(), Qt::LeftButton, {},
                          QPoint(rowHeadings->width() / 2, rowHeadings->sectionViewportPosition(2) + rowHeadings->sectionSize(2) / 2));
        QCOMPARE(w.currentRow(), 2);
    }
    const int current = w.currentRow();
    QCOMPARE(w.selectedRows(), QList<int>{current});
    QCOMPARE(w.query->adodc().Recordset()->Fields(0).Text(), Harness::GridColumn(w.grid, 0).at(current));
}

void GridQueryTest::firstRowAfterFilterAndReread()
{
    TestDatabase db;
    db.addStudent("1", "甲", "一班");
    db.addStudent("2", "乙", "二班");
    db.addStudent("3", "丙", "一班");
    GridWindow w(QStringLiteral("select * from stud order by 学号;"));
    w.query->Load();
    w.show();
    Harness::SelectRow(w.grid, 2);
    w.boxes[2]->setText("一");
    w.query->Run();
    QCOMPARE(w.currentRow(), 0);
    QCOMPARE(w.selectedRows(), QList<int>{0});
    Harness::SelectRow(w.grid, 1);

    w.boxes[2]->setText("无");
    w.query->Run();
    QVERIFY(w.selectedRows().isEmpty());

    w.boxes[2]->clear();
    w.query->Run();
    QCOMPARE(w.currentRow(), 0);
    QCOMPARE(w.selectedRows(), QList<int>{0});
    QCOMPARE(w.query->adodc().Recordset()->Fields(0).Text(), QString("1"));
}

void GridQueryTest::gridIsReadable()
{
    TestDatabase db;
    db.addStudent("20240101", "张三", "计算机1班");
    GridWindow w(QStringLiteral("select * from stud order by 学号;"));
    w.query->Load();
    w.show();

    // One face draws the Chinese text and the digits, at 9 points.
    const QFont font = w.grid->font();
    QCOMPARE(QFontInfo(font).pointSize(), 9);
    const QRawFont face = QRawFont::fromFont(font);
    QVERIFY2(QStringList({"宋体", "SimSun", "Noto Serif CJK SC", "Source Han Serif SC"}).contains(face.familyName()),
             qPrintable(face.familyName()));
    for (const QChar c : QStringLiteral("0123456789学号"))
        QVERIFY2(face.supportsCharacter(c), qPrintable(QString(c)));
    QCOMPARE(QRawFont::fromFont(w.grid->horizontalHeader()->font()).familyName(), face.familyName());

    // The columns fill the grid's width: the last one takes what is left.
    QHeaderView *headings = w.grid->horizontalHeader();
    QCOMPARE(headings->length(), w.grid->viewport()->width());
    // The selected row's heading keeps its weight.
    QVERIFY(!w.grid->verticalHeader()->highlightSections());
    QVERIFY(!headings->highlightSections());
    // Every heading has room for its text as drawn, and row headings are
    // clicked to choose a row.
    const QFontMetrics drawn(headings->font());
    for (int column = 0; column < headings->count(); ++column) {
        const QString heading = w.grid->model()->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(headings->sectionSizeHint(column) > drawn.horizontalAdvance(heading), qPrintable(heading));
    }
    QVERIFY(w.grid->verticalHeader()->sectionsClickable());
}

namespace {

// The width QTableView itself gives a column, beside the grid's own.
class MeasuredGrid : public DataGrid {
public:
    int asQtMeasures(int column) const { return QTableView::sizeHintForColumn(column); }
};

} // namespace

void GridQueryTest::columnsFitAsQtFitsThem_data()
{
    // Each case's column: its texts, the widest somewhere among them, in the
    // grid's font. The grid sums advances where that is exact and measures
    // the rest: the width must come out as Qt's own to the pixel.
    QTest::addColumn<QVariantList>("cells");
    const auto many = [](int count, const std::function<QVariant(int)> &cell) {
        QVariantList cells;
        for (int row = 0; row < count; ++row)
            cells << cell(row);
        return cells;
    };
    QTest::newRow("student numbers, the widest last") << many(1000, [](int row) {
        return row == 999 ? QStringLiteral("2024999999") : QStringLiteral("202401%1").arg(row % 300, 4, 10, QChar('1'));
    });
    QTest::newRow("names") << QVariantList{"张三", "欧阳娜娜", "李四", "王小明", "司马相如", "𠀀𠀀𠀀𠀀", "龘"};
    QTest::newRow("ideographs with digits and letters")
        << QVariantList{"计算机1901", "C语言程序设计课程设计", "高等数学", "线性代数（一）", "Ｃ语言"};
    QTest::newRow("latin letters kern") << QVariantList{"AVAVAVAV", "WAWAWAWA", "office flow", "Tyler", "11111111"};
    QTest::newRow("digits after letters") << QVariantList{"B060024", "a1111111", "2019000001", "B17001"};
    QTest::newRow("numbers, dates and terms")
        << QVariantList{"85.5", "-0.5", "100", "2019-2020-1", "2026-12-13 11:29:44", "1/3", "+86"};
    QTest::newRow("blanks at either end") << QVariantList{"  123", "123  ", "1 2 3", "12345"};
    QTest::newRow("lines") << QVariantList{"第一行\n第二行要长得多得多", "一行", "{\"学号\":\"1\"}"};
    QTest::newRow("scripts that join or mark") << QVariantList{"مرحبا بالعالم", "שלום", "é", "😀😀😀", "12"};
    QTest::newRow("values that are not text") << QVariantList{85.5, 100, 3.14159, QString("90")};
    QTest::newRow("beyond the rows measured") << many(1200, [](int row) {
        return row == 1100 ? QStringLiteral("此行在前一千行之后，不算在列宽里") : QStringLiteral("%1").arg(row);
    });
    QTest::newRow("empty") << QVariantList{"", "", ""};
}

void GridQueryTest::columnsFitAsQtFitsThem()
{
    QFETCH(QVariantList, cells);
    QStandardItemModel model(int(cells.size()), 2);
    for (int row = 0; row < cells.size(); ++row) {
        model.setData(model.index(row, 0), cells.at(row));
        model.setData(model.index(row, 1), QStringLiteral("x"));
    }
    MeasuredGrid grid;
    grid.setModel(&model);
    QCOMPARE(grid.sizeHintForColumn(0), grid.asQtMeasures(0));
    grid.resize(400, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.sizeHintForColumn(0), grid.asQtMeasures(0));
    // Scrolled down, Qt measures from the first row shown: so does the grid.
    grid.scrollTo(model.index(int(cells.size()) - 1, 0));
    QCOMPARE(grid.sizeHintForColumn(0), grid.asQtMeasures(0));
}

QTEST_MAIN(GridQueryTest)
#include "tst_grid_query.moc"
