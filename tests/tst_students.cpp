// The four student windows, driven through the main window's menu: the
// query grid and its filter, adding, modifying and deleting students.

#include "Harness.h"

#include "app/Forms.h"
#include "app/MDIForm1.h"
#include "app/grid_query/Adodc.h"
#include "app/grid_query/GridQuery.h"
#include "school/DatabaseFile.h"
#include "school/Module1.h"
#include "students/S_m21.h"
#include "students/S_m22.h"
#include "students/S_m23.h"
#include "students/S_m24.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using Harness::BoxTexts;
using Harness::Click;
using Harness::MessageRecorder;
using Harness::Open;
using Harness::TestDatabase;
using Harness::Type;
using Harness::TypeAll;

using Rows = QList<QStringList>;

namespace {

// The RecordSource the query window is expected to hold after a 查询 with every box empty. Unlike
// the statement set when the window opens (see the expectations at 315 and 387), it has no
// trailing semicolon, so a comparison against it tells the re-read apart from the opening read.
const QString kAllStudents = "select * from stud order by 学号";
// The success text expected after 保存; kDeleted is the one after 删除. Both are compared whole
// against the recorded boxes.
const QString kSaved = "学生基本信息修改成功！";
const QString kDeleted = "学生基本信息删除成功！";
// It opens with a space. In the expectations it is followed at once by the look-up statement, for
// example " 该学号的学生不存在！select * from stud where 学号 = '999'".
const QString kMissing = " 该学号的学生不存在！";

// Finds the window by objectName among the top-level widgets, skipping hidden ones. It returns
// nullptr when none is shown, so a caller's QVERIFY(w) fails when the menu entry opened nothing.
QWidget *TopLevel(const QString &name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name && window->isVisible())
            return window;
    }
    return nullptr;
}

// The 学号 of every row the grid shows, top to bottom.
QStringList Shown(S_m21 *window)
{
    // Column 0 holds 学号, as the headings checked in queryListsEveryStudentAtOpen begin with 学号.
    return Harness::GridColumn(window->ui.DataGrid1, 0);
}

// The number is bound as a parameter, so a number such as o'neil reaches the database unchanged,
// whatever quoting the windows use.
Rows Student(const TestDatabase &db, const QString &number)
{
    return db.rows("select * from stud where 学号 = ?", {number});
}

// The rows of a test run once on the modify window and once on the delete
// window, whose 查询 is the same.
void OnBothLookUpWindows(const char *modifyRow, const char *deleteRow)
{
    // In the one column, false runs the row on S_m23 and true on S_m24, as onLookUpWindow reads
    // it. The caller only picks the two row names.
    QTest::addColumn<bool>("deleting");
    QTest::newRow(modifyRow) << false;
    QTest::newRow(deleteRow) << true;
}

// Types a new student's number and name and presses 添加, which fails: one
// warning that says `said`, every box as typed.
void CheckAddFails(S_m22 *window, const MessageRecorder &boxes, const QString &said)
{
    // Only the number and name boxes are filled, so the four other boxes stay empty. The
    // comparison at 82 expects exactly that after the failure.
    TypeAll(window, {"1", "甲"});
    Click(window->ui.Command1);
    QCOMPARE(boxes.messages.size(), 1);
    // Exactly one box, of the warning kind; `said` only has to occur somewhere in its text,
    // because the database's own error text may surround it.
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    QVERIFY2(boxes.lastText().contains(said), qPrintable(boxes.lastText()));
    QCOMPARE(BoxTexts(window), QStringList({"1", "甲", "", "", "", ""}));
}

} // namespace

// Each test makes its own TestDatabase and logs in afresh. init and cleanup reset the shared SQL
// text and the open windows, so that no state leaks from one test into the next.
class StudentsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowLayouts_data();
    void windowLayouts();
    void reopening_data();
    void reopening();
    void requiredBoxes_data();
    void requiredBoxes();

    // 查询学生基本信息
    void queryListsEveryStudentAtOpen();
    void queryFilters_data();
    void queryFilters();
    void secondQueryReplacesFirst();
    void emptyQueryRereads_data();
    void emptyQueryRereads();
    void listsAndWritesOneFileWhateverTheCurrentFolder();

    // 添加学生基本信息
    void addStoresTrimmedText();
    void addRefusesHiddenCharacters_data();
    void addRefusesHiddenCharacters();
    void addWithOnlyNumberAndName();
    void addExistingNumber();
    void addRefusedByDatabase();
    void addWithoutDatabase();

    // 修改 and 删除: the shared look-up, and what 保存 and 删除 do alike
    void lookUpFillsBoxes_data();
    void lookUpFillsBoxes();
    void missingNumber_data();
    void missingNumber();
    void lookUpShowsNullAsEmpty();
    void writeUsesNumberNowInBox_data();
    void writeUsesNumberNowInBox();
    void writeOfRowChangedMeanwhile_data();
    void writeOfRowChangedMeanwhile();

    // 修改学生基本信息
    void saveOverwritesAllFive_data();
    void saveOverwritesAllFive();
    void saveAfterAnotherDeskSaved_data();
    void saveAfterAnotherDeskSaved();
    void spaceBarAtOpenPressesSave();

    // 删除学生基本信息
    void deleteAtOnce_data();
    void deleteAtOnce();
    void deleteTwice();

    // Numbers and names holding the characters of SQL and of the filter
    void oddTextsThroughEveryWindow_data();
    void oddTextsThroughEveryWindow();

private:
    // Runs `check` on the modify window, or on the delete window: their
    // 查询 is the same.
    template <typename Check>
    void onLookUpWindow(bool deleting, Check &&check)
    {
        // `check` is called with either an S_m24* or an S_m23*. A generic lambda therefore
        // compiles once for each type, and may use only members both share, such as ui.Text1,
        // ui.Command1 and ui.Command2.
        if (deleting)
            check(Open<S_m24>(main_->ui.scxsjbxx_m24));
        else
            check(Open<S_m23>(main_->ui.xgxsjbxx_m23));
    }

    // Set by each test from Harness::LogIn; cleanup clears it so no test reaches a main window
    // that is already closed.
    MDIForm1 *main_ = nullptr;
};

void StudentsTest::init()
{
    // Module1::SqlText is global and outlives windows. Resetting it keeps a statement left by an
    // earlier test from satisfying this test's SqlText comparisons.
    Module1::SqlText = SqlStatement();
}

void StudentsTest::cleanup()
{
    // Closing every window before the next test makes sure TopLevel and Open find only windows
    // that this test opened.
    Harness::CloseAllWindows();
    main_ = nullptr;
}

// --- Layout and lifetime -----------------------------------------------------

