// Course records: the browser with its two menu modes, deleting and handing a
// row to the modify window, adding a course and saving a changed one.

#include "Harness.h"

#include "app/Forms.h"
#include "app/MDIForm1.h"
#include "app/grid_query/Adodc.h"
#include "app/grid_query/DataGrid.h"
#include "courses/C_m31.h"
#include "courses/C_m32.h"
#include "courses/C_m33.h"

#include <QApplication>
#include <QTest>

using Harness::Click;
using Harness::GridColumn;
using Harness::MessageRecorder;
using Harness::TestDatabase;
using Harness::Type;

namespace {

// Fills the add-course window and presses 添加.
void AddCourse(C_m32 *add, const QString &number, const QString &name, const QString &credits)
{
    // The three values are typed in number, name, credits order before 添加 is pressed; the add
    // tests call this twice on one window to check refusals of a second, identical course.
    Harness::TypeAll(add, {number, name, credits});
    Click(add->ui.Command1);
}

// Sorting by course number makes the comparison independent of table order. Credits come back as
// text, so the fixture's 5 and 2.5 read as "5" and "2.5".
QList<QStringList> Courses(const TestDatabase &db)
{
    return db.rows("select 课程编号, 课程名称, 学分 from course order by 课程编号");
}

// The fixture's courses, as Courses() reads them.
const QList<QStringList> kFixtureCourses{{"C1", "高等数学", "5"}, {"C2", "大学英语", "2.5"}, {"C3", "数据结构", "4"}};

// The warning expected when the row a window holds no longer matches the stored one: a delete of a
// course already gone, or a save of a course changed in the meantime.
const QString kRowChanged = "该记录已被删除或修改，请重新查询后再操作。";

} // namespace

// Qt Test runs each private slot as a test function, calling init before and cleanup after each
// one, and once per row for slots with a _data table. So every test starts from the three fixture
// courses and a freshly logged-in main window.
class CoursesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void browserLayout();
    void addAndModifyLayout();
    void menuModesAddUp_data();
    void menuModesAddUp();
    void firstListInTableOrderResetSorted();

    void deleteAsksAboutNumberAsStored_data();
    void deleteAsksAboutNumberAsStored();
    void deleteRunsQueryAgain_data();
    void deleteRunsQueryAgain();
    void noCurrentRow_data();
    void noCurrentRow();
    void deleteOfVanishedCourse();

    void modifyHandsCurrentRow();
    void modifySaves();
    void modifyRefusesBlankBoxes_data();
    void modifyRefusesBlankBoxes();
    void modifyOfCourseChangedMeanwhile_data();
    void modifyOfCourseChangedMeanwhile();
    void modifyAgainHandsSavedRow();
    void browserFollowsModify_data();
    void browserFollowsModify();
    void reopenedBrowserFollowsModify();

    void addRequiresFieldsInOrder_data();
    void addRequiresFieldsInOrder();
    void addStoresTrimmedValues();
    void addShowsInTheFilteredBrowser();
    void addRefusesDuplicate();
    void creditsMustBeNumber_data();
    void creditsMustBeNumber();
    void apostropheInCourseNumber();

private:
    // Opens the browser through the main window's menu (management mode by
    // default) and returns it.
    C_m31 *openBrowser(QAction *entry = nullptr);
    // Chooses a grid row and presses 修改; returns the modify window.
    C_m33 *modifyRow(C_m31 *browser, int row);
    // Presses 添加; returns the add window.
    C_m32 *openAdd(C_m31 *browser);

    // Owned here and rebuilt for every test; cleanup closes all windows before resetting it.
    std::unique_ptr<TestDatabase> db_;
    // Not owned; set by init and cleared in cleanup.
    MDIForm1 *main_ = nullptr;
};

namespace {

// Rows as a browser lists them in table order. A server's table order moves
// a rewritten row to the end, so there the comparison is of the rows alone.
QStringList InTableOrder(QStringList rows)
{
    // Both sides of the comparison go through this function, so on a server only the set of
    // numbers is compared. For example, {"C3","C1","C2","C4"} becomes {"C1","C2","C3","C4"};
    // elsewhere the order is compared exactly.
    if (Harness::OnServer())
        rows.sort();
    return rows;
}

} // namespace

void CoursesTest::init()
{
    db_ = std::make_unique<TestDatabase>();
    // Inserted out of order: the first list shows them as stored.
    db_->addCourse("C3", "数据结构", 4);
    db_->addCourse("C1", "高等数学", 5);
    db_->addCourse("C2", "大学英语", 2.5);
    // A failed login leaves main_ null, and QVERIFY then fails the test before it runs.
    main_ = Harness::LogIn();
    QVERIFY(main_);
}

void CoursesTest::cleanup()
{
    // Windows are closed while the database still exists; the database is reset only afterwards.
    Harness::CloseAllWindows();
    main_ = nullptr;
    db_.reset();
}

