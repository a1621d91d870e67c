// Grade points: the band rule and the credit-weighted average of the two
// views, and the two windows that list them.

#include "Harness.h"

#include "app/Forms.h"
#include "app/MDIForm1.h"
#include "app/grid_query/DataGrid.h"
#include "scores/S_m44.h"
#include "scores/S_m45.h"

#include <QTest>

#include <algorithm>

using Harness::GridHeadings;
using Harness::GridRows;
using Harness::MessageRecorder;
using Harness::TestDatabase;

namespace {

// Sorts a copy and leaves the argument untouched. It is used where the views return rows of one
// key in no fixed order, or where the expected list is built in another order than the grid shows.
template <typename List>
List Sorted(List list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Collects the text of one column from each grid row, top to bottom; every row must have that
// column.
QStringList GridColumn(DataGrid *grid, int column)
{
    QStringList cells;
    for (const QStringList &row : GridRows(grid))
        cells << row.at(column);
    return cells;
}

// A small school: four students (one without scores), three courses, and
// scores over three semesters.
void AddSchool(const TestDatabase &db)
{
    db.addStudent("1001", "张三");
    db.addStudent("1002", "李四");
    db.addStudent("2001", "王五");
    db.addStudent("3001", "赵六");   // no scores
    db.addCourse("C1", "高等数学", 4);
    db.addCourse("C2", "大学英语", 2);
    db.addCourse("C3", "体育", 1);
    // The scores are added out of key order (1002 before 1001), so any ordering the windows show
    // comes from their own query.
    db.addScore("1002", "C1", 70, "2023-2");
    db.addScore("1001", "C2", 61, "2023-1");
    db.addScore("1001", "C1", 92, "2023-1");
    db.addScore("1001", "C3", 85, "2023-2");
    db.addScore("2001", "C2", 59, "2024-1");
}

// Logs in and opens a grade point window through its menu entry.
template <typename Window, typename Entry>
Window *Open(Entry entry)
{
    // Returns null if the login fails, and the caller's QVERIFY then stops the test.
    MDIForm1 *main = Harness::LogIn();
    if (!main)
        return nullptr;
    // entry is a pointer to a member of the main window's generated ui, so one helper serves both
    // menu entries. The window is then looked up by its type rather than taken from the menu.
    Harness::Choose(main->ui.*entry);
    return Forms::Find<Window>();
}

} // namespace

class GradePointTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    // The views.
    void gradePointBands();
    void averageWeighsByCredits_data();
    void averageWeighsByCredits();
    void oneAverageRowPerStudentAndSemester();
    void orphanedScoresListWithEmptyDetails();

    // The windows.
    void windowLayout_data();
    void windowLayout();
    void windowsListTheViewsSorted();
    void perCourseFilter_data();
    void perCourseFilter();
    void perSemesterFilter_data();
    void perSemesterFilter();
    void newScoreShowsAfterEmptyQuery();
    void exitUnloadsAndReopensAfresh();
};

// Qt Test runs this after every test function, so each test starts without windows left open by
// the one before, and Forms::Find cannot pick up an old window.
void GradePointTest::cleanup()
{
    Harness::CloseAllWindows();
}

void GradePointTest::gradePointBands()
{
    // Each score in a course of its own, so that every grade point shows on
    // its own row.
    const QList<QPair<QString, QString>> bands = {
        {"59", "0"},   {"60", "1"}, {"64", "1"},   {"64.5", "1"}, {"65", "1.5"},
        {"74.5", "2"}, {"89", "3.5"}, {"90", "4"}, {"100", "4"},
    };
    TestDatabase db;
    db.addStudent("1001", "张三");
    QStringList expected;
    // The course names B0..B8 each end in one digit, so sorting the shown rows as text restores
    // the order that expected is built in. For example, 65 gives 1.5: scores from 60 up to, but
    // not including, 65 give 1, and each further five points adds 0.5. The score 64.5 still gives
    // 1, since the band starts at 65 itself.
    for (int i = 0; i < bands.size(); ++i) {
        const QString course = QString("B%1").arg(i);
        db.addCourse(course, "课程" + course, 3);
        db.addScore("1001", course, bands[i].first.toDouble(), "2023-1");
        expected << course + " " + bands[i].first + " " + bands[i].second;
    }
    MessageRecorder boxes;
    S_m44 *w = Open<S_m44>(&Ui::MDIForm1::cxgkcjjd_m42);
    QVERIFY(w);
    QStringList shown;
    // Columns 2, 6 and 7 are 课程编号, 分数 and 绩点, as the headings checked in windowLayout show. The
    // score shows as entered, so 64.5 stays "64.5" and 100 has no decimals.
    for (const QStringList &row : GridRows(w->ui.DataGrid1))
        shown << row[2] + " " + row[6] + " " + row[7];
    QCOMPARE(Sorted(shown), expected);
    QVERIFY(boxes.messages.isEmpty());
}