void StudentsTest::windowLayouts_data()
{
    // Each control: name, caption ("-" for none), left, top, width, height in twips.
    QTest::addColumn<QString>("entry");
    // Each controls entry is one space-separated string, "name caption left top width height",
    // with sizes in twips. The split at 245 works only because no caption holds a space.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("clientTwips");
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QStringList>("tabOrder");

    // The client size in twips is divided by 15 at 238. Here 13440 x 5595 gives 896 x 373 pixels.
    QTest::newRow("S_m21") << "cxxsjbxx_m21" << "S_m21" << "查询学生基本信息" << QSize(13440, 5595)
        << QStringList{"Label1 学号： 240 480 615 255", "Text1 - 1080 480 1935 270",
                       "Label2 姓名： 3720 480 615 255", "Text2 - 4560 480 1935 270",
                       "Label3 班级： 6840 480 615 255", "Text3 - 7680 480 1935 270",
                       "Command1 查询 10200 480 1095 375", "Command2 退出 11880 480 1095 375",
                       "DataGrid1 - 240 1080 12855 4215"}
        << QStringList{"DataGrid1", "Text1", "Text2", "Text3", "Command1", "Command2"};
    // The Text boxes run 学号, 姓名, 性别, 班级, 年级, 联系电话. So box index 3 in addRefusesHiddenCharacters
    // and Text4 here are both 班级.
    QTest::newRow("S_m22") << "tjxsjbxx_m22" << "S_m22" << "添加学生基本信息" << QSize(8190, 2850)
        << QStringList{"Label1 学号(*)： 480 480 975 255", "Text1 - 1320 480 2055 270",
                       "Label4 姓名(*)： 480 960 1095 255", "Text2 - 1320 960 2055 270",
                       "Label2 性别： 480 1440 735 255", "Text3 - 1320 1440 2055 270",
                       "Label5 班级： 4560 480 735 255", "Text4 - 5520 480 2055 270",
                       "Label3 年级： 4560 960 735 255", "Text5 - 5520 960 2055 270",
                       "Label6 联系电话： 4560 1440 975 255", "Text6 - 5520 1440 2055 270",
                       "Command1 添加 1320 2160 1335 375", "Command2 退出 4440 2160 1335 375"}
        << QStringList{"Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Command1", "Command2"};
    // The tab order starts at Command2 (保存), so it holds focus when the window opens.
    // spaceBarAtOpenPressesSave relies on this.
    QTest::newRow("S_m23") << "xgxsjbxx_m23" << "S_m23" << "修改学生基本信息" << QSize(8010, 3255)
        << QStringList{"Label1 学号(*)： 480 840 975 255", "Text1 - 1320 840 2055 270",
                       "Command1 查询 3480 840 615 375",
                       "Label4 姓名(*)： 480 1440 1095 255", "Text2 - 1320 1440 2055 270",
                       "Label2 性别： 480 1920 735 255", "Text3 - 1320 1920 2055 270",
                       "Label5 班级： 4560 960 735 255", "Text4 - 5520 960 2055 270",
                       "Label3 年级： 4560 1440 735 255", "Text5 - 5520 1440 2055 270",
                       "Label6 联系电话： 4560 1920 975 255", "Text6 - 5520 1920 2055 270",
                       "Command2 保存 1320 2520 1335 375", "Command3 退出 4440 2520 1335 375"}
        << QStringList{"Command2", "Command1", "Text6", "Text5", "Text4", "Text3", "Text2", "Text1", "Command3"};
    // Focus at open is on Command3 (退出), unlike S_m23, even though the two windows have the same
    // boxes.
    QTest::newRow("S_m24") << "scxsjbxx_m24" << "S_m24" << "删除学生基本信息" << QSize(7920, 2910)
        << QStringList{"Label1 学号(*)： 240 480 975 255", "Text1 - 1080 480 2055 270",
                       "Command1 查询 3240 480 615 375",
                       "Label4 姓名： 240 1080 1095 255", "Text2 - 1080 1080 2055 270",
                       "Label2 性别： 240 1560 735 255", "Text3 - 1080 1560 2055 270",
                       "Label5 班级： 4320 600 735 255", "Text4 - 5280 600 2055 270",
                       "Label3 年级： 4320 1080 735 255", "Text5 - 5280 1080 2055 270",
                       "Label6 联系电话： 4320 1560 975 255", "Text6 - 5280 1560 2055 270",
                       "Command2 删除 1080 2160 1335 375", "Command3 退出 4200 2160 1335 375"}
        << QStringList{"Command3", "Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Command1", "Command2"};
}

void StudentsTest::windowLayouts()
{
    QFETCH(QString, entry);
    QFETCH(QString, window);
    QFETCH(QString, title);
    QFETCH(QSize, clientTwips);
    QFETCH(QStringList, controls);
    QFETCH(QStringList, tabOrder);
    TestDatabase db;
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    Harness::Choose(main_->findChild<QAction *>(entry));
    QWidget *w = TopLevel(window);
    QVERIFY(w);
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(w->windowTitle(), title);
    // QSize / 15 rounds each side. 8190 x 2850 twips becomes 546 x 190 pixels.
    QCOMPARE(w->size(), clientTwips / 15);
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(w->isWindow());
    // Centred on the main window (within the frame's few pixels).
    QVERIFY((w->frameGeometry().center() - main_->frameGeometry().center()).manhattanLength() <= 6);

    for (const QString &control : controls) {
        const QStringList f = control.split(' ');
        auto *widget = w->findChild<QWidget *>(f[0]);
        QVERIFY2(widget, qPrintable(f[0]));
        // Left and top use integer division, which truncates; width and height are rounded. Every
        // figure in the tables divides by 15 exactly (615 to 41, 1935 to 129), so the two only
        // differ for a value that is not a multiple of 15.
        QCOMPARE(widget->geometry(), QRect(f[2].toInt() / 15, f[3].toInt() / 15,
                                           qRound(f[4].toInt() / 15.0), qRound(f[5].toInt() / 15.0)));
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), f[1]);
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QCOMPARE(button->text(), f[1]);
            // Neither flag is set, so Enter in a box does not press a button.
            QVERIFY(!button->autoDefault() && !button->isDefault());
        }
        // Every box starts empty when the window opens.
        if (auto *box = qobject_cast<QLineEdit *>(widget))
            QVERIFY(box->text().isEmpty());
    }

    QWidget *first = w->findChild<QWidget *>(tabOrder.first());
    // The widget with focus at open must be the first entry of tabOrder. The walk below starts
    // from it and must visit every entry, in order.
    QCOMPARE(w->focusWidget(), first);
    QStringList visited;
    for (QWidget *widget : Harness::TabOrder(first))
        visited << widget->objectName();
    QCOMPARE(visited, tabOrder);
}

void StudentsTest::reopening_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("exitButton");
    // The exit button is Command2 on the query and add windows and Command3 on the modify and
    // delete windows, following the layouts above.
    QTest::newRow("S_m21") << "cxxsjbxx_m21" << "S_m21" << "Command2";
    QTest::newRow("S_m22") << "tjxsjbxx_m22" << "S_m22" << "Command2";
    QTest::newRow("S_m23") << "xgxsjbxx_m23" << "S_m23" << "Command3";
    QTest::newRow("S_m24") << "scxsjbxx_m24" << "S_m24" << "Command3";
}