C_m31 *CoursesTest::openBrowser(QAction *entry)
{
    // Passing main_->ui.cxkcxx_m31 opens the browser in query mode instead, where 添加, 修改 and 删除
    // are hidden.
    return Harness::Open<C_m31>(entry ? entry : main_->ui.zhglkcxx_m32);
}

C_m33 *CoursesTest::modifyRow(C_m31 *browser, int row)
{
    // 修改 hands over the grid's current row, so the row is made current first.
    Harness::SelectRow(browser->ui.DataGrid1, row);
    Click(browser->ui.Command3);
    // Yields null when 修改 opened no window, which noCurrentRow relies on.
    return Forms::Find<C_m33>();
}

C_m32 *CoursesTest::openAdd(C_m31 *browser)
{
    Click(browser->ui.Command2);
    return Forms::Find<C_m32>();
}

void CoursesTest::browserLayout()
{
    // Opened through the query entry, so the caption checked is the query-mode one.
    C_m31 *browser = openBrowser(main_->ui.cxkcxx_m31);
    QVERIFY(browser);
    QCOMPARE(browser->size(), QSize(468, 386));
    QCOMPARE(browser->windowTitle(), QString("查询课程信息"));
    QCOMPARE(browser->ui.Label1->text(), QString("课程编码："));
    QCOMPARE(browser->ui.Label2->text(), QString("课程名称："));
    QCOMPARE(browser->ui.Label3->text(), QString("学分："));
    QCOMPARE(browser->ui.DataGrid1->geometry(), QRect(8, 96, 449, 249));
    QVERIFY(!browser->ui.DataGrid1->AllowRowSizing());
    QCOMPARE(browser->focusWidget(), browser->ui.DataGrid1);
    QCOMPARE(Harness::GridHeadings(browser->ui.DataGrid1).first(), QString("课程编号"));

    Click(browser->ui.Command5);   // closed, it opens afresh with every button
    // Flushing deferred deletes destroys the closed browser, so the next openBrowser creates a new
    // window instead of finding the old one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    browser = openBrowser();
    // Tab order begins at the grid, which has focus when the window opens, and then runs through
    // the buttons and the boxes in the order listed.
    QCOMPARE(Harness::TabOrder(browser->ui.DataGrid1),
             QList<QWidget *>({browser->ui.DataGrid1, browser->ui.Command2, browser->ui.Command1, browser->ui.Text3,
                               browser->ui.Text2, browser->ui.Text1, browser->ui.Command3, browser->ui.Command4,
                               browser->ui.Command5}));
    // Captions are read in Command1..Command5 order, which differs from the tab order above.
    const QStringList captions{browser->ui.Command1->text(), browser->ui.Command2->text(), browser->ui.Command3->text(),
                               browser->ui.Command4->text(), browser->ui.Command5->text()};
    QCOMPARE(captions, QStringList({"查询", "添加", "修改", "删除", "退出"}));
}

void CoursesTest::addAndModifyLayout()
{
    C_m31 *browser = openBrowser();
    C_m32 *add = openAdd(browser);
    QVERIFY(add && add->isVisible());
    QCOMPARE(add->windowTitle(), QString("添加课程"));
    QCOMPARE(add->size(), QSize(283, 219));
    // Focus starts on the credits box, Text3, and tabbing runs backwards through the boxes to the
    // number box, Text1.
    QCOMPARE(add->focusWidget(), add->ui.Text3);
    QCOMPARE(Harness::TabOrder(add->ui.Text3),
             QList<QWidget *>({add->ui.Text3, add->ui.Text2, add->ui.Text1, add->ui.Command1, add->ui.Command2}));
    QCOMPARE(add->ui.Label1->text() + add->ui.Label4->text() + add->ui.Label2->text(), QString("课程编号：课程名称：学分："));

    // The modify window is opened while the add window is still open, so both windows exist at
    // once.
    C_m33 *modify = modifyRow(browser, 0);
    QVERIFY(modify && modify->isVisible());
    QCOMPARE(modify->windowTitle(), QString("修改课程信息"));
    QCOMPARE(modify->size(), QSize(304, 202));
    QCOMPARE(modify->focusWidget(), modify->ui.Command2);
    QCOMPARE(Harness::TabOrder(modify->ui.Command2),   // the disabled course number box is skipped
             QList<QWidget *>({modify->ui.Command2, modify->ui.Command1, modify->ui.Text2, modify->ui.Text3}));
    QCOMPARE(modify->ui.Command1->text() + modify->ui.Command2->text(), QString("修改退出"));

    Click(modify->ui.Command2);
    Click(add->ui.Command2);
    // Deferred deletes are flushed so that Find sees both windows really destroyed.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Forms::Find<C_m32>());
    QVERIFY(!Forms::Find<C_m33>());
    QVERIFY(browser->isVisible());   // 退出 closes only its own window
}

