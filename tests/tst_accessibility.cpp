// Every window as a screen reader and a keyboard user meet it: each box is
// named by its label, Tab reaches every box, button and grid, and a grid's
// column headings are announced.

#include "Harness.h"

#include "accounts/ModifyPassword_m12.h"
#include "app/Forms.h"
#include "app/InitialPasswordBar.h"
#include "app/Login.h"
#include "app/MDIForm1.h"
#include "courses/C_m31.h"
#include "scores/S_m41.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QTimer>

using Harness::Click;
using Harness::MessageRecorder;
using Harness::TestDatabase;

namespace {

QString Describe(const QWidget *widget)
{
    return widget->window()->metaObject()->className() + QStringLiteral(" ") + widget->objectName() + QStringLiteral(" (")
           + widget->metaObject()->className() + QStringLiteral(")");
}

bool Shown(const QWidget *widget)
{
    return widget->isVisibleTo(widget->window()) && widget->isEnabled();
}

// What a screen reader can announce of a box, a button or a menu entry.
bool NeedsName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::PushButton:
    case QAccessible::RadioButton:
    case QAccessible::CheckBox:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Walks the accessibility tree under `node`, noting every control without a
// name.
void FindUnnamed(QAccessibleInterface *node, QStringList &problems)
{
    if (!node || node->state().invisible)
        return;
    if (NeedsName(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
        const auto *widget = qobject_cast<const QWidget *>(node->object());
        problems << (widget ? Describe(widget) : QStringLiteral("?")) + QStringLiteral(" has no accessible name");
    }
    for (int i = 0; i < node->childCount(); ++i)
        FindUnnamed(node->child(i), problems);
}

// The column headings a screen reader announces for a grid.
QStringList AnnouncedHeadings(QTableView *grid)
{
    QStringList headings;
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    for (int i = 0; table && i < table->childCount(); ++i) {
        QAccessibleInterface *child = table->child(i);
        if (child && child->role() == QAccessible::ColumnHeader)
            headings << child->text(QAccessible::Name);
    }
    return headings;
}

// The widgets that the Tab key visits from the window's focus, pressed as a
// user does until the focus comes back round.
QSet<QWidget *> VisitedByTab(QWidget *window)
{
    QSet<QWidget *> visited;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return visited;
    QWidget *start = QApplication::focusWidget();
    if (!start) {
        QTest::keyClick(window, Qt::Key_Tab);
        start = QApplication::focusWidget();
    }
    for (QWidget *at = start; at && !visited.contains(at);) {
        visited << at;
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
    }
    return visited;
}

void CheckKeyboard(QWidget *window, QStringList &problems)
{
    const QSet<QWidget *> visited = VisitedByTab(window);
    auto reached = [&visited](QWidget *widget) {
        // A box that hands its focus on (an editable combo box's text part).
        for (QWidget *w : visited)
            if (w == widget || w->focusProxy() == widget || widget->isAncestorOf(w))
                return true;
        return false;
    };
    // The controls a user works with; the parts of a grid or a combo box
    // (its corner button, its text part) are reached through the whole.
    auto part = [window](QWidget *w) {
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<QTableView *>(p) || qobject_cast<QComboBox *>(p))
                return true;
        return false;
    };
    QList<QWidget *> controls;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (Shown(w) && !part(w)
            && (qobject_cast<QAbstractButton *>(w) || qobject_cast<QTableView *>(w) || qobject_cast<QLineEdit *>(w)
                || qobject_cast<QComboBox *>(w)))
            controls << w;
    }
    for (QWidget *control : controls) {
        if (reached(control))
            continue;
        // Tab enters a group of option buttons at its checked one; the arrow
        // keys move within it.
        if (auto *option = qobject_cast<QRadioButton *>(control)) {
            bool groupReached = false;
            for (QRadioButton *other : option->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
                groupReached = groupReached || (other != option && Shown(other) && reached(other));
            if (groupReached)
                continue;
        }
        problems << Describe(control) + QStringLiteral(" is not reached with Tab");
    }
}

void CheckGrids(QWidget *window, QStringList &problems)
{
    for (QTableView *grid : window->findChildren<QTableView *>()) {
        // Without a name a screen reader says only "table".
        if (QAccessible::queryAccessibleInterface(grid)->text(QAccessible::Name).trimmed().isEmpty())
            problems << Describe(grid) + QStringLiteral(" has no accessible name");
        const QStringList headings = Harness::GridHeadings(grid);
        if (headings.isEmpty())
            problems << Describe(grid) + QStringLiteral(" shows no columns");
        else if (AnnouncedHeadings(grid) != headings)
            problems << Describe(grid) + QStringLiteral(" announces ") + AnnouncedHeadings(grid).join(',')
                            + QStringLiteral(" for ") + headings.join(',');
    }
}

QStringList CheckWindow(QWidget *window)
{
    QStringList problems;
    FindUnnamed(QAccessible::queryAccessibleInterface(window), problems);
    CheckGrids(window, problems);
    CheckKeyboard(window, problems);
    return problems;
}

// Every menu entry below `menu`, submenus included.
QList<QAction *> Entries(const QList<QAction *> &actions)
{
    QList<QAction *> entries;
    for (QAction *action : actions) {
        if (action->menu())
            entries << Entries(action->menu()->actions());
        else if (!action->isSeparator())
            entries << action;
    }
    return entries;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void loginWindow();
    void everyWindowOfTheMenu();
    void gridNamedAfterWhatItLists_data();
    void gridNamedAfterWhatItLists();
    void initialPasswordBarIsReached();
};

void AccessibilityTest::cleanup()
{
    Harness::CloseAllWindows();
}

void AccessibilityTest::loginWindow()
{
    TestDatabase db;
    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    Forms::CenterOnScreen(login);
    QVERIFY(QTest::qWaitForWindowExposed(login));
    QCOMPARE(QAccessible::queryAccessibleInterface(login->ui.Text2)->text(QAccessible::Name), QString("密码："));
    const QStringList problems = CheckWindow(login);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void AccessibilityTest::everyWindowOfTheMenu()
{
    TestDatabase db;
    db.addStudent("1001", "张三", "一班");
    db.addCourse("C1", "高等数学", 4);
    db.addScore("1001", "C1", 92, "2023-1");
    MessageRecorder boxes;
    boxes.answerYes = false;
    // An entry that asks for a file in a dialog of its own is answered with
    // Cancel, so that the walk never waits for a user.
    QTimer cancelDialogs;
    connect(&cancelDialogs, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    cancelDialogs.start(50);

    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    for (QAction *entry : Entries(main->menuBar()->actions())) {
        if (entry != main->ui.tcxt && entry->isEnabled())
            Harness::Choose(entry);
    }
    // The windows only the browsers open: add, and modify with their first row.
    for (QWidget *browser : std::initializer_list<QWidget *>{Forms::Find<C_m31>(), Forms::Find<S_m41>()}) {
        QVERIFY(browser);
        for (const char *name : {"Command2", "Command3"})
            Click(browser->findChild<QAbstractButton *>(name));
    }

    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows << window;
    QStringList problems;
    QStringList checked;
    for (QWidget *window : windows) {
        if (!window || !window->isVisible() || qobject_cast<QMenu *>(window))
            continue;
        checked << window->metaObject()->className();
        problems << CheckWindow(window);
    }
    checked.sort();
    for (const char *expected : {"MDIForm1", "AddUser_m1", "ModifyPassword_m12", "S_m21", "S_m22", "S_m23", "S_m24",
                                 "C_m31", "C_m32", "C_m33", "S_m41", "S_m42", "S_m43", "S_m44", "S_m45", "TranscriptDialog"})
        QVERIFY2(checked.contains(expected), expected);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

namespace {

// The grid windows of the menu and what each grid is called.
struct NamedGrid {
    const char *window;
    QAction *Ui::MDIForm1::*entry;
    const char *name;
};
const NamedGrid kNamedGrids[] = {
    {"S_m21", &Ui::MDIForm1::cxxsjbxx_m21, "学生基本信息列表"},
    {"C_m31", &Ui::MDIForm1::cxkcxx_m31, "课程信息列表"},
    {"S_m41", &Ui::MDIForm1::jccjxxgl_m41, "成绩信息列表"},
    {"S_m44", &Ui::MDIForm1::cxgkcjjd_m42, "各科成绩绩点列表"},
    {"S_m45", &Ui::MDIForm1::cxgxqpjjd_m43, "各学期平均绩点列表"},
};

} // namespace

void AccessibilityTest::gridNamedAfterWhatItLists_data()
{
    QTest::addColumn<int>("which");
    for (int i = 0; i < int(std::size(kNamedGrids)); ++i)
        QTest::newRow(kNamedGrids[i].window) << i;
}

void AccessibilityTest::gridNamedAfterWhatItLists()
{
    QFETCH(int, which);
    const NamedGrid &expected = kNamedGrids[which];
    const auto entry = expected.entry;
    const QString name = QString::fromUtf8(expected.name);
    TestDatabase db;
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    Harness::Choose(main->ui.*entry);
    QTableView *grid = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != main && window->isVisible() && !grid)
            grid = window->findChild<QTableView *>(QStringLiteral("DataGrid1"));
    }
    QVERIFY(grid);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), name);
    QVERIFY(boxes.messages.isEmpty());
}

