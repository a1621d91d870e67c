// The score browser and the windows it opens: adding a score with its
// checks, modifying a score's value and semester, deleting a score.

#include "Harness.h"

#include "app/Forms.h"
#include "app/MDIForm1.h"
#include "app/grid_query/Adodc.h"
#include "scores/S_m41.h"
#include "scores/S_m42.h"
#include "scores/S_m43.h"

#include <QTest>

using Harness::BoxTexts;
using Harness::Click;
using Harness::GridRows;
using Harness::MessageRecorder;
using Harness::TestDatabase;
using Harness::Type;

namespace {

// Students and courses with and without scores, and keys with apostrophes.
void AddSchool(const TestDatabase &db)
{
    // Two students and two courses get scores, while 1003 and C3 get none, so some tests can add a
    // first score for a student or a course without hitting the duplicate check. The apostrophe
    // keys make every test that looks up, lists or writes by key also cover keys that contain a
    // quote character.
    db.addStudent("1001", "张三");
    db.addStudent("1002", "李四");
    db.addStudent("1003", "王五");      // no scores yet
    db.addStudent("10'07", "O'Neil");
    db.addCourse("C1", "高等数学", 4);
    db.addCourse("C2", "大学英语", 2);
    db.addCourse("C3", "体育", 1);      // no scores yet
    db.addCourse("C'4", "Rock'n'roll", 1);
    // Scores go in out of key order, so the sorted order in kSchoolScores can only come from the
    // browser's order by, not from insertion order.
    db.addScore("1002", "C1", 70, "2023-2");
    db.addScore("1001", "C2", 61, "2023-1");
    db.addScore("1001", "C1", 92, "2023-1");
    // The fractional score is why the "fractional score" and "score only" filter rows exist; it is
    // listed and stored as 80.5.
    db.addScore("10'07", "C'4", 80.5, "2024-1");
}

// As the browser lists them: by 学号, then 课程编号 (the apostrophe sorts
// before the digits).
const QList<QStringList> kSchoolScores = {
    {"10'07", "C'4", "80.5", "2024-1"},
    {"1001", "C1", "92", "2023-1"},
    {"1001", "C2", "61", "2023-1"},
    {"1002", "C1", "70", "2023-2"},
};

// Reads the whole table in the same order as kSchoolScores. A test can then compare the stored
// table with kSchoolScores, or with a copy changed at one index. For example, index 2 is 1001 /
// C2, the row FillModifyWindow edits.
QList<QStringList> Scores(const TestDatabase &db)
{
    return db.rows("select * from score order by 学号, 课程编号");
}

// Logs in and opens the score browser through its menu entry.
S_m41 *OpenBrowser()
{
    // Yields null if the window did not open; every caller checks the pointer before use.
    return Harness::LogInAndOpen<S_m41>(&Ui::MDIForm1::jccjxxgl_m41);
}

// Opens the score browser and runs 查询 with `text` in its search box
// number `box` (1 to 3).
S_m41 *OpenFilteredBrowser(int box, const QString &text)
{
    // Box 1 is Text1 (学号) and box 2 the 课程编号 box. addShowsInTheFilteredBrowser checks Text1 after
    // OpenFilteredBrowser(1, ...).
    S_m41 *browser = OpenBrowser();
    if (browser) {
        Type(Harness::Boxes(browser).at(box - 1), text);
        // Command1 is the browser's 查询 button, as browserLayout pins its caption.
        Click(browser->ui.Command1);
    }
    return browser;
}

// The browser's row whose 学号 and 课程编号 are given, made current and
// handed to the modify window.
S_m43 *ModifyRow(S_m41 *browser, const QString &student, const QString &course)
{
    // Both key columns are matched because 学号 alone is not unique: 1001 has rows for C1 and C2.
    const QList<QStringList> rows = GridRows(browser->ui.DataGrid1);
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r][0] == student && rows[r][1] == course) {
            // The row must be made current first, because 修改 hands the browser's current row to
            // the modify window.
            Harness::SelectRow(browser->ui.DataGrid1, r);
            Click(browser->ui.Command3);
            // Gives the open modify window, or null if 修改 refused. With no current row it shows
            // 请选择记录 instead.
            return Forms::Find<S_m43>();
        }
    }
    // No listed row has this pair, for example after a filter hid it.
    return nullptr;
}