void GradePointTest::averageWeighsByCredits_data()
{
    // Each score is "分数:学分"; a course without credits ("分数:-") has been
    // deleted from course.
    QTest::addColumn<QStringList>("scores");
    QTest::addColumn<QString>("average");
    // 92 gives 4 and 61 gives 1, so (4×4 + 1×2) / (4+2) = 18/6 = 3.00; averages show with two
    // decimals.
    QTest::newRow("weighted example") << QStringList{"92:4", "61:2"} << "3.00";
    // 95 gives 4 and 50 gives 0, so 16/6 = 2.666…, rounded to 2.67.
    QTest::newRow("whole grade points") << QStringList{"95:4", "50:2"} << "2.67";
    QTest::newRow("one course") << QStringList{"77:3"} << "2.50";
    // (4×1.5 + 2×0.5) / 2 = 7/2 = 3.50, so credits need not be whole numbers.
    QTest::newRow("fractional credits") << QStringList{"90:1.5", "70:0.5"} << "3.50";
    // A credit total of zero leaves the average NULL, which shows as an empty cell rather than a
    // number.
    QTest::newRow("zero credits") << QStringList{"80:0"} << "";
    QTest::newRow("zero beside credits") << QStringList{"80:0", "90:2"} << "4.00";
    // The score with no course row adds nothing to either sum, so 4×2/2 = 4.00, although 50 alone
    // would give 0.
    QTest::newRow("deleted course weighs nothing") << QStringList{"50:-", "90:2"} << "4.00";
    QTest::newRow("only a deleted course") << QStringList{"90:-"} << "";
}

void GradePointTest::averageWeighsByCredits()
{
    QFETCH(QStringList, scores);
    QFETCH(QString, average);
    TestDatabase db;
    db.addStudent("1001", "张三");
    for (int i = 0; i < scores.size(); ++i) {
        const QString course = QString("C%1").arg(i);
        // section splits "分数:学分" at the colon: field 1 is the credits and field 0 is the score.
        const QString credits = scores[i].section(':', 1, 1);
        // With "-", no course row is written but the score still is, which leaves a score whose
        // course is gone.
        if (credits != "-")
            db.addCourse(course, "课程" + course, credits.toDouble());
        db.addScore("1001", course, scores[i].section(':', 0, 0).toDouble(), "2023-1");
    }
    // No average is NULL, not empty text or zero.
    const QVariant stored = db.scalar("select 平均绩点 from Q_score_Avg_JD where 学号='1001'");
    // The view itself is checked, not only the window: an empty expected average means the stored
    // value must be NULL.
    QCOMPARE(stored.isNull(), average.isEmpty());

    MessageRecorder boxes;
    S_m45 *w = Open<S_m45>(&Ui::MDIForm1::cxgxqpjjd_m43);
    QVERIFY(w);
    // The window shows exactly one row, with a NULL average as empty text.
    QCOMPARE(GridRows(w->ui.DataGrid1), QList<QStringList>({{"1001", "张三", "2023-1", average}}));
    QVERIFY(boxes.messages.isEmpty());
}

