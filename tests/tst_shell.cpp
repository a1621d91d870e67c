// Log-in and main window: the pre-filled pair, the password check, the role
// test of the menu and closing the main window.

#include "Harness.h"

#include "app/Forms.h"
#include "app/Login.h"
#include "app/MDIForm1.h"
#include "app/WindowDb.h"
#include "db/DbError.h"
#include "school/Installation.h"
#include "school/Module1.h"
#include "school/Settings.h"
#include "school/Passwords.h"
#include "students/S_m23.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QTest>

#include <unistd.h>

using Harness::MessageRecorder;
using Harness::TestDatabase;

// Qt Test calls cleanup after each slot, so no window or logged-in user carries over into the next
// test.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void loginWindowLayout();
    void prefilledPairComesFromSettings();
    void prefilledPairLogsIn();
    void loginAttempts_data();
    void loginAttempts();
    void plainTextPasswordIsUpgradedToHash();
    void missingOrForeignDatabaseLogsNobodyIn_data();
    void missingOrForeignDatabaseLogsNobodyIn();
    void installedProgramNamesTheCommandThatMakesTheDatabase();
    void unwritableDatabaseIsSaidAtLogIn_data();
    void unwritableDatabaseIsSaidAtLogIn();
    void waitCursorWhileTheDatabaseWorks();
    void quitEndsWithoutTouchingDatabase();

    void addUserEntryFollowsRole_data();
    void addUserEntryFollowsRole();
    void statusBarSaysWhoAndWhichDatabase_data();
    void statusBarSaysWhoAndWhichDatabase();
    void menuEntriesInOrder();
    void exitClosesOnlyMainWindow();
    void standardButtonsReadChinese();
    void fileDialogSpeaksChinese();
    void questionAnsweredByKeys_data();
    void questionAnsweredByKeys();

private:
    // Writes only a [login] section, with the pair the log-in window fills in.
    void writeSettings(const TestDatabase &db, const QString &user, const QString &password);
};

void ShellTest::cleanup()
{
    Harness::CloseAllWindows();
    Module1::SetCurrentUser({}, {});
}

void ShellTest::writeSettings(const TestDatabase &db, const QString &user, const QString &password)
{
    db.writeSettings(QString("[login]\nuser=%1\npassword=%2\n").arg(user, password));
}

void ShellTest::loginWindowLayout()
{
    TestDatabase db;
    Login login;
    QCOMPARE(login.windowTitle(), QString("登陆窗口"));
    // The window size is checked exactly, in pixels.
    QCOMPARE(login.size(), QSize(662, 441));
    QCOMPARE(login.ui.Text2->echoMode(), QLineEdit::Password);
    QCOMPARE(login.ui.Command1->text(), QString("登陆"));
    QCOMPARE(login.ui.Command2->text(), QString("退出"));
    // The tab order runs from the name to the password, then to 登陆 and 退出. On show, focus starts
    // on the name.
    QCOMPARE(Harness::TabOrder(login.ui.Text1),
             QList<QWidget *>({login.ui.Text1, login.ui.Text2, login.ui.Command1, login.ui.Command2}));
    login.show();
    QCOMPARE(login.focusWidget(), login.ui.Text1);
}

void ShellTest::prefilledPairComesFromSettings()
{
    TestDatabase db;
    writeSettings(db, "zpx", "946");
    Login login;
    QCOMPARE(login.ui.Text1->text(), QString("zpx"));
    // A server's accounts never have the shipped password: it is typed there.
    QCOMPARE(login.ui.Text2->text(), Harness::OnServer() ? QString() : QString("946"));
}