// Opens the score browser, then the add-score window with its 添加, and
// types into the window's boxes.
S_m42 *FillAddWindow(const QStringList &typed)
{
    S_m41 *browser = OpenBrowser();
    if (!browser)
        return nullptr;
    // Command2 is 添加. If the add window is already open, the same window is brought forward with
    // its boxes untouched.
    Click(browser->ui.Command2);
    S_m42 *window = Forms::Find<S_m42>();
    if (window)
        Harness::TypeAll(window, typed);
    return window;
}

// Opens the score browser, hands its 1001 / C2 row to the modify window and
// types a score and semester there.
S_m43 *FillModifyWindow(const QString &score, const QString &term)
{
    S_m41 *browser = OpenBrowser();
    // 1001 / C2 is kSchoolScores[2] (61, 2023-1), which is why the modify tests replace
    // expected[2].
    S_m43 *window = browser ? ModifyRow(browser, "1001", "C2") : nullptr;
    if (window) {
        // Only the score and semester are typed. Text1 and Text2 hold the key and are disabled in
        // the modify window.
        Type(window->ui.Text3, score);
        Type(window->ui.Text4, term);
    }
    return window;
}

} // namespace

// Each slot with a _data partner runs once per row added there. cleanup runs after each test
// function so that Forms::Find in the next test finds no leftover window.
class ScoreTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    // Browser.
    void browserLayout();
    void browserFilter_data();
    void browserFilter();
    void scoresOfDeletedStudentsAndCoursesStillList();

    // Add score.
    void addWindowLayout();
    void addRefusals_data();
    void addRefusals();
    void addWrites_data();
    void addWrites();

    // Modify score.
    void addShowsInTheFilteredBrowser();
    void modifyWindowFilledByBrowser();
    void modifyWritesScoreAndSemesterOnly_data();
    void modifyWritesScoreAndSemesterOnly();
    void modifyRefusals_data();
    void modifyRefusals();
    void modifyAgainReplacesTheRow();
    void browserFollowsModify();

    // Delete score and the row tests.
    void noCurrentRowAsksForOne_data();
    void noCurrentRowAsksForOne();
    void deleteScore_data();
    void deleteScore();
    void deleteWithFilterKeepsFilter();
};

void ScoreTest::cleanup()
{
    // Closing every window here keeps a window reused by 添加 or 修改 from carrying typed text into
    // the next test.
    Harness::CloseAllWindows();
}

void ScoreTest::browserLayout()
{
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    S_m41 *w = OpenBrowser();
    QVERIFY(w);
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(w->windowTitle(), QString("基础成绩信息管理"));
    // Sizes, geometries, captions and tab order are pinned exactly, so any change to the form's
    // layout fails here.
    QCOMPARE(w->size(), QSize(571, 424));
    QCOMPARE(w->ui.DataGrid1->geometry(), QRect(24, 112, 513, 249));
    QCOMPARE(w->ui.Text2->geometry(), QRect(360, 32, 177, 18));
    QCOMPARE(QStringList({w->ui.Label1->text(), w->ui.Label2->text(), w->ui.Label3->text(), w->ui.Command1->text(),
                          w->ui.Command2->text(), w->ui.Command3->text(), w->ui.Command4->text(),
                          w->ui.Command5->text()}),
             QStringList({"学号：", "课程编号：", "分数：", "查询", "添加", "修改", "删除", "退出"}));
    QCOMPARE(w->focusWidget(), w->ui.DataGrid1);
    QCOMPARE(Harness::TabOrder(w->ui.DataGrid1),
             QList<QWidget *>({w->ui.DataGrid1, w->ui.Command2, w->ui.Command1, w->ui.Text3, w->ui.Text2, w->ui.Text1,
                               w->ui.Command3, w->ui.Command4, w->ui.Command5}));
    QVERIFY(w->ui.DataGrid1->AllowRowSizing());
    // The record source is compared as an exact string, including the missing space after the
    // comma and the trailing semicolon.
    QCOMPARE(w->Adodc1().RecordSource(), QString("select * from score order by 学号,课程编号;"));
    QCOMPARE(Harness::GridHeadings(w->ui.DataGrid1), QStringList({"学号", "课程编号", "分数", "开课学期"}));
    QCOMPARE(GridRows(w->ui.DataGrid1), kSchoolScores);
    // Row 0 is current on open, so 修改 and 删除 act on 10'07 / C'4 before any click, as
    // modifyWindowFilledByBrowser and the "first row" delete case rely on.
    QCOMPARE(w->ui.DataGrid1->currentIndex().row(), 0);
}