void GradePointTest::oneAverageRowPerStudentAndSemester()
{
    TestDatabase db;
    AddSchool(db);
    // 1001 in 2023-1 has 92 in C1 (4 credits, point 4) and 61 in C2 (2 credits, point 1), so 18/6
    // = 3.00. In 2023-2 only C3's 85 counts, giving 3.5 over one credit. 2001's 59 gives 0, so its
    // average is 0.00 rather than NULL, because its credits are nonzero.
    QCOMPARE(db.rows("select * from Q_score_Avg_JD order by 学号, 开课学期"),
             QList<QStringList>({{"1001", "张三", "2023-1", "3.00"},
                                 {"1001", "张三", "2023-2", "3.50"},
                                 {"1002", "李四", "2023-2", "2.00"},
                                 {"2001", "王五", "2024-1", "0.00"}}));
    // A student with no scores gets no row at all, not a row with an empty average.
    QCOMPARE(db.scalar("select count(*) from Q_score_Avg_JD where 学号='3001'").toInt(), 0);
}

void GradePointTest::orphanedScoresListWithEmptyDetails()
{
    TestDatabase db;
    AddSchool(db);
    // 9999 is never added as a student, and X9 is never added as a course.
    db.addScore("9999", "C1", 90, "2023-1");   // student deleted
    db.addScore("1001", "X9", 95, "2023-1");   // course deleted
    // Removing 1002 from stud after its score exists leaves the score in place.
    db.exec("delete from stud where 学号='1002'");
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    Harness::Choose(main->ui.cxgkcjjd_m42);
    S_m44 *perCourse = Forms::Find<S_m44>();
    QVERIFY(perCourse);
    const QList<QStringList> rows = GridRows(perCourse->ui.DataGrid1);
    // Each missing side leaves only its own columns empty, while the score and its grade point
    // stay, so score rows are listed even without their student or course.
    QVERIFY(rows.contains(QStringList({"1001", "张三", "X9", "", "", "2023-1", "95", "4"})));
    QVERIFY(rows.contains(QStringList({"1002", "", "C1", "高等数学", "4", "2023-2", "70", "2"})));
    QVERIFY(rows.contains(QStringList({"9999", "", "C1", "高等数学", "4", "2023-1", "90", "4"})));

    Harness::Choose(main->ui.cxgxqpjjd_m43);
    S_m45 *perSemester = Forms::Find<S_m45>();
    QVERIFY(perSemester);
    const QList<QStringList> averages = GridRows(perSemester->ui.DataGrid1);
    // The 95 of the deleted course does not lift 张三's 3.00.
    QVERIFY(averages.contains(QStringList({"1001", "张三", "2023-1", "3.00"})));
    // Orphaned students still get averages, with an empty name; 9999's single 90 in C1 gives 4
    // over 4 credits.
    QVERIFY(averages.contains(QStringList({"1002", "", "2023-2", "2.00"})));
    QVERIFY(averages.contains(QStringList({"9999", "", "2023-1", "4.00"})));
}

void GradePointTest::windowLayout_data()
{
    QTest::addColumn<bool>("perCourse");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("gridPlace");
    QTest::addColumn<QStringList>("captions");   // Label1..Label3, Command1, Command2, Label4
    QTest::addColumn<QStringList>("tabOrder");
    QTest::addColumn<QString>("recordSource");
    QTest::addColumn<QStringList>("headings");
    // The captions come in Label1..Label3, Command1, Command2, Label4 order. The per-course
    // window's tab chain runs from the buttons back to the boxes, Text3 first, unlike S_m45's.
    QTest::newRow("S_m44") << true << "查询各科成绩息绩点" << QSize(953, 333) << QRect(8, 48, 929, 241)
                           << QStringList{"学号：", "姓名：", "课程名称：", "查询", "退出",
                                          "说明：绩点的计算方法是，60分以下绩点为0；60~65（不包括65），绩点为1；"
                                          "65~70（不包括70)，绩点为1.5；...（中间阶段以此类推）；>=90分，绩点为4。"}
                           << QStringList{"DataGrid1", "Command2", "Command1", "Text3", "Text2", "Text1"}
                           << "select * from Q_score order by 学号,开课学期;"
                           << QStringList{"学号", "姓名", "课程编号", "课程名称", "学分", "开课学期", "分数", "绩点"};
    QTest::newRow("S_m45") << false << "查询各学期平均绩点" << QSize(612, 350) << QRect(16, 72, 577, 249)
                           << QStringList{"学号：", "姓名：", "开课学期：", "查询", "退出",
                                          "说明：学生某个学期的平均绩点=Sum（该生各门课程的绩点*该课程对应的学分）/该学期各科学分之和"}
                           << QStringList{"DataGrid1", "Text1", "Text2", "Text3", "Command1", "Command2"}
                           << "select * from Q_score_Avg_JD order by 学号,开课学期;"
                           << QStringList{"学号", "姓名", "开课学期", "平均绩点"};
}