void StudentsTest::reopening()
{
    QFETCH(QString, entry);
    QFETCH(QString, window);
    QFETCH(QString, exitButton);
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    QAction *menuEntry = main_->findChild<QAction *>(entry);

    Harness::Choose(menuEntry);
    // A QPointer becomes null once the widget is deleted, which is what 308 checks after 退出.
    QPointer<QWidget> first = TopLevel(window);
    QVERIFY(first);
    Type(first->findChild<QLineEdit *>("Text1"), "1");
    // Only the query window has a grid. Running 查询 with "1" leaves a filtered list that the second
    // menu choice must keep.
    if (auto *query = qobject_cast<S_m21 *>(first.data()))
        Click(query->ui.Command1);

    // Chosen again while open: the same window, as it was.
    Harness::Choose(menuEntry);
    // Choosing the entry again must return the very same instance, still holding its typed text
    // and its filtered grid.
    QCOMPARE(TopLevel(window), first.data());
    QCOMPARE(first->findChild<QLineEdit *>("Text1")->text(), QString("1"));
    if (auto *query = qobject_cast<S_m21 *>(first.data()))
        QCOMPARE(Shown(query), QStringList({"1"}));

    // 退出 unloads it; the next opening loads afresh.
    Click(first->findChild<QPushButton *>(exitButton));
    // 退出 deletes the window later through the event loop. Delivering the pending deferred deletes
    // makes that deletion happen before the null check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QVERIFY(main_->isVisible());
    Harness::Choose(menuEntry);
    QWidget *second = TopLevel(window);
    QVERIFY(second);
    QVERIFY(second->findChild<QLineEdit *>("Text1")->text().isEmpty());
    if (auto *query = qobject_cast<S_m21 *>(second)) {
        // A freshly loaded query window starts again from the full, ordered statement, with no
        // filter from the first instance.
        QCOMPARE(query->Adodc1().RecordSource(), QString("select * from stud order by 学号;"));
        QCOMPARE(Shown(query), QStringList({"1", "2"}));
    }
    QVERIFY(boxes.messages.isEmpty());
    // Opening, querying and closing writes nothing; both rows are still there.
    QCOMPARE(db.count("stud"), 2);
}

void StudentsTest::requiredBoxes_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // The same two warnings serve the add, save and delete buttons alike.
    const QString noNumber = "学号不能为空！";
    const QString noName = "姓名不能为空！";
    QTest::newRow("add, no number") << "tjxsjbxx_m22" << "S_m22" << "Command1" << "" << "甲" << noNumber << "Text1";
    QTest::newRow("add, number of blanks") << "tjxsjbxx_m22" << "S_m22" << "Command1" << "   " << "甲" << noNumber << "Text1";
    QTest::newRow("add, neither") << "tjxsjbxx_m22" << "S_m22" << "Command1" << "" << "" << noNumber << "Text1";
    QTest::newRow("add, no name") << "tjxsjbxx_m22" << "S_m22" << "Command1" << "1" << "" << noName << "Text2";
    QTest::newRow("add, name of blanks") << "tjxsjbxx_m22" << "S_m22" << "Command1" << "9" << "  " << noName << "Text2";
    QTest::newRow("save, no number") << "xgxsjbxx_m23" << "S_m23" << "Command2" << "" << "甲" << noNumber << "Text1";
    // With blanks for the number and an empty name, only the number message appears, because the
    // number is checked first.
    QTest::newRow("save, neither") << "xgxsjbxx_m23" << "S_m23" << "Command2" << "   " << "" << noNumber << "Text1";
    QTest::newRow("save, name of blanks") << "xgxsjbxx_m23" << "S_m23" << "Command2" << "1" << " " << noName << "Text2";
    QTest::newRow("delete, number of blanks") << "scxsjbxx_m24" << "S_m24" << "Command2" << "  " << "甲" << noNumber << "Text1";
}

// The first empty required box stops the action before any look-up: its
// message, the focus in it, every box kept and nothing written.
void StudentsTest::requiredBoxes()
{
    QFETCH(QString, entry);
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TestDatabase db;
    db.addStudent("1", "甲");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    Harness::Choose(main_->findChild<QAction *>(entry));
    QWidget *w = TopLevel(window);
    QVERIFY(w);
    // A sentinel: if the button built any look-up statement, this text would be replaced. 369
    // proves that it was not.
    Module1::SqlText = SqlStatement("untouched");
    // Six values for the six boxes in their tab order; 370 checks that none were trimmed or
    // cleared.
    const QStringList typed{number, name, "男", "一班", "2021", "123"};
    TypeAll(w, typed);
    Click(w->findChild<QPushButton *>(button));
    QCOMPARE(boxes.texts(), QStringList({message}));
    QCOMPARE(boxes.messages.first().title, QString("警告"));
    QCOMPARE(w->focusWidget()->objectName(), focus);
    QCOMPARE(Module1::SqlText.text(), QString("untouched"));
    QCOMPARE(BoxTexts(w), typed);
    QCOMPARE(db.rows("select * from stud"), Rows({{"1", "甲", "", "", "", ""}}));
}

// --- 查询学生基本信息 -------------------------------------------------------------