// A filter with any box filled applies to the rows already held. Only blanks in every box make 查询
// re-read the table, which is why 1003 C3 appears only in the last row here. In "score only", the
// text "0" keeps 80.5 and 70 and drops 92 and 61. In "student and score", " 1001 " is trimmed and
// "9" keeps 92 but not 61. "student in part" shows 1001 and 1002 but not 10'07.
void ScoreTest::browserFilter_data()
{
    QTest::addColumn<QStringList>("search");   // Text1..Text3
    QTest::addColumn<QStringList>("shown");    // 学号 课程编号 of the rows left
    QTest::newRow("student in part") << QStringList{"100", "", ""} << QStringList{"1001 C1", "1001 C2", "1002 C1"};
    QTest::newRow("course") << QStringList{"", "C1", ""} << QStringList{"1001 C1", "1002 C1"};
    QTest::newRow("score only") << QStringList{"", "", "0"} << QStringList{"10'07 C'4", "1002 C1"};
    QTest::newRow("fractional score") << QStringList{"", "", "80.5"} << QStringList{"10'07 C'4"};
    QTest::newRow("student and score") << QStringList{" 1001 ", "", "9"} << QStringList{"1001 C1"};
    QTest::newRow("apostrophe") << QStringList{"'", "", ""} << QStringList{"10'07 C'4"};
    QTest::newRow("nothing matches") << QStringList{"", "C3", ""} << QStringList{};
    QTest::newRow("blanks re-read all") << QStringList{"  ", " ", ""}
                                        << QStringList{"10'07 C'4", "1001 C1", "1001 C2", "1002 C1", "1003 C3"};
}

void ScoreTest::browserFilter()
{
    QFETCH(QStringList, search);
    QFETCH(QStringList, shown);
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    S_m41 *w = OpenBrowser();
    QVERIFY(w);
    // Added after the browser has read the table, so only a full re-read lists it.
    db.addScore("1003", "C3", 77, "2024-1");   // read only by a query with every box empty
    // A C2 filter is run first. Rows such as "1001 C1" in the results prove the second 查询 starts
    // again from the held rows rather than from the C2 subset.
    Type(w->ui.Text2, "C2");                     // a filter is replaced, never added to
    Click(w->ui.Command1);
    // TypeAll writes all three boxes, so the C2 typed above is overwritten by the row's second
    // entry.
    Harness::TypeAll(w, search);
    Click(w->ui.Command1);
    QStringList pairs;
    for (const QStringList &row : GridRows(w->ui.DataGrid1))
        pairs << row[0] + " " + row[1];
    QCOMPARE(pairs, shown);
    QVERIFY(boxes.messages.isEmpty());
}

void ScoreTest::scoresOfDeletedStudentsAndCoursesStillList()
{
    TestDatabase db;
    AddSchool(db);
    // Only the stud and course rows go; the score rows stay and are still listed unchanged, so the
    // browser reads score on its own.
    db.exec("delete from stud where 学号='1002'");
    db.exec("delete from course where 课程编号='C2'");
    MessageRecorder boxes;
    S_m41 *w = OpenBrowser();
    QVERIFY(w);
    QCOMPARE(GridRows(w->ui.DataGrid1), kSchoolScores);

    // Such a score can still be changed; it needs only its own row.
    S_m43 *modify = ModifyRow(w, "1002", "C1");
    QVERIFY(modify);
    Type(modify->ui.Text3, "71");
    Click(modify->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"成绩信息修改成功！"}));
    QCOMPARE(db.rows("select 分数 from score where 学号='1002'"), QList<QStringList>({{"71"}}));
}

void ScoreTest::addWindowLayout()
{
    TestDatabase db;
    // No school data is added: the layout checks and the reuse of the add window need no rows.
    S_m41 *browser = OpenBrowser();
    QVERIFY(browser);
    Click(browser->ui.Command2);
    S_m42 *w = Forms::Find<S_m42>();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->windowTitle(), QString("添加成绩信息"));
    QCOMPARE(w->size(), QSize(304, 202));
    QCOMPARE(w->ui.Text4->geometry(), QRect(112, 128, 137, 18));
    QCOMPARE(w->ui.Command2->geometry(), QRect(184, 160, 65, 25));
    QCOMPARE(QStringList({w->ui.Label1->text(), w->ui.Label4->text(), w->ui.Label2->text(), w->ui.Label3->text(),
                          w->ui.Command1->text(), w->ui.Command2->text()}),
             QStringList({"学号：", "课程编号：", "分数：", "开课学期：", "添加", "退出"}));
    QCOMPARE(w->focusWidget(), w->ui.Command2);
    QCOMPARE(Harness::TabOrder(w->ui.Command2), QList<QWidget *>({w->ui.Command2, w->ui.Command1, w->ui.Text1,
                                                                   w->ui.Text2, w->ui.Text3, w->ui.Text4}));

    // 添加 again brings the same window forward with its boxes as they were.
    Type(w->ui.Text1, "1001");
    Click(browser->ui.Command2);
    QCOMPARE(Forms::Find<S_m42>(), w);
    QCOMPARE(w->ui.Text1->text(), QString("1001"));
    Click(w->ui.Command2);
    // Flushes pending deferred deletions, so a window closed by 退出 and scheduled for deletion is
    // gone before Forms::Find looks for it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Forms::Find<S_m42>());
    QVERIFY(browser->isVisible());
}

