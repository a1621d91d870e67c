#pragma once

#include "app/Forms.h"
#include "app/MDIForm1.h"
#include "app/MsgBox.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>

class QAbstractButton;
class QAction;
class QLineEdit;
class QTableView;
class QWidget;

namespace Harness {

// The engine the suite runs on: SQLite files unless VARNOK_TEST_ENGINE is
// "postgresql", when every test gets a database of its own on the server that
// VARNOK_TEST_SERVER names ("host=…;port=…;user=…", the password in
// PGPASSFILE). scripts/test.sh runs the suite once on each.
bool OnServer();
// The server's key words as a connection string's pairs, "" on SQLite.
QString ServerPairs();
// Sets up an empty server database as earlier versions did, and as the
// suite runs on: one shared role (the test server's) owns everything, the
// connection string names it, and the program writes the audit trail. An
// administrator `adminName` whose password is hashed in users.
void CreateSharedRoleDatabase(const QString &connectionString, const QString &adminName, const QString &adminPassword);
// A test about SQLite files only (their paths, WAL, damage) skips on a server.
#define SKIP_ON_SERVER(why) \
    do { \
        if (Harness::OnServer()) \
            QSKIP(why); \
    } while (false)

// A fresh folder, made the program's folder and the current directory for as
// long as the object lives, and a fresh database (tables, views,
// administrator zpx / 946): its own student.mdb in the folder, or on a server
// a database of its own that varnok.ini in the folder names.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();

    QString folder() const { return dir_.path(); }
    QString path() const { return dir_.filePath(QStringLiteral("student.mdb")); }
    // What the program connects with (the file's, or the server database's).
    QString connectionString() const;
    // What the server's administrator connects with (the test server's
    // role, which set the school up): on SQLite the file's.
    QString toolConnectionString() const;
    // What a command-line tool is given: the file's path, or the server's connection string.
    QString target() const { return OnServer() ? toolConnectionString() : path(); }
    // Writes varnok.ini in the folder: `settings` (a [login] section, say),
    // with the [database] line that keeps the program on this database.
    void writeSettings(const QString &settings) const;
    // The server database's name ("" on SQLite).
    QString serverDatabase() const { return serverDatabase_; }

    // Direct access for fixtures and for reading back what a window wrote.
    void exec(const QString &sql, const QVariantList &binds = {}) const;
    // Runs a statement that may be refused: the database's error text, or "".
    QString tryExec(const QString &sql) const;
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const;
    QList<QStringList> rows(const QString &sql, const QVariantList &binds = {}) const;
    int count(const QString &table) const;

    void addStudent(const QString &number, const QString &name, const QString &className = {}) const;
    void addCourse(const QString &number, const QString &name, const QVariant &credits) const;
    void addScore(const QString &student, const QString &course, const QVariant &score, const QString &term) const;
    void addUser(const QString &name, const QString &password, const QVariant &role) const;   // password stored hashed
    // A trigger `when` ("before insert on stud") for each row: on SQLite it
    // runs `fileAction`, on a server the PL/pgSQL `serverAction`.
    void addTrigger(const QString &name, const QString &when, const QString &fileAction, const QString &serverAction) const;

private:
    QTemporaryDir dir_;
    QString previousDir_;
    QString serverDatabase_;
};

// The rows of a statement on any database file (or server connection string), as text.
QList<QStringList> RowsOf(const QString &file, const QString &sql, const QVariantList &binds = {});

// Records every message box and answers questions with `answerYes`.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();

    QList<MsgBox::Message> messages;
    bool answerYes = true;
    // Whether a "file saved" box is answered with 打开所在文件夹.
    bool openFolder = false;
    // Called as each message comes, while the program waits for its answer:
    // to look at what else is on screen then.
    std::function<void(const MsgBox::Message &)> onMessage;

    QString lastText() const { return messages.isEmpty() ? QString() : messages.last().text; }
    QStringList texts() const;
    void clear() { messages.clear(); }
};

// Typing and clicking as a user does.
void Type(QLineEdit *box, const QString &text);   // replaces the box's text
// A push button is clicked in its middle; a radio button or check box on its
// indicator, since its middle may lie beyond a short caption, where a click
// does nothing.
void Click(QAbstractButton *button);
void Choose(QAction *menuEntry);

// Chooses a menu entry and returns the window it opened (nullptr if none).
template <typename Window>
Window *Open(QAction *menuEntry)
{
    Choose(menuEntry);
    return Forms::Find<Window>();
}

// A window's boxes Text1, Text2, ..., as many as it has, in order.
QList<QLineEdit *> Boxes(QWidget *window);
// What those boxes show, in order.
QStringList BoxTexts(QWidget *window);
// Types texts[i] into box i of `window`; boxes beyond the list are emptied.
void TypeAll(QWidget *window, const QStringList &texts);

// What a grid shows: its column headings, and one list of cell texts per row.
QStringList GridHeadings(QTableView *grid);
QList<QStringList> GridRows(QTableView *grid);
// The cells of one column, top to bottom.
QStringList GridColumn(QTableView *grid, int column);
// Clicks a row of a grid, making it the current row.
void SelectRow(QTableView *grid, int row);
// Clicks the grid row whose first cell (and second, when given) reads so;
// false when no row does.
bool SelectGridRow(QTableView *grid, const QString &first, const QString &second = {});

// The widgets the Tab key visits in `window`, in order, starting from
// `first` (the whole cycle once).
QList<QWidget *> TabOrder(QWidget *first);

// Makes the session `user`'s with `role`, as a log-in and the main window's
// load step do, for tests that use the data layer without windows.
void ActAs(const QString &user, const QString &role);

// Logs in through the log-in window and returns the main window (nullptr
// when the log-in failed).
MDIForm1 *LogIn(const QString &user = QStringLiteral("zpx"), const QString &password = QStringLiteral("946"));

// Logs in and opens a window through its menu entry, named as a member of the
// main window's form (&Ui::MDIForm1::tjyh_m11); nullptr when the log-in
// failed or nothing opened.
template <typename Window>
Window *LogInAndOpen(QAction *Ui::MDIForm1::*entry, const QString &user = QStringLiteral("zpx"),
                     const QString &password = QStringLiteral("946"))
{
    MDIForm1 *main = LogIn(user, password);
    return main ? Open<Window>(main->ui.*entry) : nullptr;
}

// Closes every top-level window (between tests).
void CloseAllWindows();

} // namespace Harness