void StudentsTest::queryListsEveryStudentAtOpen()
{
    TestDatabase db;
    // The rows are inserted out of 学号 order. The grid must still list them sorted, because the
    // statement orders by 学号.
    db.addStudent("2021102", "乙", "计算机2101");
    db.addStudent("2021010", "甲", "计算机2101");
    db.addStudent("2022001", "丙", "数学2201");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m21 *window = Open<S_m21>(main_->ui.cxxsjbxx_m21);
    QVERIFY(window);
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(window->Adodc1().RecordSource(), QString("select * from stud order by 学号;"));
    QCOMPARE(Shown(window), QStringList({"2021010", "2021102", "2022001"}));

    const QAbstractItemModel *model = window->ui.DataGrid1->model();
    QCOMPARE(Harness::GridHeadings(window->ui.DataGrid1), QStringList({"学号", "姓名", "性别", "班级", "年级", "联系电话"}));
    // Column 3 is 班级, following the headings checked just above.
    QCOMPARE(model->index(0, 3).data().toString(), QString("计算机2101"));

    // The current record is the first row; choosing a row moves it.
    QCOMPARE(window->ui.DataGrid1->currentIndex().row(), 0);
    // The recordset's current record follows the grid's current row. Choosing row 2 moves it from
    // 2021010 to 2022001.
    QCOMPARE(window->Adodc1().Recordset()->Fields("学号").Text(), QString("2021010"));
    window->ui.DataGrid1->setCurrentIndex(model->index(2, 1));
    QCOMPARE(window->Adodc1().Recordset()->Fields("学号").Text(), QString("2022001"));

    // The load step turned row sizing off; the grid is in a 9 pt Song face.
    QVERIFY(!window->ui.DataGrid1->AllowRowSizing());
    // Row sizing off shows as the Fixed resize mode of the vertical header.
    QCOMPARE(window->ui.DataGrid1->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(window->ui.DataGrid1->font().pointSize(), 9);
    QCOMPARE(window->ui.DataGrid1->horizontalHeader()->font().pointSize(), 9);
}

void StudentsTest::queryFilters_data()
{
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QString>("text3");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");

    // The filter has one `column like '*text*'` piece per non-empty box, in the order 学号, 姓名, 班级,
    // joined by " and ". "01" matches 2021010, 2021101 and 2022101 but not 2022202.
    QTest::newRow("number, contained anywhere") << "01" << "" << ""
        << "学号 like '*01*'" << QStringList{"2021010", "2021101", "2022101"};
    QTest::newRow("name") << "" << "李" << ""
        << "姓名 like '*李*'" << QStringList{"2021101", "2022202"};
    QTest::newRow("class alone, no joining piece") << "" << "" << "计算机"
        << "班级 like '*计算机*'" << QStringList{"2021010", "2021101", "2022202"};
    QTest::newRow("number and name") << "101" << "李" << ""
        << "学号 like '*101*' and 姓名 like '*李*'" << QStringList{"2021101"};
    // Here 2021010 contains 101 (its digits 1,0,1 at places 4 to 6) and its class is 计算机. 2022101
    // has 101 too, but its class CS1 fails the second piece.
    QTest::newRow("number and class") << "101" << "" << "计算机"
        << "学号 like '*101*' and 班级 like '*计算机*'" << QStringList{"2021010", "2021101"};
    QTest::newRow("name and class") << "" << "李" << "计算机"
        << "姓名 like '*李*' and 班级 like '*计算机*'" << QStringList{"2021101", "2022202"};
    // All three pieces must hold: only 2022202 has 2022, 李 and a class starting 计算机1.
    QTest::newRow("all three") << "2022" << "李" << "计算机1"
        << "学号 like '*2022*' and 姓名 like '*李*' and 班级 like '*计算机1*'" << QStringList{"2022202"};
    QTest::newRow("blanks around trimmed") << "  101 " << "" << " 计算机  "
        << "学号 like '*101*' and 班级 like '*计算机*'" << QStringList{"2021010", "2021101"};
    QTest::newRow("box of blanks counts as empty") << "   " << "李" << ""
        << "姓名 like '*李*'" << QStringList{"2021101", "2022202"};
    QTest::newRow("inner blank kept") << "" << "李 四" << ""
        << "姓名 like '*李 四*'" << QStringList{"2022202"};
    // Lower-case "cs" still matches CS1, so the match ignores letter case.
    QTest::newRow("letter case ignored") << "" << "" << "cs"
        << "班级 like '*cs*'" << QStringList{"2022101"};
    QTest::newRow("nothing matches") << "999" << "" << ""
        << "学号 like '*999*'" << QStringList{};
    // An apostrophe is doubled inside the quotes. * and % are wrapped in brackets, so each stands
    // for itself and not for a wildcard. The [ becomes [[], and no stored number holds a [.
    QTest::newRow("apostrophe") << "" << "'" << ""
        << "姓名 like '*''*'" << QStringList{"X1"};
    QTest::newRow("asterisk") << "" << "*" << ""
        << "姓名 like '*[*]*'" << QStringList{"X2"};
    QTest::newRow("percent") << "" << "" << "%"
        << "班级 like '*[%]*'" << QStringList{"X3"};
    QTest::newRow("bracket") << "[" << "" << ""
        << "学号 like '*[[]*'" << QStringList{};
}

void StudentsTest::queryFilters()
{
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(QString, text3);
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    TestDatabase db;
    db.addStudent("2021010", "张三", "计算机1班");
    db.addStudent("2021101", "李明", "计算机2班");
    db.addStudent("2022101", "王五", "CS1");
    db.addStudent("2022202", "李 四", "计算机1班");
    db.addStudent("X1", "O'Neil", "英语");
    db.addStudent("X2", "a*b", "英语");
    db.addStudent("X3", "百分", "50%班");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m21 *window = Open<S_m21>(main_->ui.cxxsjbxx_m21);
    TypeAll(window, {text1, text2, text3});
    // FilterText is built from what the boxes hold before 查询 is pressed. The same text must then
    // appear as the recordset's Filter.
    QCOMPARE(window->Query().FilterText(), filter);
    Click(window->ui.Command1);

    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(window->Adodc1().Recordset()->Filter(), filter);
    QCOMPARE(window->Adodc1().RecordSource(), QString("select * from stud order by 学号;"));
    QCOMPARE(Shown(window), shown);
    // With matches, the first shown row is current. With none, the recordset sits at its end.
    if (!shown.isEmpty()) {
        QCOMPARE(window->ui.DataGrid1->currentIndex().row(), 0);
        QCOMPARE(window->Adodc1().Recordset()->Fields("学号").Text(), shown.first());
    } else {
        QVERIFY(window->Adodc1().Recordset()->Eof());
    }
}

void StudentsTest::secondQueryReplacesFirst()
{
    TestDatabase db;
    db.addStudent("101", "张三", "一班");
    db.addStudent("102", "李四", "二班");
    db.addStudent("201", "李五", "一班");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m21 *window = Open<S_m21>(main_->ui.cxxsjbxx_m21);
    Type(window->ui.Text1, "10");
    Click(window->ui.Command1);
    // The second 查询 replaces the first filter. Combined with "10", the result would be 102 alone
    // and not 102 and 201.
    QCOMPARE(Shown(window), QStringList({"101", "102"}));
    Type(window->ui.Text1, "");
    Type(window->ui.Text2, "李");
    Click(window->ui.Command1);
    QCOMPARE(window->Adodc1().Recordset()->Filter(), QString("姓名 like '*李*'"));
    QCOMPARE(Shown(window), QStringList({"102", "201"}));
    QVERIFY(boxes.messages.isEmpty());
}

void StudentsTest::emptyQueryRereads_data()
{
    QTest::addColumn<QString>("blank");
    QTest::newRow("empty boxes") << "";
    QTest::newRow("boxes of blanks") << "   ";
}

void StudentsTest::emptyQueryRereads()
{
    QFETCH(QString, blank);
    TestDatabase db;
    db.addStudent("2", "乙");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m21 *window = Open<S_m21>(main_->ui.cxxsjbxx_m21);
    Type(window->ui.Text2, "甲");
    Click(window->ui.Command1);
    // No stored student is named 甲, so the filtered grid is empty.
    QCOMPARE(Shown(window), QStringList());

    // A student added in the add window is not seen through the filter...
    S_m22 *add = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    TypeAll(add, {"1", "甲"});
    Click(add->ui.Command1);
    // The success text of the add window begins with a space.
    QCOMPARE(boxes.texts(), QStringList({" 学生添加成功！"}));
    Click(window->ui.Command1);
    // The same filter shows nothing even though 甲 now exists. A filtered 查询 works on the rows read
    // earlier and does not read the table again.
    QCOMPARE(Shown(window), QStringList());

    // ...until 查询 runs with every box empty and the table is read again.
    TypeAll(window, {blank, blank, blank});
    // Boxes of blanks are trimmed, so they give the same empty filter as empty boxes.
    QCOMPARE(window->Query().FilterText(), QString());
    Click(window->ui.Command1);
    // The empty 查询 puts kAllStudents in place and clears the filter. Both students then show, and
    // no extra box appears (537).
    QCOMPARE(window->Adodc1().RecordSource(), kAllStudents);
    QCOMPARE(window->Adodc1().Recordset()->Filter(), QString());
    QCOMPARE(Shown(window), QStringList({"1", "2"}));
    QCOMPARE(boxes.messages.size(), 1);

    // The reset statement stays; a later filter works on the new rows.
    Type(window->ui.Text2, "甲");
    Click(window->ui.Command1);
    QCOMPARE(Shown(window), QStringList({"1"}));
    QCOMPARE(window->Adodc1().RecordSource(), kAllStudents);
}

void StudentsTest::listsAndWritesOneFileWhateverTheCurrentFolder()
{
    // This is skipped when the tests run against a database server, since it concerns a database
    // file.
    SKIP_ON_SERVER("about a database file missing from the current folder");
    TestDatabase db;
    db.addStudent("1", "甲");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    // Started from another folder that holds a student.mdb of its own: the
    // grid lists and the writes go to the one beside the program.
    QTemporaryDir elsewhere;
    // The decoy file has the same file name as the program's database, so a path resolved from the
    // current folder would open it.
    const QString other = QDir(elsewhere.path()).filePath("student.mdb");
    DatabaseFile::Create(other, "other", "pw");
    QDir::setCurrent(elsewhere.path());
    S_m21 *window = Open<S_m21>(main_->ui.cxxsjbxx_m21);
    QVERIFY(window);
    QCOMPARE(Shown(window), QStringList({"1"}));

    S_m22 *add = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    TypeAll(add, {"2", "乙"});
    Click(add->ui.Command1);
    // Every box of the query window is still empty, so 查询 reads the table again and picks up the
    // new student.
    Click(window->ui.Command1);   // every box empty: re-read
    QCOMPARE(Shown(window), QStringList({"1", "2"}));
    QCOMPARE(db.count("stud"), 2);
    // The decoy's stud table stays empty, so the add went to the database the test set up.
    QCOMPARE(Harness::RowsOf(other, "select count(*) from stud"), Rows({{"0"}}));
    QCOMPARE(boxes.texts(), QStringList({" 学生添加成功！"}));
}

// --- 添加学生基本信息 -------------------------------------------------------------

void StudentsTest::addStoresTrimmedText()
{
    TestDatabase db;
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m22 *window = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    // Outer blanks in every box are trimmed before storing; inner blanks, as in "张 三", are kept.
    TypeAll(window, {" 2021001 ", "张 三  ", " 男", "计算机2101 ", "  2021", " 138 0000 "});
    Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 学生添加成功！"}));
    // The add leaves the plain table statement in Module1::SqlText.
    QCOMPARE(Module1::SqlText.text(), QString("select * from stud"));
    QCOMPARE(db.rows("select * from stud"),
             Rows({{"2021001", "张 三", "男", "计算机2101", "2021", "138 0000"}}));
    // After success all six boxes are emptied and the window stays open for the next student,
    // which 592 to 594 add.
    QCOMPARE(BoxTexts(window), QStringList(6, QString()));
    QCOMPARE(window->focusWidget(), window->ui.Command1);   // not moved
    QVERIFY(window->isVisible());

    // The window is ready for the next student.
    TypeAll(window, {"2021002", "李四"});
    Click(window->ui.Command1);
    QCOMPARE(db.count("stud"), 2);
}

void StudentsTest::addRefusesHiddenCharacters_data()
{
    // The index into Harness::Boxes follows tab order: 0 is 学号, 1 is 姓名, 3 is 班级.
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("message");
    // The NUL is appended as a QChar, because a NUL written inside the string literal would end
    // the text there.
    QTest::newRow("NUL in the number") << 0 << QString("202101") + QChar(0) + "01" << "学号含有控制字符或不可见字符！";
    QTest::newRow("zero-width space in the number") << 0 << QString("20210101\u200B") << "学号含有控制字符或不可见字符！";
    QTest::newRow("bell in the name") << 1 << QString("张\a三") << "姓名含有控制字符或不可见字符！";
    QTest::newRow("C1 control in the name") << 1 << QString("张\u0085三") << "姓名含有控制字符或不可见字符！";
    QTest::newRow("direction mark in the class") << 3 << QString("计算机\u202E2101") << "班级含有控制字符或不可见字符！";
    // Two surrogate pairs, each a whole character outside the basic plane, so the check must look
    // at whole characters and not only single UTF-16 units.
    QTest::newRow("tag characters in the name")
        << 1 << QString("张三") + QChar(0xDB40) + QChar(0xDC01) + QChar(0xDB40) + QChar(0xDC7F) << "姓名含有控制字符或不可见字符！";
    QTest::newRow("line separator in the class") << 3 << QString("计算机\u20282101") << "班级含有控制字符或不可见字符！";
    QTest::newRow("paragraph separator in the name") << 1 << QString("张\u2029三") << "姓名含有控制字符或不可见字符！";
    // Halves of a surrogate pair without the other half.
    QTest::newRow("lone high half in the name") << 1 << QString("张") + QChar(0xD840) + "三" << "姓名含有控制字符或不可见字符！";
    QTest::newRow("high half at the end of the number") << 0 << QString("20210102") + QChar(0xD840) << "学号含有控制字符或不可见字符！";
    QTest::newRow("lone low half in the class") << 3 << QString("计算机") + QChar(0xDC00) + "2101" << "班级含有控制字符或不可见字符！";
}

// A pasted character that no one can see never lands in a key or a name.
void StudentsTest::addRefusesHiddenCharacters()
{
    QFETCH(int, box);
    QFETCH(QString, pasted);
    QFETCH(QString, message);
    TestDatabase db;
    db.addStudent("20210101", "甲");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m22 *window = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    TypeAll(window, {"20210102", "乙"});
    // The text is pasted, not typed, so characters a keyboard would not send reach the box. 634
    // checks that the box holds them unaltered.
    QLineEdit *target = Harness::Boxes(window).at(box);
    QGuiApplication::clipboard()->setText(pasted);
    target->setFocus();
    target->selectAll();
    target->paste();
    QCOMPARE(target->text(), pasted);
    Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({message}));
    // The only row is still the one added before the paste; the refused add wrote nothing.
    QCOMPARE(db.rows("select 学号, 姓名, 班级 from stud"), Rows({{"20210101", "甲", ""}}));
}

