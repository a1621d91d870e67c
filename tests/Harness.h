#pragma once

#include "app/Forms.h"
#include "app/MDIForm1.h"
#include "app/MsgBox.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QLineEdit;
class QTableView;
class QThread;
class QWidget;

namespace Harness {

class Direct;

// The engine the suite runs on: SQLite files unless VARNOK_TEST_ENGINE is
// "postgresql", when every test gets a database of its own on the server that
// VARNOK_TEST_SERVER names ("host=…;port=…;user=…", the password in
// PGPASSFILE). scripts/test.sh runs the suite once on each.
bool OnServer();
// The server's key words as a connection string's pairs, the test server's
// user (its administrator) among them; "" on SQLite.
QString ServerPairs();
// Drops a server database made in a test and every role of its school: its
// logins "<database>.…" and the four roles named after it.
void DropServerDatabase(const QString &database);
// Sets up an empty server database as earlier versions did, for tests of
// what an upgrade starts from: one shared role (the test server's) owns
// everything, the connection string names it, and the program writes the
// audit trail. An administrator `adminName` whose password is hashed in users.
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
// a database of its own, made as `varnok-db create` makes one (each account
// a login of the server), that varnok.ini in the folder names. On a server
// the program starts logged in as zpx, as a desk after its log-in (ActAs and
// LogIn change that), and is logged out when the object goes.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();

    QString folder() const { return dir_.path(); }
    QString path() const { return dir_.filePath(QStringLiteral("student.mdb")); }
    // What the program connects with: the file's, or what a desk's varnok.ini
    // names for the server database (no user: each person logs in).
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

    // Direct access for fixtures and for reading back what a window wrote, as
    // the server's administrator. Writes are the fixture's, not the program's:
    // on a server they leave no audit rows, as on a file.
    void exec(const QString &sql, const QVariantList &binds = {}) const;
    // Runs a statement that may be refused: the database's error text, or "".
    QString tryExec(const QString &sql) const;
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const;
    QList<QStringList> rows(const QString &sql, const QVariantList &binds = {}) const;
    int count(const QString &table) const;

    void addStudent(const QString &number, const QString &name, const QString &className = {}) const;
    void addCourse(const QString &number, const QString &name, const QVariant &credits) const;
    void addScore(const QString &student, const QString &course, const QVariant &score, const QString &term) const;
    // An account that logs in with `password`: on a file its hash in users, on
    // a server a login of the school and its users row.
    void addUser(const QString &name, const QString &password, const QVariant &role) const;
    // A trigger `when` ("before insert on stud") for each row: on SQLite it
    // runs `fileAction`, on a server the PL/pgSQL `serverAction`.
    void addTrigger(const QString &name, const QString &when, const QString &fileAction, const QString &serverAction) const;

    // Whether `user` logs in with `password`: on a file the users row's hash
    // (or older plain text) matches it, on a server the server takes the pair
    // for the school's login of `user`.
    bool logsIn(const QString &user, const QString &password) const;
    // On a server: the program's connections log in as `user` from now on
    // (ActAs). A name without an account gets a login of the school's own,
    // in the group `role` names, and no users row, as a file's session has none.
    void logInAs(const QString &user, const QString &role) const;

private:
    std::unique_ptr<Direct> direct() const;

    QTemporaryDir dir_;
    QString previousDir_;
    QString serverDatabase_;
    QThread *home_;   // the thread that made it
    // The password of each account the harness made or knows (server).
    mutable QHash<QString, QString> passwords_;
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
// load step do, for tests that use the data layer without windows. On a
// server the program's connections then log in as `user`'s login of the
// newest TestDatabase (TestDatabase::logInAs).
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