void CoursesTest::menuModesAddUp_data()
{
    QTest::addColumn<QStringList>("steps");   // query, manage, close
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("buttonsShown");
    // The browser's caption and button visibility combine across menu choices. Choosing 管理 at any
    // point while the browser is open switches the caption to management. The buttons show only if
    // no 查询 choice was made since the browser opened. Closing the browser resets both.
    QTest::newRow("query") << QStringList{"query"} << "查询课程信息" << false;
    QTest::newRow("manage") << QStringList{"manage"} << "综合管理课程信息" << true;
    QTest::newRow("query, then manage") << QStringList{"query", "manage"} << "综合管理课程信息" << false;
    QTest::newRow("manage, then query") << QStringList{"manage", "query"} << "综合管理课程信息" << false;
    QTest::newRow("query, close, manage") << QStringList{"query", "close", "manage"} << "综合管理课程信息" << true;
    QTest::newRow("manage, close, query") << QStringList{"manage", "close", "query"} << "查询课程信息" << false;
}

void CoursesTest::menuModesAddUp()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, caption);
    QFETCH(bool, buttonsShown);
    for (const QString &step : steps) {
        // A close step comes only after an open step in the table, so Find returns the open
        // browser here.
        if (step == "close")
            Click(Forms::Find<C_m31>()->ui.Command5);
        else
            Harness::Choose(step == "query" ? main_->ui.cxkcxx_m31 : main_->ui.zhglkcxx_m32);
        // Flushing after each step destroys a closed browser before the next menu choice, so that
        // choice builds a new one.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    C_m31 *browser = Forms::Find<C_m31>();
    QVERIFY(browser && browser->isVisible());
    QCOMPARE(browser->windowTitle(), caption);
    // Only 添加, 修改 and 删除 follow the mode; the later checks show that 查询 and 退出 are visible in
    // every case.
    for (QPushButton *button : {browser->ui.Command2, browser->ui.Command3, browser->ui.Command4})
        QCOMPARE(button->isVisible(), buttonsShown);
    QVERIFY(browser->ui.Command1->isVisible());
    QVERIFY(browser->ui.Command5->isVisible());
}

void CoursesTest::firstListInTableOrderResetSorted()
{
    C_m31 *browser = openBrowser();
    // The first read shows rows as init inserted them (C3, C1, C2), with credits as text (4, 5,
    // 2.5).
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), QStringList({"C3", "C1", "C2"}));
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 2), QStringList({"4", "5", "2.5"}));

    db_->addCourse("C0", "线性代数", 3);   // added elsewhere: seen only after a re-read
    // A filled box filters only the rows held since the first read. C0 is absent here even though
    // 线性代数 contains 数.
    Type(browser->ui.Text2, "数");
    Click(browser->ui.Command1);
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), QStringList({"C3", "C1"}));
    // Boxes holding only blanks count as empty, so 查询 re-reads the table, now including C0, sorted
    // by number.
    Type(browser->ui.Text2, "  ");
    Click(browser->ui.Command1);
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), QStringList({"C0", "C1", "C2", "C3"}));
}

void CoursesTest::deleteAsksAboutNumberAsStored_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void CoursesTest::deleteAsksAboutNumberAsStored()
{
    QFETCH(bool, yes);
    db_->addCourse(" C 1 ", "有空格的课程", 1);   // 4th in table order
    db_->addStudent("S1", "张三");
    db_->addScore("S1", " C 1 ", 90, "2023-1");
    C_m31 *browser = openBrowser();
    MessageRecorder boxes;
    // Decides the answer given to the confirmation question.
    boxes.answerYes = yes;
    // Row 3 is the spaced course, the fourth row in table order.
    Harness::SelectRow(browser->ui.DataGrid1, 3);
    Click(browser->ui.Command4);

    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Question);
    QCOMPARE(boxes.messages.first().title, QString("确认"));
    // The number is shown as stored, its blanks included: 为 followed by " C 1 " and then 的.
    QCOMPARE(boxes.messages.first().text, QString("是否删除课程编号为 C 1 的记录?"));
    if (!yes) {
        // Answering No raises no further box, deletes nothing and leaves the grid as it was, with
        // the spaced row still last.
        QCOMPARE(boxes.messages.size(), 1);
        QCOMPARE(db_->count("course"), 4);
        QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), QStringList({"C3", "C1", "C2", " C 1 "}));
        return;
    }
    // mid(1) skips the question. The success notice that follows is raised with the Warning kind,
    // as the next check shows.
    QCOMPARE(boxes.texts().mid(1), QStringList({"课程信息删除成功！"}));
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::Warning);
    // The delete matched the stored, spaced number exactly, leaving just the three fixture
    // courses.
    QCOMPARE(Courses(*db_), kFixtureCourses);
    QCOMPARE(db_->count("score"), 1);   // its scores stay
}