void StudentsTest::addWithOnlyNumberAndName()
{
    TestDatabase db;
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m22 *window = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    TypeAll(window, {"1", "甲"});
    Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 学生添加成功！"}));
    // typeof shows that each empty box is stored as text, '', and not as null.
    QCOMPARE(db.rows("select 学号, 姓名, typeof(性别), 性别, typeof(班级), 班级, typeof(年级), 年级,"
                     " typeof(联系电话), 联系电话 from stud"),
             Rows({{"1", "甲", "text", "", "text", "", "text", "", "text", ""}}));
}

void StudentsTest::addExistingNumber()
{
    TestDatabase db;
    db.addStudent("1", "甲", "一班");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m22 *window = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    const QStringList typed{" 1 ", "乙", "女", "二班", "2022", "555"};
    TypeAll(window, typed);
    Click(window->ui.Command1);
    // The number " 1 " is trimmed to 1 and found, so nothing is written. The message text is
    // compared exactly as the window shows it.
    QCOMPARE(boxes.texts(), QStringList({" 该学号的学生已经存在名！"}));
    // The existence check quotes the trimmed number with no spaces around "=".
    QCOMPARE(Module1::SqlText.text(), QString("select * from stud where 学号='1'"));
    // Focus returns to the number box, and every box keeps what was typed, including the blanks
    // around the number.
    QCOMPARE(window->focusWidget(), window->ui.Text1);
    QCOMPARE(BoxTexts(window), typed);
    QCOMPARE(db.rows("select * from stud"), Rows({{"1", "甲", "", "一班", "", ""}}));
}