void ShellTest::prefilledPairLogsIn()
{
    TestDatabase db;
    writeSettings(db, "zpx", "946");
    MessageRecorder boxes;
    auto *login = new Login();
    // With WA_DeleteOnClose a successful log-in may delete the window. The QPointer becomes null
    // then, so a window that is gone or hidden both count as closed.
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    QPointer<Login> alive(login);
    if (Harness::OnServer())   // the name pre-filled, the password typed
        Harness::Type(login->ui.Text2, "946");
    Harness::Click(login->ui.Command1);
    QVERIFY(boxes.messages.isEmpty());
    QVERIFY(alive.isNull() || !alive->isVisible());
    QVERIFY(Forms::Find<MDIForm1>());
    QCOMPARE(Module1::CurrentUserName(), QString("zpx"));
    // The role is only known after the step that loads the user's row, so checking it shows that
    // step ran.
    QCOMPARE(Module1::CurrentUserRole(), QString("管理员"));   // the load step ran
}

void ShellTest::loginAttempts_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("right pair") << "zpx" << "946" << true;
    // Blanks around both name and password are trimmed, so this pair still logs in.
    QTest::newRow("blanks around") << "  zpx " << " 946  " << true;
    QTest::newRow("wrong password") << "zpx" << "947" << false;
    QTest::newRow("unknown user") << "nobody" << "946" << false;
    QTest::newRow("empty pair") << "" << "" << false;
    // Quote marks in the name or the password must be taken as text, so these pairs are refused
    // like any wrong pair.
    QTest::newRow("injection in name") << "' or '1'='1" << "x" << false;
    QTest::newRow("injection in password") << "zpx" << "' or '1'='1" << false;
    QTest::newRow("apostrophe") << "o'neil" << "it's" << false;
}

void ShellTest::loginAttempts()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, loggedIn);
    TestDatabase db;
    MessageRecorder boxes;
    // What an earlier log-in left there is no part of this one (a server
    // checks the pair itself, with no statement of the program's).
    Module1::SqlText = SqlStatement();
    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    QPointer<Login> alive(login);
    Harness::Type(login->ui.Text1, user);
    Harness::Type(login->ui.Text2, password);
    Harness::Click(login->ui.Command1);
    if (loggedIn) {
        QVERIFY(boxes.messages.isEmpty());
        QVERIFY(Forms::Find<MDIForm1>());
        QCOMPARE(Module1::CurrentUserName(), QString("zpx"));
        // A successful log-in leaves the password's text out of the statement it ran.
        QVERIFY(!Module1::SqlText.text().contains("946"));
        return;
    }
    // A failed attempt shows exactly one warning. The window stays open with focus on the name,
    // and both fields keep what was typed.
    QCOMPARE(boxes.texts(), QStringList({" 用户名或密码错误！"}));
    QCOMPARE(boxes.messages.first().title, QString("警告"));
    QVERIFY(!alive.isNull() && alive->isVisible());
    QCOMPARE(login->focusWidget(), login->ui.Text1);
    QCOMPARE(login->ui.Text1->text(), user);
    QCOMPARE(login->ui.Text2->text(), password);
    QVERIFY(!Forms::Find<MDIForm1>());
    QVERIFY(Module1::CurrentUserName().isEmpty());
    // An empty password would be found in every text, so the check then looks for \x01 instead. A
    // password that is part of the name may show up through the name, so that case is let through.
    QVERIFY(!Module1::SqlText.text().contains(password.isEmpty() ? "\x01" : password)
            || user.contains(password));
}

void ShellTest::plainTextPasswordIsUpgradedToHash()
{
    // Skipped on the server, where the users table keeps no passwords at all.
    SKIP_ON_SERVER("a server keeps the passwords itself: text in users is none");
    TestDatabase db;
    db.exec("insert into users values ('old', 'secret', '学生')");
    MessageRecorder boxes;
    // A refused attempt leaves the stored text unchanged. Only a successful log-in with the exact
    // text replaces it with a hash.
    QVERIFY(!Harness::LogIn("old", "Secret"));   // letter case counts
    QCOMPARE(db.scalar("select 密码 from users where 用户名='old'").toString(), QString("secret"));
    QVERIFY(Harness::LogIn("old", "secret"));
    const QString stored = db.scalar("select 密码 from users where 用户名='old'").toString();
    QVERIFY(Passwords::IsHash(stored));
    QVERIFY(Passwords::Verify(stored, "secret"));
    Harness::CloseAllWindows();
    // The window from the previous log-in is closed first, so this log-in runs against the stored
    // hash alone.
    QVERIFY(Harness::LogIn("old", "secret"));   // the hash logs in too
}