void CoursesTest::deleteRunsQueryAgain_data()
{
    QTest::addColumn<QString>("nameBox");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("listed");
    // Empty boxes re-read the table, sorted, with the course added elsewhere.
    QTest::newRow("boxes empty") << "" << "C3" << QStringList{"C0", "C1", "C2"};
    // A filled box only filters the rows already held again: neither the
    // course added elsewhere nor the deletion shows before a re-read.
    QTest::newRow("box filled") << "学" << "C1" << QStringList{"C1", "C2"};
}

void CoursesTest::deleteRunsQueryAgain()
{
    QFETCH(QString, nameBox);
    QFETCH(QString, deleted);
    QFETCH(QStringList, listed);
    C_m31 *browser = openBrowser();
    // C0 is added after the browser's first read, so only a re-read can list it.
    db_->addCourse("C0", "大学物理", 3);
    if (!nameBox.isEmpty()) {
        Type(browser->ui.Text2, nameBox);
        Click(browser->ui.Command1);
    }
    MessageRecorder boxes;
    // With boxes empty, the first row is C3 in table order. With 学 queried, the held rows 高等数学
    // (C1) and 大学英语 (C2) remain, so the first row is C1.
    Click(browser->ui.Command4);   // on the first row shown
    // Here the number sits directly between 为 and 的, with no blanks of its own.
    QCOMPARE(boxes.texts(), QStringList({"是否删除课程编号为" + deleted + "的记录?", "课程信息删除成功！"}));
    QCOMPARE(db_->scalar("select count(*) from course where 课程编号=?", {deleted}).toInt(), 0);
    // Three fixture courses plus C0, minus the one deleted, leave 3.
    QCOMPARE(db_->count("course"), 3);
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), listed);
}

void CoursesTest::noCurrentRow_data()
{
    QTest::addColumn<bool>("emptyTable");
    QTest::addColumn<bool>("modify");
    QTest::newRow("empty table, 删除") << true << false;
    QTest::newRow("empty table, 修改") << true << true;
    QTest::newRow("nothing matches, 删除") << false << false;
    QTest::newRow("nothing matches, 修改") << false << true;
}

void CoursesTest::noCurrentRow()
{
    QFETCH(bool, emptyTable);
    QFETCH(bool, modify);
    if (emptyTable)
        db_->exec("delete from course");
    C_m31 *browser = openBrowser();
    if (!emptyTable) {
        // Text1 is the course-number box; no number contains 没有, so the filtered list is empty.
        Type(browser->ui.Text1, "没有");
        Click(browser->ui.Command1);
    }
    // An empty grid leaves no current row for 修改 or 删除 to act on.
    QCOMPARE(browser->ui.DataGrid1->model()->rowCount(), 0);
    MessageRecorder boxes;
    Click(modify ? browser->ui.Command3 : browser->ui.Command4);
    // Exactly one box of the SelectRecord kind appears; 修改 opens no modify window and 删除 deletes
    // nothing.
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::SelectRecord);
    QCOMPARE(boxes.messages.first().title, QString("Varnok"));
    QCOMPARE(boxes.messages.first().text, QString("请选择记录"));
    QVERIFY(!Forms::Find<C_m33>());
    QCOMPARE(db_->count("course"), emptyTable ? 0 : 3);
}

void CoursesTest::deleteOfVanishedCourse()
{
    C_m31 *browser = openBrowser();
    db_->exec("delete from course where 课程编号='C3'");   // gone since the grid read it
    MessageRecorder boxes;
    Click(browser->ui.Command4);   // C3 is the first, current row
    // The question is still built from the grid's copy of C3. The delete then finds no matching
    // row and reports kRowChanged instead of success.
    QCOMPARE(boxes.texts(), QStringList({"是否删除课程编号为C3的记录?", kRowChanged}));
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::Warning);
    QCOMPARE(db_->count("course"), 2);
    // The browser re-reads its rows after the failed delete, and C3 is gone from the list.
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), QStringList({"C1", "C2"}));
}

void CoursesTest::modifyHandsCurrentRow()
{
    C_m31 *browser = openBrowser();
    MessageRecorder boxes;
    // Row 2 in table order (C3, C1, C2) is C2.
    C_m33 *modify = modifyRow(browser, 2);
    QVERIFY(modify && modify->isVisible());
    // The number box is disabled, so the course number cannot be edited in this window.
    QVERIFY(!modify->ui.Text1->isEnabled());
    QCOMPARE(modify->ui.Text1->text(), QString("C2"));
    QCOMPARE(modify->ui.Text2->text(), QString("大学英语"));
    QCOMPARE(modify->ui.Text3->text(), QString("2.5"));

    // A second 修改 overwrites what was typed, in the same window.
    Type(modify->ui.Text2, "改了一半");
    modifyRow(browser, 0);
    QCOMPARE(Forms::Find<C_m33>(), modify);
    QCOMPARE(modify->ui.Text1->text(), QString("C3"));
    QCOMPARE(modify->ui.Text2->text(), QString("数据结构"));
    QCOMPARE(modify->ui.Text3->text(), QString("4"));
    QVERIFY(!modify->ui.Text1->isEnabled());
    // Handing rows to the window raises no message box.
    QVERIFY(boxes.messages.isEmpty());
}