void StudentsTest::addRefusedByDatabase()
{
    TestDatabase db;
    // The first trigger body is in SQLite syntax and the second in PostgreSQL's. Either one makes
    // any insert into stud fail with 拒绝写入, and that text must reach the warning.
    db.addTrigger("refuse", "before insert on stud", "select raise(abort, '拒绝写入');", "raise exception '拒绝写入';");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m22 *window = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    CheckAddFails(window, boxes, "拒绝写入");
    QCOMPARE(db.count("stud"), 0);
}

void StudentsTest::addWithoutDatabase()
{
    SKIP_ON_SERVER("about a database file moved away");
    TestDatabase db;
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m22 *window = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    // The database file is moved away after the window has opened. The warning of the failing add
    // must name the missing path, which 691 confirms is still absent.
    QVERIFY(QFile::rename(db.path(), db.path() + ".away"));
    CheckAddFails(window, boxes, db.path());
    QVERIFY(!QFile::exists(db.path()));
}

// --- The look-up of 修改 and 删除 ---------------------------------------------------

void StudentsTest::lookUpFillsBoxes_data()
{
    OnBothLookUpWindows("S_m23", "S_m24");
}

void StudentsTest::lookUpFillsBoxes()
{
    QFETCH(bool, deleting);
    TestDatabase db;
    db.exec("insert into stud values ('2021001', '张三', '男', '计算机2101', '2021', '13800000000')");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    onLookUpWindow(deleting, [&](auto *window) {
        // The number carries blanks and the other boxes hold "x". The look-up must replace all
        // five with the stored values, while Text1 keeps its blanks and the statement uses the
        // trimmed number.
        TypeAll(window, {" 2021001  ", "x", "x", "x", "x", "x"});
        Click(window->ui.Command1);
        QVERIFY(boxes.messages.isEmpty());
        QCOMPARE(Module1::SqlText.text(), QString("select * from stud where 学号 = '2021001'"));
        QCOMPARE(BoxTexts(window),
                 QStringList({" 2021001  ", "张三", "男", "计算机2101", "2021", "13800000000"}));
        // After a successful look-up, focus stays on 查询.
        QCOMPARE(window->focusWidget(), window->ui.Command1);
    });
    QCOMPARE(db.count("stud"), 1);
}

void StudentsTest::missingNumber_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<bool>("writing");   // 保存 or 删除 rather than 查询
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    // The message is kMissing followed by the look-up statement, with spaces around "=". For "999"
    // that is " 该学号的学生不存在！select * from stud where 学号 = '999'".
    const QString statement = kMissing + "select * from stud where 学号 = ";
    QTest::newRow("S_m23") << false << false << "999" << statement + "'999'";
    QTest::newRow("S_m24") << true << false << "999" << statement + "'999'";
    QTest::newRow("S_m23 blanks around") << false << false << "  999 " << statement + "'999'";
    QTest::newRow("S_m24 apostrophe") << true << false << "o'neil" << statement + "'o''neil'";
    // Each apostrophe is doubled: ' or '1'='1 becomes ''' or ''1''=''1', so the whole text is
    // compared as one value.
    QTest::newRow("S_m23 injection") << false << false << "' or '1'='1" << statement + "''' or ''1''=''1'";
    QTest::newRow("S_m23 blank number") << false << false << "  " << "学号不能为空！";
    QTest::newRow("S_m24 no number") << true << false << "" << "学号不能为空！";
    // 保存 and 删除 look the number up again, without spaces around the "=".
    const QString again = kMissing + "select * from stud where 学号='999'";
    QTest::newRow("保存") << false << true << " 999" << again;
    QTest::newRow("删除") << true << true << " 999" << again;
}

void StudentsTest::missingNumber()
{
    QFETCH(bool, deleting);
    QFETCH(bool, writing);
    QFETCH(QString, number);
    QFETCH(QString, message);
    TestDatabase db;
    db.addStudent("1", "甲");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    onLookUpWindow(deleting, [&](auto *window) {
        const QStringList typed{number, "乙", "女", "二班", "2022", "555"};
        TypeAll(window, typed);
        Click(writing ? window->ui.Command2 : window->ui.Command1);
        QCOMPARE(boxes.texts(), QStringList({message}));
        QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
        QCOMPARE(window->focusWidget(), window->ui.Text1);
        QCOMPARE(BoxTexts(window), typed);
    });
    // No row was changed on either window.
    QCOMPARE(db.rows("select * from stud"), Rows({{"1", "甲", "", "", "", ""}}));
}

void StudentsTest::lookUpShowsNullAsEmpty()
{
    TestDatabase db;
    // A table that allows nulls: on a file one from elsewhere; on a server the
    // school's own, its checks taken away, so that its grants and the server's
    // audit of it stay as the school's accounts need them.
    if (Harness::OnServer()) {
        QStringList columns;
        for (const char *column : {"姓名", "性别", "班级", "年级", "联系电话"})
            columns << QString("alter %1 drop not null, alter %1 drop default").arg(column);
        db.exec("alter table stud " + columns.join(", "));
    } else {
        db.exec("drop table stud");
        db.exec("create table stud (学号 text primary key, 姓名 text, 性别 text, 班级 text, 年级 text, 联系电话 text)");
    }
    db.exec("insert into stud (学号, 姓名) values ('1', '甲')");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    for (bool deleting : {false, true}) {
        onLookUpWindow(deleting, [&](auto *window) {
            TypeAll(window, {"1", "x", "x", "x", "x", "x"});
            Click(window->ui.Command1);
            QCOMPARE(BoxTexts(window), QStringList({"1", "甲", "", "", "", ""}));
        });
    }
    QVERIFY(boxes.messages.isEmpty());
    // The grid shows them empty too, and a save over them works.
    S_m21 *query = Open<S_m21>(main_->ui.cxxsjbxx_m21);
    // Column 2, 性别, shows null as empty. Forms::Find returns the modify window left open by the
    // loop, whose boxes still hold the row looked up there.
    QCOMPARE(query->ui.DataGrid1->model()->index(0, 2).data().toString(), QString(""));
    S_m23 *modify = Forms::Find<S_m23>();
    Type(modify->ui.Text3, "男");
    Click(modify->ui.Command2);
    QCOMPARE(boxes.texts(), QStringList({kSaved}));
    QCOMPARE(db.rows("select * from stud"), Rows({{"1", "甲", "男", "", "", ""}}));
}