// The rows fix the order of checks. Empty boxes are checked box by box first, so "course empty"
// with the unknown 9999 still names 课程编号. An unknown student is reported before an unknown course.
// Text made only of blanks counts as empty. Keys are trimmed before lookup, so " 10'07" and "C'4 "
// find the existing pair. An existing pair is refused whatever its score and semester.
void ScoreTest::addRefusals_data()
{
    QTest::addColumn<QStringList>("typed");   // Text1..Text4
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");           // the box that gets the focus, 1..4; 0: not moved
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << "学号不能为空！" << 1;
    QTest::newRow("student blank") << QStringList{"   ", "C1", "80", "2024-1"} << "学号不能为空！" << 1;
    QTest::newRow("course empty") << QStringList{"9999", "", "", ""} << "课程编号不能为空！" << 2;
    QTest::newRow("score blank") << QStringList{"1003", "C1", "  ", "2024-1"} << "分数不能为空！" << 3;
    QTest::newRow("semester empty") << QStringList{"1003", "C1", "80", ""} << "开课学期不能为空！" << 4;
    QTest::newRow("unknown student before unknown course")
        << QStringList{"9999", "X9", "80", "2024-1"} << " 数据库中并无该学号的学生，请检查是否输入正确！" << 1;
    QTest::newRow("student with apostrophe unknown")
        << QStringList{"1001'", "C1", "80", "2024-1"} << " 数据库中并无该学号的学生，请检查是否输入正确！" << 1;
    QTest::newRow("unknown course") << QStringList{"1003", "X9", "80", "2024-1"}
                                    << " 数据库中并无该课程编号的课程，请检查是否输入正确！" << 2;
    QTest::newRow("pair exists, other values") << QStringList{"1001", "C1", "55", "2024-2"}
                                               << " 该成绩信息已经存在！" << 1;
    QTest::newRow("pair exists, same values") << QStringList{"1001", "C1", "92", "2023-1"}
                                              << " 该成绩信息已经存在！" << 1;
    QTest::newRow("pair with apostrophes exists") << QStringList{" 10'07", "C'4 ", "60", "2024-1"}
                                                  << " 该成绩信息已经存在！" << 1;
    QTest::newRow("score not a number") << QStringList{"1003", "C1", "优", "2024-1"} << "分数必须是数字！" << 0;
    QTest::newRow("score with a unit") << QStringList{"1003", "C1", "80分", "2024-1"} << "分数必须是数字！" << 0;
}

void ScoreTest::addRefusals()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    QFETCH(int, focus);
    TestDatabase db;
    AddSchool(db);
    S_m42 *w = FillAddWindow(typed);
    QVERIFY(w);
    // The boxes in order Text1 to Text4, so focus value n maps to boxes[n - 1].
    const QList<QLineEdit *> boxes = Harness::Boxes(w);

    MessageRecorder recorder;
    Click(w->ui.Command1);
    QCOMPARE(recorder.texts(), QStringList({message}));
    // Refusals come as MsgBox::Kind::Warning, the same kind used for the success message in
    // addWrites.
    QCOMPARE(recorder.messages.first().kind, MsgBox::Kind::Warning);
    // Not moved: it stays on the button just clicked.
    QCOMPARE(w->focusWidget(), focus ? static_cast<QWidget *>(boxes[focus - 1]) : w->ui.Command1);
    // A refusal leaves the typed text as it was, untrimmed, and writes nothing to the table.
    QCOMPARE(BoxTexts(w), typed);
    QCOMPARE(Scores(db), kSchoolScores);
    QVERIFY(w->isVisible());
}