void CoursesTest::modifySaves()
{
    C_m31 *browser = openBrowser();
    C_m33 *modify = modifyRow(browser, 1);   // C1
    MessageRecorder boxes;
    // Outer blanks are trimmed from both boxes; the blank inside the name is kept.
    Type(modify->ui.Text2, "  高等 数学（上） ");
    Type(modify->ui.Text3, " 4.5 ");
    Click(modify->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"课程信息修改成功！"}));
    QCOMPARE(Courses(*db_), QList<QStringList>({{"C1", "高等 数学（上）", "4.5"}, {"C2", "大学英语", "2.5"}, {"C3", "数据结构", "4"}}));
    // The credits are stored as a number, a real for 4.5, not as the typed text.
    QCOMPARE(db_->scalar("select typeof(学分) from course where 课程编号='C1'").toString(), QString("real"));
    // A successful save empties all three boxes, the number box included. That is why the second
    // press below is refused for a missing course number.
    QCOMPARE(modify->ui.Text1->text() + modify->ui.Text2->text() + modify->ui.Text3->text(), QString());
    QVERIFY(!modify->ui.Text1->isEnabled());

    // Pressed again, the emptied window writes nothing.
    boxes.clear();
    Click(modify->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"课程编号不能为空！"}));
    QCOMPARE(db_->scalar("select 课程名称 from course where 课程编号='C1'").toString(), QString("高等 数学（上）"));

    // The browser re-read its rows at once, in its own order, and C1 is
    // still its current row; 查询 with empty boxes sorts them.
    const int c1 = int(GridColumn(browser->ui.DataGrid1, 0).indexOf("C1"));
    // The row is located by number because the browser keeps its own order after a save.
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 1).at(c1), QString("高等 数学（上）"));
    QCOMPARE(browser->ui.DataGrid1->currentIndex().row(), c1);
    Click(browser->ui.Command1);
    // 查询 with empty boxes sorts by number, which puts C1's row first.
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 1).first(), QString("高等 数学（上）"));
}

void CoursesTest::modifyRefusesBlankBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("credits");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focusBox");   // 2 or 3
    // The credits box is blank too, but the name is checked first, so only the name message
    // appears.
    QTest::newRow("name blank") << "   " << "" << "课程名称不能为空！" << 2;
    QTest::newRow("credits blank") << "新名称" << "  " << "学分不能为空！" << 3;
}

void CoursesTest::modifyRefusesBlankBoxes()
{
    QFETCH(QString, name);
    QFETCH(QString, credits);
    QFETCH(QString, message);
    QFETCH(int, focusBox);
    C_m33 *modify = modifyRow(openBrowser(), 0);
    MessageRecorder boxes;
    // Both boxes are typed over the values handed from C3, the first row.
    Type(modify->ui.Text3, credits);
    Type(modify->ui.Text2, name);
    Click(modify->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({message}));
    QCOMPARE(modify->focusWidget(), focusBox == 2 ? modify->ui.Text2 : modify->ui.Text3);
    // A refused save keeps what was typed, and focus moves to the box that failed.
    QCOMPARE(modify->ui.Text2->text(), name);
    QCOMPARE(modify->ui.Text1->text(), QString("C3"));
    // C3 sorts last, and its stored values are unchanged.
    QCOMPARE(Courses(*db_).last(), QStringList({"C3", "数据结构", "4"}));
}

void CoursesTest::modifyOfCourseChangedMeanwhile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("beforeRead");   // the browser reads the changed row
    QTest::addColumn<QList<QStringList>>("after");
    // In these three rows the stored C3 differs from what the window was handed by one field at
    // most, or is gone entirely. The save is refused in each case, so any difference stops the
    // write, not only a deleted row.
    QTest::newRow("deleted") << "delete from course where 课程编号='C3'" << false
                             << QList<QStringList>{{"C1", "高等数学", "5"}, {"C2", "大学英语", "2.5"}};
    QTest::newRow("renamed") << "update course set 课程名称='算法' where 课程编号='C3'" << false
                             << QList<QStringList>{{"C1", "高等数学", "5"}, {"C2", "大学英语", "2.5"}, {"C3", "算法", "4"}};
    QTest::newRow("credits changed") << "update course set 学分=3 where 课程编号='C3'" << false
                                     << QList<QStringList>{{"C1", "高等数学", "5"}, {"C2", "大学英语", "2.5"}, {"C3", "数据结构", "3"}};
    // The number shown has a blank in front; the trimmed look-up finds
    // another course, which must not be written.
    QTest::newRow("number with blank") << "update course set 课程编号=' C1' where 课程编号='C3'" << true
                                       << QList<QStringList>{{" C1", "数据结构", "4"}, {"C1", "高等数学", "5"}, {"C2", "大学英语", "2.5"}};
}