namespace {

// Every node below `node` that a screen reader walks to, with its parents' roles.
struct Reached {
    QAccessibleInterface *node;
    QList<QAccessible::Role> parents;
};
void Walk(QAccessibleInterface *node, QList<QAccessible::Role> parents, QList<Reached> &reached)
{
    if (!node || node->state().invisible)
        return;
    reached << Reached{node, parents};
    parents << node->role();
    for (int i = 0; i < node->childCount(); ++i)
        Walk(node->child(i), parents, reached);
}

} // namespace

// The notice of the shipped password, as a screen reader finds it: the text
// and its button in the main window's tree, the text in its status line, and
// the button pressed through the reader opens 修改密码.
void AccessibilityTest::initialPasswordBarIsReached()
{
    TestDatabase db;
    db.writeSettings("[login]\nuser=zpx\npassword=946\n");
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    const QString notice = main->initialPasswordBar()->text()->text();
    QVERIFY(notice.contains("初始密码"));

    QList<Reached> reached;
    Walk(QAccessible::queryAccessibleInterface(main), {}, reached);
    QAccessibleInterface *text = nullptr, *button = nullptr, *status = nullptr;
    for (const Reached &r : std::as_const(reached)) {
        const QString name = r.node->text(QAccessible::Name);
        if (r.node->role() == QAccessible::StaticText && name == notice)
            (r.parents.contains(QAccessible::StatusBar) ? status : text) = r.node;
        if (r.node->role() == QAccessible::PushButton && name == QStringLiteral("修改密码"))
            button = r.node;
    }
    QVERIFY2(text, "the bar's text");
    QVERIFY2(status, "the bar's text in the status line");
    QVERIFY2(button, "the bar's button");
    QVERIFY(button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY_WITH_TIMEOUT(Forms::Find<ModifyPassword_m12>() && Forms::Find<ModifyPassword_m12>()->isVisible(), 10000);
    QVERIFY(boxes.messages.isEmpty());
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