void GradePointTest::windowLayout()
{
    QFETCH(bool, perCourse);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(QRect, gridPlace);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, tabOrder);
    QFETCH(QString, recordSource);
    QFETCH(QStringList, headings);
    TestDatabase db;
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    Harness::Choose(perCourse ? main->ui.cxgkcjjd_m42 : main->ui.cxgxqpjjd_m43);
    // The cast gives both branches of the conditional one common type, so either window is handled
    // as a plain QWidget from here on.
    QWidget *window = perCourse ? static_cast<QWidget *>(Forms::Find<S_m44>()) : Forms::Find<S_m45>();
    QVERIFY(window && window->isVisible());
    // The record source is read through each window's own type, since QWidget has no Adodc1. On
    // load it ends with a semicolon, unlike the text set by an empty query in
    // newScoreShowsAfterEmptyQuery.
    QCOMPARE(perCourse ? Forms::Find<S_m44>()->Adodc1().RecordSource() : Forms::Find<S_m45>()->Adodc1().RecordSource(),
             recordSource);
    QVERIFY(boxes.messages.isEmpty());

    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->size(), size);
    auto *grid = window->findChild<DataGrid *>("DataGrid1");
    QVERIFY(grid);
    QCOMPARE(grid->geometry(), gridPlace);
    QStringList shown;
    // Each control is found by object name and read through its text property, in the same order
    // as captions.
    for (const char *name : {"Label1", "Label2", "Label3", "Command1", "Command2", "Label4"})
        shown << window->findChild<QWidget *>(name)->property("text").toString();
    QCOMPARE(shown, captions);
    // The grid holds the focus as soon as the window opens.
    QCOMPARE(window->focusWidget(), grid);
    QStringList order;
    // The tab chain is walked from the grid onward, so its first entry is DataGrid1 in both rows.
    for (QWidget *widget : Harness::TabOrder(grid))
        order << widget->objectName();
    QCOMPARE(order, tabOrder);
    QCOMPARE(GridHeadings(grid), headings);
    QVERIFY(grid->AllowRowSizing());   // no load step turns it off
}

void GradePointTest::windowsListTheViewsSorted()
{
    TestDatabase db;
    AddSchool(db);
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    Harness::Choose(main->ui.cxgkcjjd_m42);
    Harness::Choose(main->ui.cxgxqpjjd_m43);
    // Rows of one student and semester come in no fixed order among themselves.
    DataGrid *scores = Forms::Find<S_m44>()->ui.DataGrid1;
    QStringList keys;
    for (const QStringList &row : GridRows(scores))
        keys << row[0] + " " + row[5];
    // Rows come ordered only by 学号 and then 开课学期, which is why the full rows are compared after
    // sorting below.
    QCOMPARE(keys, QStringList({"1001 2023-1", "1001 2023-1", "1001 2023-2", "1002 2023-2", "2001 2024-1"}));
    QCOMPARE(Sorted(GridRows(scores)),
             QList<QStringList>({{"1001", "张三", "C1", "高等数学", "4", "2023-1", "92", "4"},
                                 {"1001", "张三", "C2", "大学英语", "2", "2023-1", "61", "1"},
                                 {"1001", "张三", "C3", "体育", "1", "2023-2", "85", "3.5"},
                                 {"1002", "李四", "C1", "高等数学", "4", "2023-2", "70", "2"},
                                 {"2001", "王五", "C2", "大学英语", "2", "2024-1", "59", "0"}}));
    // With one row per student and semester the order is fully fixed, so these rows are compared
    // unsorted.
    QCOMPARE(GridRows(Forms::Find<S_m45>()->ui.DataGrid1),
             QList<QStringList>({{"1001", "张三", "2023-1", "3.00"},
                                 {"1001", "张三", "2023-2", "3.50"},
                                 {"1002", "李四", "2023-2", "2.00"},
                                 {"2001", "王五", "2024-1", "0.00"}}));
}