void CoursesTest::modifyOfCourseChangedMeanwhile()
{
    QFETCH(QString, change);
    QFETCH(bool, beforeRead);
    QFETCH(QList<QStringList>, after);
    if (beforeRead)
        db_->exec(change);
    // The browser lists the table in its own order, which a server changes
    // when it rewrites a row: find the changed course's row by its number.
    C_m31 *browser = openBrowser();
    // The row is looked up by number because its position depends on the table order.
    const int row = int(Harness::GridColumn(browser->ui.DataGrid1, 0).indexOf(beforeRead ? " C1" : "C3"));
    QVERIFY(row >= 0);
    C_m33 *modify = modifyRow(browser, row);
    // Applied after the row was handed, so the window holds values the table no longer has.
    if (!beforeRead)
        db_->exec(change);
    MessageRecorder boxes;
    Type(modify->ui.Text2, "新名称");
    Click(modify->ui.Command1);
    // Only the warning appears; no success notice follows.
    QCOMPARE(boxes.texts(), QStringList({kRowChanged}));
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    // In the blank-number case, " C1" sorts before "C1", and the other course's name is left as
    // 高等数学.
    QCOMPARE(Courses(*db_), after);
    QCOMPARE(modify->ui.Text2->text(), QString("新名称"));   // kept for the user
}

void CoursesTest::modifyAgainHandsSavedRow()
{
    // The browser follows a save, so the next 修改 hands the row as saved and
    // its save goes through.
    C_m31 *browser = openBrowser();
    // Row 0 in table order is C3.
    C_m33 *modify = modifyRow(browser, 0);
    MessageRecorder boxes;
    Type(modify->ui.Text2, "算法");
    Click(modify->ui.Command1);
    // The saved row may have moved in the browser's order, so it is found by number again.
    modifyRow(browser, int(GridColumn(browser->ui.DataGrid1, 0).indexOf("C3")));
    // The window receives 算法, the saved name, showing that the browser re-read the row after the
    // first save.
    QCOMPARE(Harness::BoxTexts(modify), QStringList({"C3", "算法", "4"}));
    Type(modify->ui.Text3, "6");
    Click(modify->ui.Command1);
    // Both saves succeed, so the second was checked against the row as saved, not as first read.
    QCOMPARE(boxes.texts(), QStringList({"课程信息修改成功！", "课程信息修改成功！"}));
    QCOMPARE(Courses(*db_).last(), QStringList({"C3", "算法", "6"}));
}

void CoursesTest::browserFollowsModify_data()
{
    QTest::addColumn<QString>("filterName");   // typed into the browser's 课程名称 box and queried
    QTest::addColumn<QString>("chosen");       // the browser's current row when the modify window saves
    QTest::addColumn<QString>("newName");      // saved for C1
    QTest::addColumn<QStringList>("numbers");  // what the browser lists then
    QTest::addColumn<QString>("current");
    // In table order (C3, C1, C2), with a course another desk added meanwhile.
    QTest::newRow("no filter") << "" << "C1" << "高等数学二" << QStringList{"C3", "C1", "C2", "C4"} << "C1";
    QTest::newRow("other row chosen") << "" << "C2" << "高等数学二" << QStringList{"C3", "C1", "C2", "C4"} << "C2";
    // With 数 in force, the held rows are C3 and C1. After the save the browser re-reads under that
    // filter, so C4 (数论), added meanwhile, is now listed too.
    QTest::newRow("filter kept") << "数" << "C1" << "高等数学二" << QStringList{"C3", "C1", "C4"} << "C1";
    // Renamed to 英语, C1 no longer matches 数 and drops out. Current moves to C3, the first row
    // left.
    QTest::newRow("row leaves filter") << "数" << "C1" << "英语" << QStringList{"C3", "C4"} << "C3";
}

void CoursesTest::browserFollowsModify()
{
    QFETCH(QString, filterName);
    QFETCH(QString, chosen);
    QFETCH(QString, newName);
    QFETCH(QStringList, numbers);
    QFETCH(QString, current);
    C_m31 *browser = openBrowser();
    DataGrid *grid = browser->ui.DataGrid1;
    if (!filterName.isEmpty()) {
        Type(browser->ui.Text2, filterName);
        Click(browser->ui.Command1);
        Type(browser->ui.Text2, "");   // the boxes may change; the filter in force is what stays
    }
    // The modify window receives C1, and then the user moves the grid to the chosen row before
    // saving.
    C_m33 *modify = modifyRow(browser, int(GridColumn(grid, 0).indexOf("C1")));
    Harness::SelectRow(grid, int(GridColumn(grid, 0).indexOf(chosen)));
    // Added after the modify window opened; it shows up only through the re-read that follows the
    // save.
    db_->addCourse("C4", "数论", 2);

    MessageRecorder boxes;
    Type(modify->ui.Text2, newName);
    Click(modify->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"课程信息修改成功！"}));
    QCOMPARE(InTableOrder(GridColumn(grid, 0)), InTableOrder(numbers));
    const int row = grid->currentIndex().row();
    QCOMPARE(GridColumn(grid, 0).value(row), current);
    // The current row is also selected, and the data control's recordset sits on the same course.
    QVERIFY(grid->selectionModel()->isRowSelected(row, {}));
    QCOMPARE(browser->Adodc1().Recordset()->Fields(0).Text(), current);
}