// Blanks are trimmed only at the ends: " 2024 春 " is stored as "2024 春". Apostrophes are stored as
// typed.
void ScoreTest::addWrites_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("first score of a student") << QStringList{"1003", "C1", "88", "2024-1"}
                                              << QStringList{"1003", "C1", "88", "2024-1"};
    QTest::newRow("first score of a course") << QStringList{"1001", "C3", "60", "2023-1"}
                                             << QStringList{"1001", "C3", "60", "2023-1"};
    QTest::newRow("blanks trimmed, inner kept") << QStringList{"  1003 ", " C3", " 75.5 ", " 2024 春 "}
                                                << QStringList{"1003", "C3", "75.5", "2024 春"};
    QTest::newRow("apostrophes") << QStringList{"10'07", "C1", "59", "2024'秋"}
                                 << QStringList{"10'07", "C1", "59", "2024'秋"};
    QTest::newRow("apostrophe course") << QStringList{"1001", "C'4", "100", "2023-1"}
                                       << QStringList{"1001", "C'4", "100", "2023-1"};
}

void ScoreTest::addWrites()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, stored);
    TestDatabase db;
    AddSchool(db);
    S_m42 *w = FillAddWindow(typed);
    QVERIFY(w);
    S_m41 *browser = Forms::Find<S_m41>();

    MessageRecorder recorder;
    Click(w->ui.Command1);
    QCOMPARE(recorder.texts(), QStringList({"成绩添加成功！"}));
    QCOMPARE(recorder.messages.first().kind, MsgBox::Kind::Warning);
    QCOMPARE(recorder.messages.first().title, QString("警告"));
    // After a successful add, every box is emptied while the window stays open.
    QCOMPARE(BoxTexts(w), QStringList({"", "", "", ""}));
    QCOMPARE(w->focusWidget(), w->ui.Command1);   // not moved from the button clicked
    QVERIFY(w->isVisible());
    QCOMPARE(db.count("score"), kSchoolScores.size() + 1);
    QCOMPARE(db.rows("select * from score where 学号=? and 课程编号=?", {stored[0], stored[1]}),
             QList<QStringList>({stored}));
    // The stored type follows the text typed: "75.5" gives real, while "88" or "100" gives
    // integer.
    QCOMPARE(db.scalar("select typeof(分数) from score where 学号=? and 课程编号=?", {stored[0], stored[1]}).toString(),
             stored[2].contains('.') ? QString("real") : QString("integer"));

    // The open browser lists it at once.
    QCOMPARE(GridRows(browser->ui.DataGrid1).size(), kSchoolScores.size() + 1);
    QVERIFY(GridRows(browser->ui.DataGrid1).contains(stored));

    recorder.clear();
    // The emptied window refuses a second click at its first check, the empty 学号.
    Click(w->ui.Command1);
    QCOMPARE(recorder.texts(), QStringList({"学号不能为空！"}));
}

// Unlike a 查询 with a box filled, an add re-reads the table and then applies the browser's filter.
// 1001 C3 appears, 1002 C3 stays hidden by the 1001 filter, and the chosen row (1001 C2) is still
// current at index 1.
void ScoreTest::addShowsInTheFilteredBrowser()
{
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    S_m41 *browser = OpenFilteredBrowser(1, "1001");
    QVERIFY(browser);
    Harness::SelectRow(browser->ui.DataGrid1, 1);   // 1001 C2
    Click(browser->ui.Command2);
    S_m42 *add = Forms::Find<S_m42>();
    QVERIFY(add);
    for (const QStringList &typed : {QStringList{"1001", "C3", "88", "2024-1"}, QStringList{"1002", "C3", "75", "2024-1"}}) {
        Harness::TypeAll(add, typed);
        Click(add->ui.Command1);
    }
    QCOMPARE(boxes.texts(), QStringList({"成绩添加成功！", "成绩添加成功！"}));
    // Re-read under the same filter, the chosen row still current.
    QCOMPARE(GridRows(browser->ui.DataGrid1),
             (QList<QStringList>{{"1001", "C1", "92", "2023-1"}, {"1001", "C2", "61", "2023-1"}, {"1001", "C3", "88", "2024-1"}}));
    QCOMPARE(browser->ui.DataGrid1->currentIndex().row(), 1);
    QCOMPARE(browser->ui.Text1->text(), QString("1001"));
}