void GradePointTest::perCourseFilter_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("courseName");
    QTest::addColumn<QStringList>("shown");   // 学号 and 课程编号 of the rows left
    // The number matches any part of 学号: "001" finds 1001 and 2001 but not 1002.
    QTest::newRow("number in part") << "001" << "" << "" << QStringList{"1001 C1", "1001 C2", "1001 C3", "2001 C2"};
    QTest::newRow("name") << "" << "李" << "" << QStringList{"1002 C1"};
    QTest::newRow("course name") << "" << "" << "英语" << QStringList{"1001 C2", "2001 C2"};
    // Spaces around the number are trimmed before matching, and filters in several boxes must all
    // hold.
    QTest::newRow("number and course name") << "  1001 " << "" << "数学" << QStringList{"1001 C1"};
    QTest::newRow("all three") << "1" << "张" << "体育" << QStringList{"1001 C3"};
    // The course-name box is matched only against 课程名称, so a semester such as "2023" finds
    // nothing.
    QTest::newRow("semester text is not a course name") << "" << "" << "2023" << QStringList{};
    QTest::newRow("nothing matches") << "" << "nobody" << "" << QStringList{};
    // Boxes holding only spaces count as empty, so every row comes back.
    QTest::newRow("blank boxes list all") << " " << "  " << ""
                                          << QStringList{"1001 C1", "1001 C2", "1001 C3", "1002 C1", "2001 C2"};
}

void GradePointTest::perCourseFilter()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, courseName);
    QFETCH(QStringList, shown);
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    S_m44 *w = Open<S_m44>(&Ui::MDIForm1::cxgkcjjd_m42);
    QVERIFY(w);
    // This first query on 体育 runs before the real one. The later query must replace it, so rows
    // outside 体育 can come back.
    Harness::Type(w->ui.Text3, "体育");   // an earlier filter is replaced, not added to
    Harness::Click(w->ui.Command1);
    Harness::Type(w->ui.Text1, number);
    Harness::Type(w->ui.Text2, name);
    Harness::Type(w->ui.Text3, courseName);
    Harness::Click(w->ui.Command1);
    QStringList pairs;
    for (const QStringList &row : GridRows(w->ui.DataGrid1))
        pairs << row[0] + " " + row[2];
    // Sorted, because rows of one student and semester have no fixed order.
    QCOMPARE(Sorted(pairs), shown);
    QVERIFY(boxes.messages.isEmpty());
}

void GradePointTest::perSemesterFilter_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("shown");   // 学号 and 开课学期 of the rows left
    // "01" occurs in 1001 and 2001 but not in 1002.
    QTest::newRow("number in part") << "01" << "" << "" << QStringList{"1001 2023-1", "1001 2023-2", "2001 2024-1"};
    QTest::newRow("name") << "" << "王五" << "" << QStringList{"2001 2024-1"};
    QTest::newRow("semester") << "" << "" << "2023-2" << QStringList{"1001 2023-2", "1002 2023-2"};
    QTest::newRow("number and semester") << "1001" << "" << " 2023 " << QStringList{"1001 2023-1", "1001 2023-2"};
    QTest::newRow("all three") << "100" << "李" << "2023" << QStringList{"1002 2023-2"};
    // An apostrophe in a box yields no rows and no message box.
    QTest::newRow("apostrophe matches nothing") << "10'01" << "" << "" << QStringList{};
}

void GradePointTest::perSemesterFilter()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, term);
    QFETCH(QStringList, shown);
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    S_m45 *w = Open<S_m45>(&Ui::MDIForm1::cxgxqpjjd_m43);
    QVERIFY(w);
    Harness::Type(w->ui.Text1, number);
    Harness::Type(w->ui.Text2, name);
    Harness::Type(w->ui.Text3, term);
    Harness::Click(w->ui.Command1);
    QStringList pairs;
    for (const QStringList &row : GridRows(w->ui.DataGrid1))
        pairs << row[0] + " " + row[2];
    // Compared unsorted, since the view's order by 学号 and 开课学期 fixes the order of these rows.
    QCOMPARE(pairs, shown);
    QVERIFY(boxes.messages.isEmpty());
}