void CoursesTest::reopenedBrowserFollowsModify()
{
    // The browser that handed the row was closed and opened again meanwhile:
    // the open one follows.
    C_m31 *browser = openBrowser();
    // Row 1 in table order is C1.
    C_m33 *modify = modifyRow(browser, 1);
    Click(browser->ui.Command5);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A new browser is opened; the modify window still holds the row handed by the closed one.
    browser = openBrowser();
    MessageRecorder boxes;
    Type(modify->ui.Text2, "高等数学二");
    Click(modify->ui.Command1);
    // Names are compared in the new browser's table order (C3, C1, C2), with C1's new name in its
    // place.
    QCOMPARE(InTableOrder(GridColumn(browser->ui.DataGrid1, 1)), InTableOrder({"数据结构", "高等数学二", "大学英语"}));
}

void CoursesTest::addRequiresFieldsInOrder_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("credits");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focusBox");
    // Boxes are checked in order: number, then name, then credits. Only the first failing box gets
    // a message and focus, so "name blank" reports the name although credits are empty too.
    QTest::newRow("all empty") << "" << "" << "" << "课程编号不能为空！" << 1;
    QTest::newRow("number blank") << "   " << "课" << "3" << "课程编号不能为空！" << 1;
    QTest::newRow("name blank") << "C9" << "  " << "" << "课程名称不能为空！" << 2;
    QTest::newRow("credits blank") << "C9" << "课" << " " << "学分不能为空！" << 3;
}

void CoursesTest::addRequiresFieldsInOrder()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, credits);
    QFETCH(QString, message);
    QFETCH(int, focusBox);
    C_m31 *browser = openBrowser();
    C_m32 *add = openAdd(browser);
    MessageRecorder boxes;
    AddCourse(add, number, name, credits);
    QCOMPARE(boxes.texts(), QStringList({message}));
    // Each refusal carries the title 警告.
    QCOMPARE(boxes.messages.first().title, QString("警告"));
    QLineEdit *const textBoxes[] = {add->ui.Text1, add->ui.Text2, add->ui.Text3};
    // focusBox 1, 2 and 3 map to Text1, Text2 and Text3.
    QCOMPARE(add->focusWidget(), textBoxes[focusBox - 1]);
    // A refusal leaves the number box as typed.
    QCOMPARE(add->ui.Text1->text(), number);
    QCOMPARE(db_->count("course"), 3);
}

void CoursesTest::addStoresTrimmedValues()
{
    C_m31 *browser = openBrowser();
    C_m32 *add = openAdd(browser);
    MessageRecorder boxes;
    // Trimmed, the values become "C9", "数据 库" and 3. The name's inner blank is kept.
    AddCourse(add, "  C9 ", " 数据 库 ", " 3 ");
    QCOMPARE(boxes.texts(), QStringList({"课程添加成功！"}));
    QCOMPARE(db_->rows("select 课程编号, 课程名称, 学分, typeof(学分) from course where 课程名称 like '%库%'"),
             QList<QStringList>({{"C9", "数据 库", "3", "integer"}}));
    // A successful add empties all three boxes.
    QCOMPARE(add->ui.Text1->text() + add->ui.Text2->text() + add->ui.Text3->text(), QString());
    QCOMPARE(add->focusWidget(), add->ui.Command1);   // not moved from the pressed button

    // The browser lists it at once; 查询 with empty boxes sorts the list.
    QStringList listed = GridColumn(browser->ui.DataGrid1, 0);
    // The list is sorted here because the browser's immediate re-read keeps its own order.
    listed.sort();
    QCOMPARE(listed, QStringList({"C1", "C2", "C3", "C9"}));
    Click(browser->ui.Command1);
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), QStringList({"C1", "C2", "C3", "C9"}));
}

void CoursesTest::addShowsInTheFilteredBrowser()
{
    C_m31 *browser = openBrowser();
    // On the rows held, 数 matches C3 (数据结构) and C1 (高等数学).
    Type(browser->ui.Text2, "数");
    Click(browser->ui.Command1);
    const int c1 = int(GridColumn(browser->ui.DataGrid1, 0).indexOf("C1"));
    QVERIFY(c1 >= 0);
    Harness::SelectRow(browser->ui.DataGrid1, c1);

    C_m32 *add = openAdd(browser);
    MessageRecorder boxes;
    AddCourse(add, "C9", "数据库", "3");
    // 数据库 matches the filter in force; 大学物理 does not.
    AddCourse(add, "C8", "大学物理", "3");
    QCOMPARE(boxes.texts(), QStringList({"课程添加成功！", "课程添加成功！"}));
    // Re-read under the same filter: the new course that matches it is
    // listed, the other is not, and the row the user chose is still current.
    QStringList listed = GridColumn(browser->ui.DataGrid1, 0);
    listed.sort();
    // C1 and C3 remain, C9 joins them and C8 stays out.
    QCOMPARE(listed, QStringList({"C1", "C3", "C9"}));
    // The filter box keeps its text across the adds.
    QCOMPARE(browser->ui.Text2->text(), QString("数"));
    const int current = browser->ui.DataGrid1->currentIndex().row();
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0).value(current), QString("C1"));
}