void StudentsTest::writeUsesNumberNowInBox_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("done");
    QTest::addColumn<Rows>("stored");
    const QStringList first{"1", "甲", "男", "一班", "2021", "123"};
    // Student 2 is overwritten with every box from the look-up of 1, keeping number 2. 删除 removes
    // 2 and leaves 1 untouched.
    QTest::newRow("保存") << false << kSaved << Rows({first, {"2", "甲", "男", "一班", "2021", "123"}});
    QTest::newRow("删除") << true << kDeleted << Rows({first});
}

// 保存 and 删除 act on the number in the box when pressed, not on the one
// looked up before.
void StudentsTest::writeUsesNumberNowInBox()
{
    QFETCH(bool, deleting);
    QFETCH(QString, done);
    QFETCH(Rows, stored);
    TestDatabase db;
    db.exec("insert into stud values ('1', '甲', '男', '一班', '2021', '123')");
    db.addStudent("2", "乙");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    onLookUpWindow(deleting, [&](auto *window) {
        Type(window->ui.Text1, "1");
        Click(window->ui.Command1);
        QCOMPARE(window->ui.Text2->text(), QString("甲"));
        Type(window->ui.Text1, "2");
        Click(window->ui.Command2);
    });
    QCOMPARE(boxes.texts(), QStringList({done}));
    QCOMPARE(db.rows("select * from stud order by 学号"), stored);
}

void StudentsTest::writeOfRowChangedMeanwhile_data()
{
    OnBothLookUpWindows("保存", "删除");
}

void StudentsTest::writeOfRowChangedMeanwhile()
{
    QFETCH(bool, deleting);
    TestDatabase db;
    db.addStudent("1", "甲");
    // The row read is no longer the row stored when the write arrives: the
    // write then finds nothing to change, as when another program got there
    // first.
    db.addTrigger("meanwhile", deleting ? "before delete on stud" : "before update on stud", "select raise(ignore);", "return null;");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    onLookUpWindow(deleting, [&](auto *window) {
        TypeAll(window, {"1", "乙"});
        Click(window->ui.Command2);
        QCOMPARE(boxes.messages.size(), 1);
        QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
        QVERIFY2(boxes.lastText().contains("已被删除或修改"), qPrintable(boxes.lastText()));
        // The warning leaves the boxes as typed, and 855 shows the stored row is unchanged.
        QCOMPARE(BoxTexts(window), QStringList({"1", "乙", "", "", "", ""}));
    });
    QCOMPARE(db.rows("select * from stud"), Rows({{"1", "甲", "", "", "", ""}}));
}

// --- 修改学生基本信息 -------------------------------------------------------------

void StudentsTest::saveOverwritesAllFive_data()
{
    QTest::addColumn<bool>("lookUpFirst");
    QTest::addColumn<QStringList>("typed");   // empty: the looked-up text unchanged
    QTest::addColumn<QStringList>("stored");
    // Without a look-up, 保存 trims each box and writes all five columns over the stored row.
    QTest::newRow("without look-up") << false << QStringList{" 1 ", " 乙 ", "女 ", " 二班", "2022", " 555 "}
                                     << QStringList{"1", "乙", "女", "二班", "2022", "555"};
    // The four empty boxes overwrite 男, 一班, 2021 and 123 with empty text, as the name of the test
    // says.
    QTest::newRow("only number and name") << false << QStringList{"1", "乙"}
                                          << QStringList{"1", "乙", "", "", "", ""};
    // Saving straight after a look-up writes back the same values, so the row is unchanged.
    QTest::newRow("look-up, no edits") << true << QStringList{}
                                       << QStringList{"1", "甲", "男", "一班", "2021", "123"};
}

void StudentsTest::saveOverwritesAllFive()
{
    QFETCH(bool, lookUpFirst);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, stored);
    TestDatabase db;
    db.exec("insert into stud values ('1', '甲', '男', '一班', '2021', '123')");
    db.addStudent("2", "丙");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m23 *window = Open<S_m23>(main_->ui.xgxsjbxx_m23);
    if (lookUpFirst) {
        Type(window->ui.Text1, "1");
        Click(window->ui.Command1);
    }
    if (!typed.isEmpty())
        TypeAll(window, typed);
    Click(window->ui.Command2);
    QCOMPARE(boxes.texts(), QStringList({kSaved}));
    // The save leaves its look-up of the trimmed number in Module1::SqlText. Afterwards the boxes
    // are empty and focus stays on 保存.
    QCOMPARE(Module1::SqlText.text(), QString("select * from stud where 学号='1'"));
    QCOMPARE(db.rows("select * from stud order by 学号"), Rows({stored, {"2", "丙", "", "", "", ""}}));
    QCOMPARE(BoxTexts(window), QStringList(6, QString()));
    QCOMPARE(window->focusWidget(), window->ui.Command2);
}

void StudentsTest::saveAfterAnotherDeskSaved_data()
{
    QTest::addColumn<QString>("otherDesk");   // what the other desk saved between 查询 and 保存; "" nothing
    QTest::addColumn<QString>("numberAtSave");
    QTest::addColumn<bool>("saved");
    // A change to 102 made between its 查询 and 保存, in any column, refuses the save.
    QTest::newRow("name changed meanwhile") << "update stud set 姓名='王五' where 学号='102'" << "102" << false;
    QTest::newRow("other column changed meanwhile") << "update stud set 班级='三班' where 学号='102'" << "102" << false;
    QTest::newRow("another student changed") << "update stud set 姓名='赵六' where 学号='103'" << "102" << true;
    QTest::newRow("nothing meanwhile") << "" << "102" << true;
    // 103 was changed meanwhile, but it was never looked up in this window. Saving under 103 after
    // a look-up of 102 still goes through.
    QTest::newRow("number changed after 查询") << "update stud set 姓名='王五' where 学号='103'" << "103" << true;
}

void StudentsTest::saveAfterAnotherDeskSaved()
{
    QFETCH(QString, otherDesk);
    QFETCH(QString, numberAtSave);
    QFETCH(bool, saved);
    TestDatabase db;
    db.exec("insert into stud values ('102', '张三', '男', '一班', '2021', '111')");
    db.exec("insert into stud values ('103', '李四', '女', '二班', '2021', '222')");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m23 *window = Open<S_m23>(main_->ui.xgxsjbxx_m23);
    Type(window->ui.Text1, "102");
    Click(window->ui.Command1);
    if (!otherDesk.isEmpty())
        db.exec(otherDesk);   // the other desk's own connection
    const Rows before = db.rows("select * from stud order by 学号");
    Type(window->ui.Text1, numberAtSave);
    Type(window->ui.Text6, "999");
    Click(window->ui.Command2);
    if (saved) {
        QCOMPARE(boxes.texts(), QStringList({"学生基本信息修改成功！"}));
        QCOMPARE(db.scalar("select 联系电话 from stud where 学号=?", {numberAtSave}).toString(), QString("999"));
        return;
    }
    QCOMPARE(boxes.texts(), QStringList({"该记录已被删除或修改，请重新查询后再操作。"}));
    QCOMPARE(db.rows("select * from stud order by 学号"), before);
    // The refused save keeps the boxes. A fresh 查询 at 940 refills them with the other desk's
    // values, so 999 is typed again before saving.
    QCOMPARE(window->ui.Text6->text(), QString("999"));   // the boxes keep their text

    // A fresh 查询 shows the other desk's change; saving then goes through.
    boxes.clear();
    Click(window->ui.Command1);
    Type(window->ui.Text6, "999");
    Click(window->ui.Command2);
    QCOMPARE(boxes.texts(), QStringList({"学生基本信息修改成功！"}));
    // The selected row is 姓名, 联系电话, so last() is the phone number.
    QCOMPARE(db.rows("select 姓名, 联系电话 from stud where 学号='102'").first().last(), QString("999"));
}