void ScoreTest::modifyWindowFilledByBrowser()
{
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    S_m41 *browser = OpenBrowser();
    QVERIFY(browser);
    // Before any row is clicked, 修改 takes the first row.
    Click(browser->ui.Command3);
    S_m43 *w = Forms::Find<S_m43>();
    QVERIFY(w && w->isVisible());
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(w->windowTitle(), QString("修改成绩信息"));
    QCOMPARE(w->size(), QSize(254, 207));
    QCOMPARE(w->ui.Text3->geometry(), QRect(88, 96, 137, 18));
    QCOMPARE(QStringList({w->ui.Label1->text(), w->ui.Label4->text(), w->ui.Label2->text(), w->ui.Label3->text(),
                          w->ui.Command1->text(), w->ui.Command2->text()}),
             QStringList({"学号：", "课程编号：", "分数：", "开课学期：", "修改", "退出"}));
    QCOMPARE(BoxTexts(w), kSchoolScores[0]);
    // The key boxes are disabled, so only the score and semester can be changed; focus starts on
    // Text4.
    QVERIFY(!w->ui.Text1->isEnabled());
    QVERIFY(!w->ui.Text2->isEnabled());
    QCOMPARE(w->focusWidget(), w->ui.Text4);
    QCOMPARE(Harness::TabOrder(w->ui.Text4), QList<QWidget *>({w->ui.Text4, w->ui.Text3, w->ui.Command1, w->ui.Command2}));
}

void ScoreTest::modifyWritesScoreAndSemesterOnly_data()
{
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("new score") << "95" << "2023-2" << QStringList{"1001", "C2", "95", "2023-2"};
    // Writing the same values still counts as a success and shows the same message.
    QTest::newRow("unchanged") << "61" << "2023-1" << QStringList{"1001", "C2", "61", "2023-1"};
    QTest::newRow("blanks trimmed") << "  59.5 " << " 2023 秋 " << QStringList{"1001", "C2", "59.5", "2023 秋"};
    QTest::newRow("apostrophe semester") << "70" << "2023'1" << QStringList{"1001", "C2", "70", "2023'1"};
}

void ScoreTest::modifyWritesScoreAndSemesterOnly()
{
    QFETCH(QString, score);
    QFETCH(QString, term);
    QFETCH(QStringList, stored);
    TestDatabase db;
    AddSchool(db);
    S_m43 *w = FillModifyWindow(score, term);
    QVERIFY(w);
    MessageRecorder boxes;
    Click(w->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"成绩信息修改成功！"}));
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    // As with adding, success empties all four boxes, including the disabled key boxes.
    QCOMPARE(BoxTexts(w), QStringList({"", "", "", ""}));
    QCOMPARE(w->focusWidget(), w->ui.Command1);
    QList<QStringList> expected = kSchoolScores;
    // Only 1001 / C2 changes; the other three rows and their order stay as read.
    expected[2] = stored;
    QCOMPARE(Scores(db), expected);

    // The window is now empty: only the browser can give it a row.
    boxes.clear();
    Click(w->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"学号不能为空！"}));
    QCOMPARE(Scores(db), expected);
}

// "meanwhile" makes the stored row differ from the one the browser read. Deleting it, or changing
// 分数 alone, is enough for the gone message, and nothing is written. Focus 3 and 4 are the score
// and semester boxes; the key boxes are never focused because they are disabled.
void ScoreTest::modifyRefusals_data()
{
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("meanwhile");   // a statement run after the browser read the row
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");           // 3 or 4; 0: not moved
    const QString gone = "该记录已被删除或修改，请重新查询后再操作。";
    QTest::newRow("score empty") << "" << "2023-1" << "" << "分数不能为空！" << 3;
    QTest::newRow("semester blank") << "80" << "  " << "" << "开课学期不能为空！" << 4;
    QTest::newRow("score not a number") << "八十" << "2023-1" << "" << "分数必须是数字！" << 0;
    QTest::newRow("row deleted meanwhile") << "80" << "2023-1" << "delete from score where 学号='1001' and 课程编号='C2'"
                                           << gone << 0;
    QTest::newRow("row changed meanwhile") << "80" << "2023-1"
                                           << "update score set 分数=66 where 学号='1001' and 课程编号='C2'" << gone << 0;
}

void ScoreTest::modifyRefusals()
{
    QFETCH(QString, score);
    QFETCH(QString, term);
    QFETCH(QString, meanwhile);
    QFETCH(QString, message);
    QFETCH(int, focus);
    TestDatabase db;
    AddSchool(db);
    S_m43 *w = FillModifyWindow(score, term);
    QVERIFY(w);
    if (!meanwhile.isEmpty())
        db.exec(meanwhile);
    // Read after the meanwhile statement, so the check is that the refused click itself writes
    // nothing.
    const QList<QStringList> before = Scores(db);
    const QStringList typed = {"1001", "C2", score, term};

    MessageRecorder boxes;
    Click(w->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({message}));
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    // Indexed by the focus value: 0 gives Command1, 3 gives Text3, 4 gives Text4. Entries 1 and 2
    // are never used.
    const QList<QWidget *> focused = {w->ui.Command1, nullptr, nullptr, w->ui.Text3, w->ui.Text4};
    QCOMPARE(w->focusWidget(), focused[focus]);
    // The disabled key boxes keep 1001 / C2 and the typed values stay untrimmed after a refusal.
    QCOMPARE(BoxTexts(w), typed);
    QCOMPARE(Scores(db), before);
}