void ShellTest::missingOrForeignDatabaseLogsNobodyIn_data()
{
    QTest::addColumn<QByteArray>("content");     // the file's bytes; empty: no file at all
    QTest::addColumn<QStringList>("statements"); // or changes made to a Varnok file
    QTest::addColumn<QString>("named");          // what the message must name besides the file
    QTest::newRow("missing") << QByteArray() << QStringList() << "";
    QTest::newRow("text file") << QByteArray("just some text") << QStringList() << "不是 Varnok 数据库文件";
    QTest::newRow("our table names, other columns")
        << QByteArray() << QStringList({"drop table users", "create table users (name, pw, role)"}) << "用户名";
    QTest::newRow("users without 角色")
        << QByteArray() << QStringList({"alter table users drop column 角色"}) << "角色";
}

void ShellTest::missingOrForeignDatabaseLogsNobodyIn()
{
    SKIP_ON_SERVER("about missing or foreign database files");
    QFETCH(QByteArray, content);
    QFETCH(QStringList, statements);
    QFETCH(QString, named);
    TestDatabase db;
    // The statements change the real Varnok file. When there are none, the file is removed, and
    // content, if given, then writes a new file in its place.
    for (const QString &statement : statements)
        db.exec(statement);
    if (statements.isEmpty())
        QFile::remove(db.path());
    if (!content.isEmpty()) {
        QFile file(db.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    MessageRecorder boxes;
    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    Harness::Click(login->ui.Command1);
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    QVERIFY2(boxes.lastText().contains(db.path()) && boxes.lastText().contains(named), qPrintable(boxes.lastText()));
    // The database error text must appear once, not with its prefix repeated.
    QVERIFY(!boxes.lastText().contains("数据库操作失败：数据库操作失败"));
    QVERIFY(login->isVisible());
    QVERIFY(!Forms::Find<MDIForm1>());
    // The file exists afterward only where a case made it, so a log-in attempt never creates a
    // missing database.
    QCOMPARE(QFile::exists(db.path()), !content.isEmpty() || !statements.isEmpty());   // never created
}

// Installed (the program in /usr/bin, no varnok.ini beside it), the settings
// are the system's, and a missing database is refused with the command that
// makes it. From any other folder nothing of that changes.
void ShellTest::installedProgramNamesTheCommandThatMakesTheDatabase()
{
    SKIP_ON_SERVER("about the database file of an installed program");
    // An installed package's settings file would decide which database is used, so the test cannot
    // hold then.
    if (QFile::exists(Installation::SystemIniPath()))
        QSKIP("a Varnok package is installed on this machine: its settings would choose the database");
    TestDatabase db;
    QCOMPARE(DefaultIniPath(), db.folder() + "/varnok.ini");
    QVERIFY(!Installation::RunsInstalled());

    Module1::SetProgramFolder("/usr/bin");
    // The guard sets the program folder back even when a check fails, so later tests see the build
    // folder again.
    const auto back = qScopeGuard([&] { Module1::SetProgramFolder(db.folder()); });
    QVERIFY(Installation::RunsInstalled());
    QCOMPARE(DefaultIniPath(), QString("/etc/varnok/varnok.ini"));
    MessageRecorder boxes;
    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    Harness::Type(login->ui.Text1, "zpx");
    Harness::Type(login->ui.Text2, "946");
    Harness::Click(login->ui.Command1);
    QCOMPARE(boxes.messages.size(), 1);
    // As an installed program, the message says the file is missing and gives the exact command
    // that creates it under /usr/bin.
    QVERIFY2(boxes.lastText().contains("文件不存在") && boxes.lastText().contains("sudo varnok-db create /usr/bin/student.mdb"),
             qPrintable(boxes.lastText()));
    QVERIFY(!Forms::Find<MDIForm1>());

    // The same file missing in a build folder: the message stays as it was.
    Module1::SetProgramFolder(db.folder());
    // The same window is clicked again, now from the build folder with its file removed. That
    // message names the path and not the tool.
    QFile::remove(db.path());
    boxes.clear();
    Harness::Click(login->ui.Command1);
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY2(boxes.lastText().contains(db.path()) && !boxes.lastText().contains("varnok-db"), qPrintable(boxes.lastText()));
}

namespace {

// File permissions hold for everybody but root: a test run as root tries
// them as the user nobody, for as long as the object lives. Root stays the
// saved user, so that it can come back.
class AsOrdinaryUser {
public:
    // Any other user leaves the object doing nothing. For root, real and effective ids become
    // 65534 while the saved id stays 0, so the destructor can take root back.
    AsOrdinaryUser() : root_(geteuid() == 0)
    {
        // The test stops at once if the switch fails, because the permission checks would then run
        // with root's rights.
        if (root_ && setresuid(65534, 65534, 0) != 0)
            qFatal("cannot act as nobody");
    }
    ~AsOrdinaryUser()
    {
        if (root_ && setresuid(0, 0, 0) != 0)
            qFatal("cannot act as root again");
    }

private:
    // Records whether the switch happened, so the destructor only switches back what the
    // constructor changed.
    bool root_;
};

} // namespace

void ShellTest::unwritableDatabaseIsSaidAtLogIn_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("said");
    QTest::newRow("file read-only") << true << true << "只读";
    QTest::newRow("folder read-only") << false << false << "文件夹不允许写入";
}

void ShellTest::unwritableDatabaseIsSaidAtLogIn()
{
    SKIP_ON_SERVER("about file permissions");
    QFETCH(bool, folderWritable);
    QFETCH(bool, loggedIn);
    QFETCH(QString, said);
    TestDatabase db;
    db.addStudent("1", "甲");
    const auto all = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner | QFile::ExeGroup
        | QFile::ExeOther;
    const auto write = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // The file case leaves the folder writable and the file without write. The folder case leaves
    // the file writable and the folder without write.
    QVERIFY(QFile::setPermissions(db.folder(), folderWritable ? all | write : all));
    QVERIFY(QFile::setPermissions(db.path(), folderWritable ? (all & ~QFile::ExeOwner) : all | write));
    // The folder is made writable again so the temporary folder can be removed. Leaving the inner
    // scope gives root back before this runs.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(db.folder(), all | QFile::WriteOwner); });
    MessageRecorder boxes;
    {
        AsOrdinaryUser nobody;
        // Only the log-in runs as nobody; the scope ends with it, so the checks after it run as
        // root again.
        QCOMPARE(Harness::LogIn() != nullptr, loggedIn);
    }
    // In both cases the log-in shows one message naming the file and the reason, even when it lets
    // the user in.
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY2(boxes.lastText().contains(db.path()) && boxes.lastText().contains(said), qPrintable(boxes.lastText()));
    if (!loggedIn)
        return;
    // Rows can be read; a save says why it cannot be made, in Chinese.
    boxes.clear();
    // This object lives to the end of the test, so the save below is tried as nobody, against the
    // read-only file.
    AsOrdinaryUser nobody;
    auto *window = Harness::Open<S_m23>(Forms::Find<MDIForm1>()->ui.xgxsjbxx_m23);
    Harness::TypeAll(window, {"1"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(window->ui.Text2->text(), QString("甲"));
    Harness::Type(window->ui.Text2, "乙");
    Harness::Click(window->ui.Command2);
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY2(boxes.lastText().contains(db.path()) && boxes.lastText().contains("只读"), qPrintable(boxes.lastText()));
}

void ShellTest::waitCursorWhileTheDatabaseWorks()
{
    QWidget window;
    Qt::CursorShape during = Qt::ArrowCursor;
    // TryWrite runs the lambda under an override cursor and removes it afterward. The lambda
    // records that cursor's shape while it is in place.
    QVERIFY(TryWrite(&window, [&] {
        QVERIFY(QApplication::overrideCursor());
        during = QApplication::overrideCursor()->shape();
    }));
    QCOMPARE(during, Qt::WaitCursor);
    QVERIFY(!QApplication::overrideCursor());
    // A failed write gives the cursor back before its message box waits for the user.
    MessageRecorder boxes;
    // A DbError thrown inside makes TryWrite return false and show the error's own message. By
    // then the override cursor is already gone.
    QVERIFY(!TryWrite(&window, [] { throw DbError(DbError::Kind::Busy, "数据库正忙，请稍后再试。"); }));
    QCOMPARE(boxes.texts(), QStringList({"数据库正忙，请稍后再试。"}));
    QVERIFY(!QApplication::overrideCursor());
}

void ShellTest::quitEndsWithoutTouchingDatabase()
{
    TestDatabase db;
    // With the file removed, any database use while quitting would fail or create the file, and
    // the final check would see it.
    QFile::remove(db.path());   // quitting must not need the database
    MessageRecorder boxes;
    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    QPointer<Login> alive(login);
    Harness::Click(login->ui.Command2);
    QVERIFY(alive.isNull() || !alive->isVisible());
    QVERIFY(boxes.messages.isEmpty());
    QVERIFY(!QFile::exists(db.path()));
}

void ShellTest::addUserEntryFollowsRole_data()
{
    QTest::addColumn<QVariant>("role");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("管理员") << QVariant("管理员") << true;
    QTest::newRow("学生") << QVariant("学生") << false;
    // Only the exact text 管理员 enables the entry: a trailing blank, an empty role or a null one
    // does not.
    QTest::newRow("other text") << QVariant("管理员 ") << false;
    QTest::newRow("empty") << QVariant("") << false;
    QTest::newRow("null") << QVariant() << false;
}

void ShellTest::addUserEntryFollowsRole()
{
    QFETCH(QVariant, role);
    QFETCH(bool, enabled);
    TestDatabase db;
    db.addUser("u1", "pw", role);
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn("u1", "pw");
    QVERIFY(main);
    QVERIFY(boxes.messages.isEmpty());
    // The add-user entry stays visible for every role; only whether it is enabled follows the
    // role.
    QCOMPARE(main->ui.tjyh_m11->isEnabled(), enabled);
    QVERIFY(main->ui.tjyh_m11->isVisible());
    // The current role is the stored value turned into text, so a null role reads as "".
    QCOMPARE(Module1::CurrentUserRole(), role.toString());
    QVERIFY(main->ui.xgmm_m12->isEnabled());
    QVERIFY(main->ui.cxxsjbxx_m21->isEnabled());
}

void ShellTest::statusBarSaysWhoAndWhichDatabase_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("role");
    QTest::newRow("administrator") << "zpx" << "管理员";
    QTest::newRow("student") << "stu" << "学生";
    QTest::newRow("a Chinese name") << "李老师" << "管理员";
}

void ShellTest::statusBarSaysWhoAndWhichDatabase()
{
    QFETCH(QString, user);
    QFETCH(QString, role);
    TestDatabase db;
    // zpx comes with every test database; the other names are added with the password pw-946.
    if (user != QLatin1String("zpx"))
        db.addUser(user, "pw-946", role);
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn(user, user == QLatin1String("zpx") ? "946" : "pw-946");
    QVERIFY(main);
    // The name as typed at log-in (on a server not its login "<database>.<name>"),
    // and the database: the file, or the server's database at its host.
    QString database = QStringLiteral("student.mdb");
    if (Harness::OnServer()) {
        // Takes the value of the host pair from the server's settings. If it is empty or a socket
        // folder starting with '/', the status shows localhost. For example, host=/tmp gives
        // "<database>@localhost", and host=db1 gives "<database>@db1".
        const QRegularExpression host(QStringLiteral("(?:^|;)\\s*host\\s*=\\s*([^;]*)"));
        QString named = host.match(Harness::ServerPairs()).captured(1).trimmed();
        database = db.serverDatabase() + u'@' + (named.isEmpty() || named.startsWith(u'/') ? QStringLiteral("localhost") : named);
    }
    QCOMPARE(main->sessionStatus()->text(), QStringLiteral("%1（%2）— %3").arg(user, role, database));
    QVERIFY(main->sessionStatus()->isVisible());
    // The status bar must sit below the central area, not over it.
    QVERIFY(main->statusBar()->geometry().top() >= main->centralWidget()->geometry().bottom());
    QVERIFY(boxes.messages.isEmpty());
}

void ShellTest::menuEntriesInOrder()
{
    TestDatabase db;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    QCOMPARE(main->windowTitle(), QString("Varnok"));
    QStringList captions;
    // Each top-level caption is listed, then its entries indented by two spaces. Separators have
    // no text, so they appear as a bare "  ".
    for (QAction *top : main->menuBar()->actions()) {
        captions << top->text();
        for (QAction *entry : top->menu()->actions())
            captions << "  " + entry->text();
    }
    QCOMPARE(captions, QStringList({"用户管理", "  添加用户", "  修改密码", "  操作记录", "  退出系统",
                                    "学生基本信息管理", "  查询学生基本信息", "  添加学生基本信息", "  修改学生基本信息", "  删除学生基本信息",
                                    "课程信息管理", "  查询课程信息", "  综合管理课程信息",
                                    "成绩信息管理", "  基础成绩信息管理", "  查询各科成绩绩点", "  查询各学期平均绩点",
                                    "  学生成绩总评", "  课程成绩分析",
                                    "数据", "  导入学生…", "  导入课程…", "  导入成绩…", "  ", "  打印成绩单…", "  ",
                                    "  备份数据库…", "  恢复数据库…"}));
    // None of the menu entries has a keyboard shortcut.
    for (QAction *top : main->menuBar()->actions()) {
        for (QAction *entry : top->menu()->actions())
            QVERIFY(entry->shortcut().isEmpty());
    }
}

void ShellTest::exitClosesOnlyMainWindow()
{
    TestDatabase db;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    QWidget other;   // stands for an open task window
    other.show();
    Harness::Choose(main->ui.tcxt);
    // Closing the main window may only schedule its deletion. Processing those deletions here
    // keeps Find from seeing a window that is already on its way out.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Forms::Find<MDIForm1>());
    // Leaving through the menu closes the main window but leaves other windows open.
    QVERIFY(other.isVisible());
}

void ShellTest::standardButtonsReadChinese()
{
    QVERIFY(MsgBox::InstallTranslations());
    // Holds, for each box, its title, sorted button texts and icon, plus its width and the pixel
    // width of its title.
    struct Seen {
        QString title;
        QStringList buttons;
        QMessageBox::Icon icon;
        int width;
        int titleWidth;
    };
    QList<Seen> seen;
    // Reads the real box while it is open, then answers it with its first button.
    auto answer = [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        Seen s{box->windowTitle(), {}, box->icon(), box->width(),
               box->fontMetrics().horizontalAdvance(box->windowTitle())};
        for (QAbstractButton *button : box->buttons())
            s.buttons << button->text();
        // Sorting makes the comparison independent of the order in which the style lays out the
        // buttons.
        s.buttons.sort();
        seen << s;
        box->buttons().first()->click();
    };
    QTimer::singleShot(0, answer);
    MsgBox::Warning(nullptr, "x");
    QTimer::singleShot(0, answer);
    MsgBox::Question(nullptr, "y");
    QTimer::singleShot(0, answer);
    MsgBox::SelectRecord(nullptr);
    QTimer::singleShot(0, answer);
    MsgBox::Information(nullptr, "z");
    QTimer::singleShot(0, answer);
    MsgBox::FileSaved(nullptr, "f");
    QCOMPARE(seen.size(), 5);
    QCOMPARE(seen[0].title, QString("警告"));
    QCOMPARE(seen[0].buttons, QStringList({"确定"}));
    QCOMPARE(seen[0].icon, QMessageBox::Warning);
    QCOMPARE(seen[1].title, QString("确认"));
    // (&N) and (&Y) mark N and Y as the keys that answer the question.
    QCOMPARE(seen[1].buttons, QStringList({"否(&N)", "是(&Y)"}));   // shown as 否(N) 是(Y)
    QCOMPARE(seen[1].icon, QMessageBox::NoIcon);
    QCOMPARE(seen[2].title, QString("Varnok"));
    QCOMPARE(seen[2].buttons, QStringList({"确定"}));
    QCOMPARE(seen[2].icon, QMessageBox::NoIcon);
    // What the program's own windows report: a notice, not a warning.
    QCOMPARE(seen[3].title, QString("提示"));
    QCOMPARE(seen[3].buttons, QStringList({"确定"}));
    QCOMPARE(seen[3].icon, QMessageBox::Information);
    QCOMPARE(seen[4].title, QString("提示"));
    QCOMPARE(seen[4].buttons, QStringList({"打开所在文件夹(&O)", "确定"}));
    QCOMPARE(seen[4].icon, QMessageBox::Information);
    // Even the short "请选择记录" box leaves its title room beside the
    // frame's icon and buttons.
    for (const Seen &s : seen)
        QVERIFY2(s.width >= s.titleWidth + 120, qPrintable(s.title + ": " + QString::number(s.width)));
}

void ShellTest::questionAnsweredByKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Y") << int(Qt::Key_Y) << true;
    QTest::newRow("N") << int(Qt::Key_N) << false;
}

void ShellTest::questionAnsweredByKeys()
{
    QFETCH(int, key);
    QFETCH(bool, yes);
    // The key is sent from inside the question's own event loop. Y must answer yes and N no, with
    // no click at all.
    QTimer::singleShot(0, [key] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key(key));
    });
    QCOMPARE(MsgBox::Question(nullptr, "是否删除?"), yes);
}