void CoursesTest::addRefusesDuplicate()
{
    C_m32 *add = openAdd(openBrowser());
    MessageRecorder boxes;
    for (int press = 0; press < 2; ++press) {
        // The second, identical add must be refused.
        AddCourse(add, "C8", "操作系统", "3");
    }
    // The refusal text begins with a blank, matched exactly here.
    QCOMPARE(boxes.texts(), QStringList({"课程添加成功！", " 该课程编号的课程已经存在！"}));
    // On a refusal, focus returns to the number box, and the name stays as typed.
    QCOMPARE(add->focusWidget(), add->ui.Text1);
    QCOMPARE(add->ui.Text2->text(), QString("操作系统"));
    // Three fixture courses plus the one C8.
    QCOMPARE(db_->count("course"), 4);
}

void CoursesTest::creditsMustBeNumber_data()
{
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QString>("credits");
    QTest::newRow("add 三") << false << "三";
    QTest::newRow("add 3a") << false << "3a";
    // The same non-numeric credits are tried in both windows; each must refuse them with one
    // warning.
    QTest::newRow("modify 三") << true << "三";
    QTest::newRow("modify 3a") << true << "3a";
}

void CoursesTest::creditsMustBeNumber()
{
    QFETCH(bool, modify);
    QFETCH(QString, credits);
    C_m31 *browser = openBrowser();
    QWidget *window = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *creditBox = nullptr;
    QPushButton *save = nullptr;
    if (modify) {
        // Row 0 hands C3, so the number is already filled in.
        C_m33 *modifyWindow = modifyRow(browser, 0);
        window = modifyWindow;
        name = modifyWindow->ui.Text2;
        creditBox = modifyWindow->ui.Text3;
        save = modifyWindow->ui.Command1;
    } else {
        C_m32 *add = openAdd(browser);
        // A number is typed so the add passes its earlier checks and reaches the credits check.
        Type(add->ui.Text1, "C7");
        window = add;
        name = add->ui.Text2;
        creditBox = add->ui.Text3;
        save = add->ui.Command1;
    }
    MessageRecorder boxes;
    Type(name, "编译原理");
    Type(creditBox, credits);
    Click(save);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    // Only the mention of 学分 is fixed; the full text is printed if the check fails.
    QVERIFY2(boxes.lastText().contains("学分"), qPrintable(boxes.lastText()));
    // Nothing is written in either window.
    QCOMPARE(Courses(*db_), kFixtureCourses);
    QCOMPARE(name->text(), QString("编译原理"));
    QCOMPARE(creditBox->text(), credits);
    // The window stays open with the refused values, so the user can correct them.
    QVERIFY(window->isVisible());
}

void CoursesTest::apostropheInCourseNumber()
{
    C_m31 *browser = openBrowser();
    C_m32 *add = openAdd(browser);
    MessageRecorder boxes;
    AddCourse(add, "O'1", "Bob's course", "2");
    // The duplicate check also matches a number that contains an apostrophe.
    AddCourse(add, "O'1", "again", "2");
    QCOMPARE(boxes.texts(), QStringList({"课程添加成功！", " 该课程编号的课程已经存在！"}));

    Click(browser->ui.Command1);   // re-read with the new course
    // Typed into the number box, the apostrophe matches only O'1 among the re-read rows.
    Type(browser->ui.Text1, "'");
    Click(browser->ui.Command1);
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), QStringList({"O'1"}));
    C_m33 *modify = modifyRow(browser, 0);
    Type(modify->ui.Text2, "Ann's course");
    Click(modify->ui.Command1);
    // The name is read back through a bound value, so the check does not depend on quoting.
    QCOMPARE(db_->scalar("select 课程名称 from course where 课程编号=?", {"O'1"}).toString(), QString("Ann's course"));

    boxes.clear();
    Type(browser->ui.Text1, "");   // the filtered row stays current; the delete then re-reads
    Click(browser->ui.Command4);
    QCOMPARE(boxes.texts(), QStringList({"是否删除课程编号为O'1的记录?", "课程信息删除成功！"}));
    QCOMPARE(db_->count("course"), 3);
    // After the delete, the re-read with empty boxes lists the three fixture courses, sorted by
    // number.
    QCOMPARE(GridColumn(browser->ui.DataGrid1, 0), QStringList({"C1", "C2", "C3"}));
}

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(CoursesTest)
#include "tst_courses.moc"