void GradePointTest::newScoreShowsAfterEmptyQuery()
{
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    Harness::Choose(main->ui.cxgkcjjd_m42);
    Harness::Choose(main->ui.cxgxqpjjd_m43);
    S_m44 *perCourse = Forms::Find<S_m44>();
    S_m45 *perSemester = Forms::Find<S_m45>();
    QVERIFY(perCourse && perSemester);
    // The filters are set before the new scores exist, and both windows have already read the
    // views without any 3001 rows.
    Harness::Type(perCourse->ui.Text1, "3001");
    Harness::Type(perSemester->ui.Text1, "3001");

    db.addScore("3001", "C1", 66, "2024-1");   // 赵六's first score
    db.addScore("3001", "C2", 90, "2024-1");

    // A filter works on the rows already read.
    Harness::Click(perCourse->ui.Command1);
    Harness::Click(perSemester->ui.Command1);
    QVERIFY(GridRows(perCourse->ui.DataGrid1).isEmpty());
    QVERIFY(GridRows(perSemester->ui.DataGrid1).isEmpty());

    // With every box empty the views are read again.
    Harness::Type(perCourse->ui.Text1, "");
    Harness::Type(perSemester->ui.Text1, "");
    Harness::Click(perCourse->ui.Command1);
    Harness::Click(perSemester->ui.Command1);
    // Emptying every box resets the record source to the full view query, this time without a
    // trailing semicolon. Reading it picks up the rows added since the windows opened.
    QCOMPARE(perCourse->Adodc1().RecordSource(), QString("select * from Q_score order by 学号,开课学期"));
    QCOMPARE(perSemester->Adodc1().RecordSource(), QString("select * from Q_score_Avg_JD order by 学号,开课学期"));
    const QList<QStringList> scores = GridRows(perCourse->ui.DataGrid1);
    // The five earlier rows plus 赵六's two; 3001 sorts after every other 学号, so the last two rows
    // are his.
    QCOMPARE(scores.size(), 7);
    // 66 lies in the band from 65 up to 70 and gives 1.5, and 90 gives 4.
    QCOMPARE(Sorted(scores.mid(5)), QList<QStringList>({{"3001", "赵六", "C1", "高等数学", "4", "2024-1", "66", "1.5"},
                                                {"3001", "赵六", "C2", "大学英语", "2", "2024-1", "90", "4"}}));
    // (1.5 × 4 + 4 × 2) / 6
    QCOMPARE(GridRows(perSemester->ui.DataGrid1).last(), QStringList({"3001", "赵六", "2024-1", "2.33"}));
    QVERIFY(boxes.messages.isEmpty());
}

void GradePointTest::exitUnloadsAndReopensAfresh()
{
    TestDatabase db;
    AddSchool(db);
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    Harness::Choose(main->ui.cxgxqpjjd_m43);
    S_m45 *w = Forms::Find<S_m45>();
    QVERIFY(w);
    Harness::Type(w->ui.Text2, "张三");
    Harness::Click(w->ui.Command1);
    // 张三 has scores in two semesters, so the name filter leaves two rows, both for 1001.
    QCOMPARE(GridColumn(w->ui.DataGrid1, 0), QStringList({"1001", "1001"}));

    // Choosing the entry again brings the window forward as it was.
    Harness::Choose(main->ui.cxgxqpjjd_m43);
    // The same object comes back, and its boxes keep their text.
    QCOMPARE(Forms::Find<S_m45>(), w);
    QCOMPARE(w->ui.Text2->text(), QString("张三"));

    Harness::Click(w->ui.Command2);
    // Exit leaves the window to deferred deletion; flushing the posted DeferredDelete events
    // destroys it before Find is called.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Forms::Find<S_m45>());
    Harness::Choose(main->ui.cxgxqpjjd_m43);
    w = Forms::Find<S_m45>();
    QVERIFY(w);
    QVERIFY(w->ui.Text2->text().isEmpty());
    // The new window lists all four average rows, with no filter carried over from the closed one.
    QCOMPARE(GridRows(w->ui.DataGrid1).size(), 4);
}

QTEST_MAIN(GradePointTest)
#include "tst_grade_points.moc"