void ShellTest::fileDialogSpeaksChinese()
{
    QVERIFY(MsgBox::InstallTranslations());
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("成绩.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.flush();
    // The fixed modification time gives the date column a known year to look for.
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 13), QTime(11, 29)), QFileDevice::FileModificationTime));
    file.close();

    // Qt's own dialog, as it shows without a desktop's file chooser.
    QFileDialog dialog(nullptr, QStringLiteral("导入成绩"), folder.path());
    // Qt's own dialog is forced, so the texts come from Qt's translations rather than from a
    // desktop's chooser.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    auto *model = dialog.findChild<QFileSystemModel *>();
    QVERIFY(model);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QModelIndex name = model->index(file.fileName());
    // The file model fills its rows in the background, so the size cell is polled until it shows
    // 字节.
    QTRY_VERIFY(model->data(name.siblingAtColumn(1)).toString().contains(QStringLiteral("字节")));

    QStringList shown;
    // Collects every header, the file's cells, each label and each button's text, so that no
    // English word anywhere in the dialog goes unchecked.
    for (int column = 0; column < model->columnCount(); ++column)
        shown << model->headerData(column, Qt::Horizontal).toString() << model->data(name.siblingAtColumn(column)).toString();
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        shown << label->text();
    for (const QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        shown << button->text();
    const QString all = shown.join(u'|');
    for (const char *english : {"bytes", "Dec", "Look in", "File name", "Files of type", "Cancel", "Open", "Size", "Date Modified"})
        QVERIFY2(!all.contains(QLatin1String(english)), qPrintable(english + QStringLiteral(" in ") + all));
    QVERIFY2(all.contains(QStringLiteral("2026")), qPrintable(all));
    // The month name shows that the system locale is Chinese, which is what the date column uses.
    QCOMPARE(QLocale::system().monthName(12), QStringLiteral("十二月"));
    dialog.reject();
}

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