void StudentsTest::spaceBarAtOpenPressesSave()
{
    TestDatabase db;
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m23 *window = Open<S_m23>(main_->ui.xgxsjbxx_m23);
    // Focus at open is on 保存 (Command2), so the space bar presses it. With the number box empty,
    // the result is the required-box warning and focus moves to Text1.
    QTest::keyClick(window->focusWidget(), Qt::Key_Space);
    QCOMPARE(boxes.texts(), QStringList({"学号不能为空！"}));
    QCOMPARE(window->focusWidget(), window->ui.Text1);
}

// --- 删除学生基本信息 -------------------------------------------------------------

void StudentsTest::deleteAtOnce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("lookUpFirst");
    QTest::newRow("without look-up") << "2" << false;
    QTest::newRow("blanks around") << "  2 " << false;
    QTest::newRow("after look-up") << "2" << true;
}

void StudentsTest::deleteAtOnce()
{
    QFETCH(QString, typed);
    QFETCH(bool, lookUpFirst);
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙", "二班");
    // Student 2 has a score row. The delete must remove only the stud row, and count("score")
    // stays 1.
    db.addCourse("C1", "数学", 4);
    db.addScore("2", "C1", 90, "2023-1");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m24 *window = Open<S_m24>(main_->ui.scxsjbxx_m24);
    Type(window->ui.Text1, typed);
    if (lookUpFirst) {
        Click(window->ui.Command1);
        QCOMPARE(window->ui.Text4->text(), QString("二班"));
    }
    Click(window->ui.Command2);
    // 删除 deletes at once, with no question first, and its success box is of the warning kind.
    QCOMPARE(boxes.texts(), QStringList({kDeleted}));   // no question asked
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    // The number " 2 " is trimmed before the delete's own look-up.
    QCOMPARE(Module1::SqlText.text(), QString("select * from stud where 学号='2'"));
    QCOMPARE(db.rows("select 学号 from stud"), Rows({{"1"}}));
    QCOMPARE(db.count("score"), 1);   // only the stud row goes
    QCOMPARE(BoxTexts(window), QStringList(6, QString()));
    QCOMPARE(window->focusWidget(), window->ui.Command2);
}

void StudentsTest::deleteTwice()
{
    TestDatabase db;
    db.addStudent("999", "甲");
    MessageRecorder boxes;
    main_ = Harness::LogIn();
    S_m24 *window = Open<S_m24>(main_->ui.scxsjbxx_m24);
    Type(window->ui.Text1, "999");
    Click(window->ui.Command2);
    Type(window->ui.Text1, "999");
    Click(window->ui.Command2);
    // The second 删除 finds no 999 and shows kMissing with its no-space statement. Focus moves to
    // Text1, which keeps 999.
    QCOMPARE(boxes.texts(), QStringList({kDeleted, kMissing + "select * from stud where 学号='999'"}));
    QCOMPARE(window->focusWidget(), window->ui.Text1);
    QCOMPARE(window->ui.Text1->text(), QString("999"));
    QCOMPARE(db.count("stud"), 0);
}

// --- Odd characters ------------------------------------------------------------

void StudentsTest::oddTextsThroughEveryWindow_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("apostrophe") << "o'neil" << "O'Neil";
    QTest::newRow("injection") << "1' or '1'='1" << "x'; drop table stud; --";
    QTest::newRow("asterisk") << "2*3" << "a*";
    QTest::newRow("percent") << "50%" << "%";
    QTest::newRow("bracket and quote") << "[1]\"" << "\"甲\"";
}

void StudentsTest::oddTextsThroughEveryWindow()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙");
    MessageRecorder boxes;
    main_ = Harness::LogIn();

    S_m22 *add = Open<S_m22>(main_->ui.tjxsjbxx_m22);
    // Four boxes are filled: number, name, an empty 性别, and the name again in 班级. So the 班级 filter
    // can find the row by the same text.
    TypeAll(add, {number, name, "", name});
    Click(add->ui.Command1);
    // The same number again must be refused, which leaves exactly one row for it.
    TypeAll(add, {number, "又一个"});
    Click(add->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 学生添加成功！", " 该学号的学生已经存在名！"}));
    QCOMPARE(Student(db, number), Rows({{number, name, "", name, "", ""}}));

    // The query grid finds it by any part of what was typed, and only it.
    S_m21 *query = Open<S_m21>(main_->ui.cxxsjbxx_m21);
    // Each box is tried alone, the others cleared first, and the grid must show only the new
    // number. Text3 is 班级 here, holding the name.
    for (QLineEdit *box : {query->ui.Text1, query->ui.Text2, query->ui.Text3}) {
        Type(query->ui.Text1, "");
        Type(query->ui.Text2, "");
        Type(query->ui.Text3, "");
        Type(box, box == query->ui.Text1 ? number : name);
        Click(query->ui.Command1);
        QCOMPARE(Shown(query), QStringList({number}));
    }

    S_m23 *modify = Open<S_m23>(main_->ui.xgxsjbxx_m23);
    Type(modify->ui.Text1, number);
    Click(modify->ui.Command1);
    QCOMPARE(modify->ui.Text2->text(), name);
    // Text3 of the modify window is 性别, so the saved row holds the name in 姓名, 性别 and 班级.
    Type(modify->ui.Text3, name);
    Click(modify->ui.Command2);
    QCOMPARE(boxes.lastText(), kSaved);
    QCOMPARE(Student(db, number), Rows({{number, name, name, name, "", ""}}));

    S_m24 *remove = Open<S_m24>(main_->ui.scxsjbxx_m24);
    Type(remove->ui.Text1, number);
    Click(remove->ui.Command2);
    QCOMPARE(boxes.lastText(), kDeleted);
    Type(remove->ui.Text1, number);
    Click(remove->ui.Command1);
    // After the delete, 查询 must report the number missing. The expected statement quotes the
    // number with SqlStatement::Quote, so any number text compares exactly.
    QCOMPARE(boxes.lastText(), kMissing + "select * from stud where 学号 = " + SqlStatement::Quote(number));
    // Only the two students added at the start remain.
    QCOMPARE(db.rows("select 学号, 姓名 from stud order by 学号"), Rows({{"1", "甲"}, {"2", "乙"}}));
}

QTEST_MAIN(StudentsTest)
#include "tst_students.moc"