void ScoreTest::modifyAgainReplacesTheRow()
{
    TestDatabase db;
    AddSchool(db);
    S_m41 *browser = OpenBrowser();
    QVERIFY(browser);
    S_m43 *first = ModifyRow(browser, "1002", "C1");
    QVERIFY(first);
    Type(first->ui.Text3, "50");
    // 修改 on another row reuses the open window and overwrites the unsaved 50 with row 0's values.
    // Only 10'07 / C'4 is written, and 1002 / C1 keeps 70.
    S_m43 *second = ModifyRow(browser, "10'07", "C'4");
    QCOMPARE(second, first);
    QCOMPARE(BoxTexts(second), kSchoolScores[0]);
    Type(second->ui.Text3, "81");
    MessageRecorder boxes;
    Click(second->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"成绩信息修改成功！"}));
    QList<QStringList> expected = kSchoolScores;
    expected[0][2] = "81";
    QCOMPARE(Scores(db), expected);
}

void ScoreTest::browserFollowsModify()
{
    // The pair names the row: with the filter 1001 in force, 1001 / C2 stays
    // current, not the first row of the same student.
    TestDatabase db;
    AddSchool(db);
    S_m41 *browser = OpenFilteredBrowser(1, "1001");
    QVERIFY(browser);
    S_m43 *modify = ModifyRow(browser, "1001", "C2");
    QVERIFY(modify);
    // Rows written outside the browser after its filter ran. After the modify, the grid is re-read
    // under the 1001 filter, so 1001 C3 appears and 1002 C2 does not.
    db.addScore("1001", "C3", 55, "2023-2");   // another desk
    db.addScore("1002", "C2", 66, "2023-2");

    MessageRecorder boxes;
    Type(modify->ui.Text3, "75");
    Click(modify->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"成绩信息修改成功！"}));
    QCOMPARE(GridRows(browser->ui.DataGrid1), QList<QStringList>({{"1001", "C1", "92", "2023-1"},
                                                                 {"1001", "C2", "75", "2023-1"},
                                                                 {"1001", "C3", "55", "2023-2"}}));
    // Current row stays at index 1 because it is found again by its 学号 and 课程编号 pair.
    QCOMPARE(browser->ui.DataGrid1->currentIndex().row(), 1);
    QCOMPARE(Harness::BoxTexts(modify), QStringList({"", "", "", ""}));
    // 修改 refills the emptied window from the current row, now holding the new score 75.
    Click(browser->ui.Command3);
    QCOMPARE(Harness::BoxTexts(modify), QStringList({"1001", "C2", "75", "2023-1"}));
}

void ScoreTest::noCurrentRowAsksForOne_data()
{
    QTest::addColumn<bool>("emptyTable");   // else a filter that matches nothing
    QTest::newRow("empty table") << true;
    QTest::newRow("filter matches nothing") << false;
}

void ScoreTest::noCurrentRowAsksForOne()
{
    QFETCH(bool, emptyTable);
    TestDatabase db;
    // Without AddSchool the table is empty; otherwise a filter on the absent 9999 empties the
    // grid. Either way there is no current row.
    if (!emptyTable)
        AddSchool(db);
    MessageRecorder boxes;
    S_m41 *w = OpenBrowser();
    QVERIFY(w);
    if (!emptyTable) {
        Type(w->ui.Text1, "9999");
        Click(w->ui.Command1);
    }
    QVERIFY(GridRows(w->ui.DataGrid1).isEmpty());
    Click(w->ui.Command3);   // 修改
    Click(w->ui.Command4);   // 删除
    // Both 修改 and 删除 ask for a row with the SelectRecord kind; no modify window opens and nothing
    // is deleted.
    QCOMPARE(boxes.texts(), QStringList({"请选择记录", "请选择记录"}));
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::SelectRecord);
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::SelectRecord);
    QVERIFY(!Forms::Find<S_m43>());
    QCOMPARE(db.count("score"), emptyTable ? 0 : kSchoolScores.size());
}

void ScoreTest::deleteScore_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("goneMeanwhile");
    QTest::addColumn<QString>("question");
    QTest::newRow("no") << 2 << false << false << "是否删除 '学号为1001,课程编号为C2' 的记录?";
    QTest::newRow("yes") << 2 << true << false << "是否删除 '学号为1001,课程编号为C2' 的记录?";
    // The question quotes keys as stored, apostrophes included.
    QTest::newRow("first row, before any click") << 0 << true << false << "是否删除 '学号为10'07,课程编号为C'4' 的记录?";
    QTest::newRow("deleted meanwhile") << 3 << true << true << "是否删除 '学号为1002,课程编号为C1' 的记录?";
}

void ScoreTest::deleteScore()
{
    QFETCH(int, row);
    QFETCH(bool, yes);
    QFETCH(bool, goneMeanwhile);
    QFETCH(QString, question);
    TestDatabase db;
    AddSchool(db);
    S_m41 *w = OpenBrowser();
    QVERIFY(w);
    // Row 0 needs no click because it is current when the browser opens.
    if (row > 0)
        Harness::SelectRow(w->ui.DataGrid1, row);
    QList<QStringList> expected = kSchoolScores;
    const QStringList target = expected[row];
    if (goneMeanwhile)
        db.exec("delete from score where 学号=? and 课程编号=?", {target[0], target[1]});
    // Added after the browser read the table; it reaches the grid only when the query re-reads,
    // which happens after a confirmed delete.
    db.addScore("1003", "C3", 77, "2024-1");   // shows once the query re-reads the table
    expected.append({"1003", "C3", "77", "2024-1"});

    MessageRecorder boxes;
    // answerYes sets the reply the recorder gives to the question box.
    boxes.answerYes = yes;
    Click(w->ui.Command4);
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Question);
    QCOMPARE(boxes.messages.first().title, QString("确认"));
    QCOMPARE(boxes.messages.first().text, question);
    if (!yes) {
        QCOMPARE(boxes.messages.size(), 1);
        QCOMPARE(Scores(db), expected);
        // Answering no leaves the grid as first read: four rows without 1003 C3.
        QCOMPARE(GridRows(w->ui.DataGrid1), kSchoolScores);   // not re-read
        return;
    }
    // Whether the delete removes the row or finds it already gone, the table ends without the
    // target: 4 + 1 - 1 = 4 rows.
    expected.removeAt(row);
    QCOMPARE(boxes.messages.size(), 2);
    QCOMPARE(boxes.messages.last().text, goneMeanwhile ? QString("该记录已被删除或修改，请重新查询后再操作。")
                                                       : QString("成绩信息删除成功！"));
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::Warning);
    QCOMPARE(Scores(db), expected);
    // With every box empty the query re-reads the table, so the grid equals the table, 1003 C3
    // included.
    QCOMPARE(GridRows(w->ui.DataGrid1), expected);   // the query ran with empty boxes: re-read
}

void ScoreTest::deleteWithFilterKeepsFilter()
{
    TestDatabase db;
    AddSchool(db);
    S_m41 *w = OpenFilteredBrowser(2, "C1");
    QVERIFY(w);
    // Added after the C1 filter ran; a filter with a box filled never re-reads, so it stays
    // hidden.
    db.addScore("1003", "C1", 77, "2024-1");   // not read by a filter
    Harness::SelectRow(w->ui.DataGrid1, 1);
    MessageRecorder boxes;
    Click(w->ui.Command4);
    QCOMPARE(boxes.texts(), QStringList({"是否删除 '学号为1002,课程编号为C1' 的记录?", "成绩信息删除成功！"}));
    // Four school rows plus 1003 C1 minus 1002 C1 give four rows.
    QCOMPARE(db.count("score"), kSchoolScores.size());
    QCOMPARE(db.scalar("select count(*) from score where 学号='1002'").toInt(), 0);
    // The filter applies again to the rows held, which were read before the
    // delete: the grid is not re-read.
    QCOMPARE(GridRows(w->ui.DataGrid1), QList<QStringList>({kSchoolScores[1], kSchoolScores[3]}));

    // Deleting the row that is gone only says so.
    Harness::SelectRow(w->ui.DataGrid1, 1);
    boxes.clear();
    // The held grid still lists 1002 C1, so the delete is confirmed again. It then reports the row
    // gone and the table count stays the same.
    Click(w->ui.Command4);
    QCOMPARE(boxes.texts(), QStringList({"是否删除 '学号为1002,课程编号为C1' 的记录?",
                                         "该记录已被删除或修改，请重新查询后再操作。"}));
    QCOMPARE(db.count("score"), kSchoolScores.size());
}

QTEST_MAIN(ScoreTest)
#include "tst_scores.moc"
