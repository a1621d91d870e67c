// User accounts: the add-user and change-password windows, opened from the
// main window's menu and driven as a user does.

#include "Harness.h"

#include "accounts/AddUser_m1.h"
#include "accounts/ModifyPassword_m12.h"
#include "app/Forms.h"
#include "app/InitialPasswordBar.h"
#include "app/MDIForm1.h"
#include "app/grid_query/Adodc.h"
#include "school/DatabaseFile.h"
#include "school/Module1.h"
#include "school/Passwords.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using Harness::MessageRecorder;
using Harness::TestDatabase;

namespace {

// Geometry in pixels of each named child, as laid out in the window.
void CompareGeometry(QWidget *window, const QList<QPair<QString, QRect>> &expected)
{
    for (const auto &[name, rect] : expected) {
        auto *child = window->findChild<QWidget *>(name);
        QVERIFY2(child, qPrintable(name));
        QCOMPARE(child->geometry(), rect);
    }
}

QString StoredPassword(const TestDatabase &db, const QString &user)
{
    return db.scalar("select 密码 from users where 用户名=?", {user}).toString();
}

QStringList AllStoredPasswords(const TestDatabase &db)
{
    QStringList stored;
    for (const QStringList &row : db.rows("select 用户名, 密码 from users order by 用户名"))
        stored << row.join('|');
    return stored;
}

AddUser_m1 *OpenAddUser(MDIForm1 *main)
{
    return Harness::Open<AddUser_m1>(main->ui.tjyh_m11);
}

ModifyPassword_m12 *OpenChangePassword(MDIForm1 *main)
{
    return Harness::Open<ModifyPassword_m12>(main->ui.xgmm_m12);
}

// Logs in, as the administrator unless told, and opens the window from the
// menu; nullptr when either failed.
AddUser_m1 *LogInToAddUser()
{
    return Harness::LogInAndOpen<AddUser_m1>(&Ui::MDIForm1::tjyh_m11);
}

ModifyPassword_m12 *LogInToChangePassword(const QString &user = "zpx", const QString &password = "946")
{
    return Harness::LogInAndOpen<ModifyPassword_m12>(&Ui::MDIForm1::xgmm_m12, user, password);
}

QStringList ListedNames(ModifyPassword_m12 *window)
{
    QStringList names;
    for (int i = 0; i < window->ui.DataCombo1->count(); ++i)
        names << window->ui.DataCombo1->itemText(i);
    return names;
}

const QString kSentinel = QStringLiteral("select 'untouched'");

// Types into the three boxes and presses the first button, which refuses:
// one warning with `message`, the focus in the box named `focus`, the boxes
// as typed, and no look-up when a box was empty.
template <typename Window>
void CheckRefused(const MessageRecorder &boxes, Window *window, const QStringList &typed, const QString &message,
                  const QString &focus)
{
    Harness::TypeAll(window, typed);
    Module1::SqlText = kSentinel;
    Harness::Click(window->ui.Command1);

    QCOMPARE(boxes.texts(), QStringList({message}));
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    QCOMPARE(boxes.messages.first().title, QString("警告"));
    QCOMPARE(window->focusWidget()->objectName(), focus);
    QCOMPARE(Harness::BoxTexts(window), typed);
    if (message.endsWith("不能为空！"))
        QCOMPARE(Module1::SqlText.text(), kSentinel);
}

} // namespace

class AccountsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void addUserWindowLayout();
    void addUserRefusals_data();
    void addUserRefusals();
    void addUserStoresAccount_data();
    void addUserStoresAccount();
    void addUserReopensEmpty();

    void changePasswordWindowLayout();
    void studentChangesOnlyOwnPassword();
    void administratorChangesAnotherAccount();
    void changeRefusals_data();
    void changeRefusals();
    void typedAccountNames_data();
    void typedAccountNames();
    void plainTextPasswordStillMatches();
    void userListReadOncePerOpening();
    void userListComesFromTheProgramFolder();

    void initialPasswordBar_data();
    void initialPasswordBar();
    void initialPasswordBarGoesOnceChanged();
};

void AccountsTest::cleanup()
{
    Harness::CloseAllWindows();
    Module1::SetCurrentUser({}, {});
    Module1::SqlText = SqlStatement();
}

void AccountsTest::addUserWindowLayout()
{
    TestDatabase db;
    MessageRecorder boxes;
    AddUser_m1 *window = LogInToAddUser();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(boxes.messages.isEmpty());

    QCOMPARE(window->windowTitle(), QString("添加用户"));
    QCOMPARE(window->size(), QSize(420, 283));
    CompareGeometry(window, {{"Label1", {72, 32, 57, 17}},    {"Text1", {152, 32, 129, 18}},
                             {"Label2", {72, 88, 49, 17}},    {"Text2", {152, 79, 129, 18}},
                             {"Label3", {72, 136, 73, 25}},   {"Text3", {152, 128, 129, 18}},
                             {"Label4", {72, 192, 57, 25}},   {"Option1", {152, 184, 81, 25}},
                             {"Option2", {248, 184, 97, 25}}, {"Command1", {104, 232, 65, 33}},
                             {"Command2", {232, 232, 65, 33}}});
    const auto &ui = window->ui;
    QCOMPARE(QStringList({ui.Label1->text(), ui.Label2->text(), ui.Label3->text(), ui.Label4->text(),
                          ui.Option1->text(), ui.Option2->text(), ui.Command1->text(), ui.Command2->text()}),
             QStringList({"用户名：", "密码：", "确认密码：", "角色：", "管理员", "学生", "添加", "退出"}));
    // The add-user boxes show the password as typed.
    QCOMPARE(ui.Text2->echoMode(), QLineEdit::Normal);
    QCOMPARE(ui.Text3->echoMode(), QLineEdit::Normal);
    QVERIFY(ui.Text1->text().isEmpty() && ui.Text2->text().isEmpty() && ui.Text3->text().isEmpty());
    QVERIFY(ui.Option1->isChecked());
    QVERIFY(!ui.Option2->isChecked());
    QVERIFY(!ui.Command1->autoDefault() && !ui.Command2->autoDefault());
    QCOMPARE(Harness::TabOrder(ui.Text1), QList<QWidget *>({ui.Text1, ui.Text2, ui.Text3, ui.Option1, ui.Option2,
                                                            ui.Command1, ui.Command2}));
    QCOMPARE(window->focusWidget(), ui.Text1);

    // The two roles are one group.
    Harness::Click(ui.Option2);
    QVERIFY(ui.Option2->isChecked());
    QVERIFY(!ui.Option1->isChecked());
}

void AccountsTest::addUserRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    const QString existing = " 该用户名已经存在，请修改新增的用户名！";
    const QString unequal = " 两次输入的密码不一致！";
    QTest::newRow("all empty") << "" << "" << "" << "用户名不能为空！" << "Text1";
    QTest::newRow("name blank") << "   " << "pw" << "pw" << "用户名不能为空！" << "Text1";
    QTest::newRow("password empty") << "new" << "" << "pw" << "密码不能为空！" << "Text2";
    QTest::newRow("password blank") << "new" << "  " << "" << "密码不能为空！" << "Text2";
    QTest::newRow("confirmation empty") << "new" << "pw" << "" << "确认密码不能为空！" << "Text3";
    QTest::newRow("confirmation blank") << "new" << "pw" << "   " << "确认密码不能为空！" << "Text3";
    QTest::newRow("existing name") << "zpx" << "pw" << "pw" << existing << "Text1";
    QTest::newRow("existing name with blanks") << "  zpx " << "pw" << "pw" << existing << "Text1";
    QTest::newRow("existing name wins over unequal") << "zpx" << "pw" << "other" << existing << "Text1";
    QTest::newRow("existing name with apostrophe") << "o'neil" << "pw" << "pw" << existing << "Text1";
    QTest::newRow("letter case differs") << "new" << "Secret" << "secret" << unequal << "Text2";
    QTest::newRow("inner blank differs") << "new" << "pass word" << "password" << unequal << "Text2";
}

void AccountsTest::addUserRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TestDatabase db;
    db.addUser("o'neil", "x", "学生");
    const int users = db.count("users");
    MessageRecorder boxes;
    AddUser_m1 *window = LogInToAddUser();
    QVERIFY(window);
    Harness::Click(window->ui.Option2);
    CheckRefused(boxes, window, {name, password, confirmation}, message, focus);
    QCOMPARE(db.count("users"), users);
    QVERIFY(window->ui.Option2->isChecked());
}

void AccountsTest::addUserStoresAccount_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("student");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<QString>("role");

    QTest::newRow("administrator") << "admin2" << "pw1" << "pw1" << false << "admin2" << "pw1" << "管理员";
    QTest::newRow("student") << "stu" << "pw2" << "pw2" << true << "stu" << "pw2" << "学生";
    QTest::newRow("blanks around, unequal blanks") << "  spaced  " << " pw3" << "pw3   " << true << "spaced" << "pw3"
                                                   << "学生";
    QTest::newRow("name differing in letter case") << "ZPX" << "pw4" << "pw4" << false << "ZPX" << "pw4" << "管理员";
    QTest::newRow("apostrophes") << "o'neil" << "it's" << "it's" << true << "o'neil" << "it's" << "学生";
    QTest::newRow("injection text") << "' or '1'='1" << "' or '1'='1" << "' or '1'='1" << false << "' or '1'='1"
                                    << "' or '1'='1" << "管理员";
}

void AccountsTest::addUserStoresAccount()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, student);
    QFETCH(QString, storedName);
    QFETCH(QString, storedPassword);
    QFETCH(QString, role);
    TestDatabase db;
    MessageRecorder boxes;
    AddUser_m1 *window = LogInToAddUser();
    QVERIFY(window);
    Harness::TypeAll(window, {name, password, confirmation});
    if (student)
        Harness::Click(window->ui.Option2);
    Harness::Click(window->ui.Command1);

    QCOMPARE(boxes.texts(), QStringList({" 用户添加成功！"}));
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    QCOMPARE(boxes.messages.first().title, QString("警告"));
    QCOMPARE(db.count("users"), 2);
    QCOMPARE(db.rows("select 用户名, 角色 from users where 用户名<>'zpx'"), QList<QStringList>({{storedName, role}}));
    // A file keeps the password's hash in the row; a server keeps the
    // password itself, with the account's login, and the row holds none.
    const QString stored = StoredPassword(db, storedName);
    QVERIFY2(Harness::OnServer() ? stored.isEmpty() : Passwords::IsHash(stored), qPrintable(stored));
    QVERIFY(db.logsIn(storedName, storedPassword));
    QVERIFY(!Module1::SqlText.text().contains(storedPassword) || storedName.contains(storedPassword));

    // Ready for the next account: boxes empty, 管理员 proposed, focus where it was.
    QVERIFY(window->ui.Text1->text().isEmpty());
    QVERIFY(window->ui.Text2->text().isEmpty());
    QVERIFY(window->ui.Text3->text().isEmpty());
    QVERIFY(window->ui.Option1->isChecked());
    QCOMPARE(window->focusWidget(), window->ui.Command1);
    QVERIFY(window->isVisible());

    // The account logs in with the trimmed password; its role decides
    // whether it may add users.
    Harness::CloseAllWindows();
    MDIForm1 *main = Harness::LogIn(storedName, storedPassword);
    QVERIFY(main);
    QCOMPARE(main->ui.tjyh_m11->isEnabled(), !student);
    QVERIFY(main->ui.tjyh_m11->isVisible());
}

void AccountsTest::addUserReopensEmpty()
{
    TestDatabase db;
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    AddUser_m1 *window = OpenAddUser(main);
    QVERIFY(window);
    Harness::TypeAll(window, {"half", "typed", ""});
    Harness::Click(window->ui.Option2);

    // Chosen again while open: the same window, as it was.
    QCOMPARE(OpenAddUser(main), window);
    QCOMPARE(window->ui.Text2->text(), QString("typed"));
    QVERIFY(window->ui.Option2->isChecked());

    Harness::Click(window->ui.Command2);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Forms::Find<AddUser_m1>());
    QCOMPARE(db.count("users"), 1);

    window = OpenAddUser(main);
    QVERIFY(window);
    QVERIFY(window->ui.Text1->text().isEmpty() && window->ui.Text2->text().isEmpty());
    QVERIFY(window->ui.Option1->isChecked());
    QVERIFY(boxes.messages.isEmpty());
}

void AccountsTest::changePasswordWindowLayout()
{
    TestDatabase db;
    db.addUser("u1", "pw", "学生");
    db.addUser("a2", "pw", "管理员");
    MessageRecorder boxes;
    ModifyPassword_m12 *window = LogInToChangePassword();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(boxes.messages.isEmpty());

    QCOMPARE(window->windowTitle(), QString("修改密码"));
    QCOMPARE(window->size(), QSize(336, 281));
    CompareGeometry(window, {{"Label1", {32, 40, 73, 25}},    {"DataCombo1", {128, 40, 137, 22}},
                             {"Label2", {32, 88, 81, 17}},    {"Text1", {128, 88, 137, 18}},
                             {"Label3", {32, 128, 57, 17}},   {"Text2", {128, 128, 137, 18}},
                             {"Label4", {32, 168, 73, 17}},   {"Text3", {128, 168, 137, 18}},
                             {"Command1", {56, 224, 81, 33}}, {"Command2", {200, 224, 81, 33}}});
    const auto &ui = window->ui;
    QCOMPARE(QStringList({ui.Label1->text(), ui.Label2->text(), ui.Label3->text(), ui.Label4->text(),
                          ui.Command1->text(), ui.Command2->text()}),
             QStringList({"用户名：", "原密码：", "新密码：", "新密码确认：", "确定", "退出"}));
    for (QLineEdit *box : {ui.Text1, ui.Text2, ui.Text3}) {
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        QVERIFY(!box->testAttribute(Qt::WA_InputMethodEnabled));
        QVERIFY(box->text().isEmpty());
    }
    QVERIFY(!ui.Command1->autoDefault() && !ui.Command2->autoDefault());

    // Every account, in the table's order; the administrator starts on the own name.
    QCOMPARE(ListedNames(window), QStringList({"zpx", "u1", "a2"}));
    QVERIFY(ui.DataCombo1->isEnabled());
    QCOMPARE(ui.DataCombo1->currentText(), QString("zpx"));
    // Where the server keeps the passwords, the names are all it reads: no
    // account but an administrator may read the rest of users there.
    QCOMPARE(window->Adodc1().RecordSource(), QString(Harness::OnServer() ? "select 用户名 from users;" : "select * from users;"));
    QCOMPARE(Harness::TabOrder(ui.DataCombo1),
             QList<QWidget *>({ui.DataCombo1, ui.Text1, ui.Text2, ui.Text3, ui.Command1, ui.Command2}));
    QCOMPARE(window->focusWidget(), ui.DataCombo1);
}

void AccountsTest::studentChangesOnlyOwnPassword()
{
    TestDatabase db;
    db.addUser("stu", "old", "学生");
    MessageRecorder boxes;
    ModifyPassword_m12 *window = LogInToChangePassword("stu", "old");
    QVERIFY(window);

    QVERIFY(!window->ui.DataCombo1->isEnabled());
    QCOMPARE(window->ui.DataCombo1->currentText(), QString("stu"));
    QCOMPARE(window->focusWidget(), window->ui.Text1);

    Harness::TypeAll(window, {"  old ", " new ", "new  "});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"修改密码成功！"}));
    QCOMPARE(boxes.messages.first().title, QString("警告"));
    QCOMPARE(boxes.messages.first().kind, MsgBox::Kind::Warning);
    QVERIFY(window->ui.Text1->text().isEmpty());
    QVERIFY(window->ui.Text2->text().isEmpty());
    QVERIFY(window->ui.Text3->text().isEmpty());
    QCOMPARE(window->ui.DataCombo1->currentText(), QString("stu"));
    QCOMPARE(window->focusWidget(), window->ui.Command1);
    // The row keeps a hash on a file, nothing on a server (which keeps the password).
    QVERIFY(Harness::OnServer() ? StoredPassword(db, "stu").isEmpty() : Passwords::IsHash(StoredPassword(db, "stu")));
    QVERIFY(db.logsIn("stu", "new"));
    QVERIFY(!Module1::SqlText.text().contains("old") && !Module1::SqlText.text().contains("new"));
    QCOMPARE(Module1::CurrentUserName(), QString("stu"));

    Harness::CloseAllWindows();
    boxes.clear();
    QVERIFY(!Harness::LogIn("stu", "old"));
    QCOMPARE(boxes.texts(), QStringList({" 用户名或密码错误！"}));
    QVERIFY(Harness::LogIn("stu", "new"));
}

void AccountsTest::administratorChangesAnotherAccount()
{
    TestDatabase db;
    db.addUser("u1", "u1pw", "学生");
    MessageRecorder boxes;
    ModifyPassword_m12 *window = LogInToChangePassword();
    QVERIFY(window);
    QComboBox *combo = window->ui.DataCombo1;
    combo->setCurrentIndex(combo->findText("u1"));
    QCOMPARE(combo->currentText(), QString("u1"));

    // The administrator's own password does not open another account.
    const QString before = StoredPassword(db, "u1");
    Harness::TypeAll(window, {"946", "changed", "changed"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 原密码错误！"}));
    QCOMPARE(window->focusWidget(), window->ui.Text1);
    QCOMPARE(StoredPassword(db, "u1"), before);
    QVERIFY(db.logsIn("u1", "u1pw"));

    boxes.clear();
    Harness::Type(window->ui.Text1, "u1pw");
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"修改密码成功！"}));
    QVERIFY(db.logsIn("u1", "changed"));
    QCOMPARE(combo->currentText(), QString("u1"));

    Harness::CloseAllWindows();
    QVERIFY(!Harness::LogIn("u1", "u1pw"));
    QVERIFY(Harness::LogIn("u1", "changed"));
    Harness::CloseAllWindows();
    QVERIFY(Harness::LogIn("zpx", "946"));   // the administrator's own is untouched
}

void AccountsTest::changeRefusals_data()
{
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    const QString wrong = " 原密码错误！";
    const QString unequal = " 两次输入的密码不一致！";
    QTest::newRow("all empty") << "" << "" << "" << "原密码不能为空！" << "Text1";
    QTest::newRow("old blank") << "   " << "New" << "New" << "原密码不能为空！" << "Text1";
    QTest::newRow("new empty") << "Secret" << "" << "New" << "新密码不能为空！" << "Text2";
    QTest::newRow("only confirmation empty") << "Secret" << "New" << "" << "新密码确认不能为空！" << "Text3";
    QTest::newRow("wrong old") << "Secre" << "New" << "New" << wrong << "Text1";
    QTest::newRow("old in other letter case") << "secret" << "New" << "New" << wrong << "Text1";
    QTest::newRow("wrong old wins over unequal") << "nope" << "New" << "Other" << wrong << "Text1";
    QTest::newRow("injection as old") << "' or '1'='1" << "New" << "New" << wrong << "Text1";
    QTest::newRow("confirmation in other letter case") << "Secret" << "New" << "new" << unequal << "Text2";
    QTest::newRow("confirmation differs") << "Secret" << "New" << "Newer" << unequal << "Text2";
}

void AccountsTest::changeRefusals()
{
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TestDatabase db;
    db.addUser("u1", "Secret", "学生");
    MessageRecorder boxes;
    ModifyPassword_m12 *window = LogInToChangePassword("u1", "Secret");
    QVERIFY(window);
    const QStringList before = AllStoredPasswords(db);
    CheckRefused(boxes, window, {oldPassword, newPassword, confirmation}, message, focus);
    QCOMPARE(AllStoredPasswords(db), before);
    QVERIFY(db.logsIn("u1", "Secret"));
    QCOMPARE(window->ui.DataCombo1->currentText(), QString("u1"));
    QVERIFY(!Module1::SqlText.text().contains(oldPassword) || oldPassword.isEmpty());
}

void AccountsTest::typedAccountNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("changed");   // the account changed, empty for none

    QTest::newRow("unknown name") << "nobody" << "946" << "";
    QTest::newRow("empty name") << "" << "946" << "";
    QTest::newRow("injection as name") << "' or '1'='1" << "946" << "";
    QTest::newRow("prefix of a name") << "o'" << "it's" << "";
    QTest::newRow("name with apostrophe") << "o'neil" << "it's" << "o'neil";
    QTest::newRow("blanks around") << "  o'neil " << "it's" << "o'neil";
    QTest::newRow("name differing in letter case") << "O'NEIL" << "it's" << "";
}

void AccountsTest::typedAccountNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, oldPassword);
    QFETCH(QString, changed);
    TestDatabase db;
    db.addUser("o'neil", "it's", "学生");
    MessageRecorder boxes;
    ModifyPassword_m12 *window = LogInToChangePassword();
    QVERIFY(window);
    const QStringList before = AllStoredPasswords(db);
    Harness::Type(window->ui.DataCombo1->lineEdit(), typed);
    QCOMPARE(window->ui.DataCombo1->currentText(), typed);   // what was typed, not completed
    Harness::TypeAll(window, {oldPassword, "fresh'pw", "fresh'pw"});
    Harness::Click(window->ui.Command1);

    QVERIFY(!Module1::SqlText.text().contains(oldPassword));
    QVERIFY(!Module1::SqlText.text().contains("fresh"));
    if (changed.isEmpty()) {
        QCOMPARE(boxes.texts(), QStringList({" 原密码错误！"}));
        QCOMPARE(window->focusWidget(), window->ui.Text1);
        QCOMPARE(AllStoredPasswords(db), before);
        QVERIFY(db.logsIn("o'neil", "it's"));
        QCOMPARE(db.count("users"), 2);
        return;
    }
    QCOMPARE(boxes.texts(), QStringList({"修改密码成功！"}));
    QVERIFY(db.logsIn(changed, "fresh'pw"));
    QVERIFY(db.logsIn("zpx", "946"));
}

void AccountsTest::plainTextPasswordStillMatches()
{
    SKIP_ON_SERVER("a server keeps the passwords itself: text in users is none");
    TestDatabase db;
    db.exec("insert into users values ('old', 'secret', '学生')");
    MessageRecorder boxes;
    ModifyPassword_m12 *window = LogInToChangePassword();
    QVERIFY(window);
    window->ui.DataCombo1->setCurrentIndex(window->ui.DataCombo1->findText("old"));

    Harness::TypeAll(window, {"Secret", "hashed", "hashed"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 原密码错误！"}));
    QCOMPARE(StoredPassword(db, "old"), QString("secret"));

    boxes.clear();
    Harness::Type(window->ui.Text1, "secret");
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"修改密码成功！"}));
    const QString stored = StoredPassword(db, "old");
    QVERIFY(Passwords::IsHash(stored));
    QVERIFY(Passwords::Verify(stored, "hashed"));
}

void AccountsTest::userListReadOncePerOpening()
{
    TestDatabase db;
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ModifyPassword_m12 *changeWindow = OpenChangePassword(main);
    QVERIFY(changeWindow);
    AddUser_m1 *addWindow = OpenAddUser(main);
    QVERIFY(addWindow);
    Harness::TypeAll(addWindow, {"later", "pw", "pw"});
    Harness::Click(addWindow->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 用户添加成功！"}));

    QCOMPARE(OpenChangePassword(main), changeWindow);
    QCOMPARE(ListedNames(changeWindow), QStringList({"zpx"}));

    Harness::Click(changeWindow->ui.Command2);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Forms::Find<ModifyPassword_m12>());
    changeWindow = OpenChangePassword(main);
    QVERIFY(changeWindow);
    QCOMPARE(ListedNames(changeWindow), QStringList({"zpx", "later"}));
    QCOMPARE(changeWindow->ui.DataCombo1->currentText(), QString("zpx"));
}

void AccountsTest::userListComesFromTheProgramFolder()
{
    SKIP_ON_SERVER("about a database file missing from the current folder");
    TestDatabase db;
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    // The current folder holds another database: the list, the look-up and
    // the change all use the one beside the program.
    QTemporaryDir elsewhere;
    DatabaseFile::Create(QDir(elsewhere.path()).filePath("student.mdb"), "other", "pw");
    QDir::setCurrent(elsewhere.path());
    ModifyPassword_m12 *window = OpenChangePassword(main);
    QVERIFY(window);
    QVERIFY(boxes.messages.isEmpty());
    QCOMPARE(ListedNames(window), QStringList({"zpx"}));

    Harness::TypeAll(window, {"946", "947", "947"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"修改密码成功！"}));
    QVERIFY(Passwords::Verify(StoredPassword(db, "zpx"), "947"));
}


void AccountsTest::initialPasswordBar_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("shown");
    const QString shipped = "[login]\nuser=zpx\npassword=946\n";
    QTest::newRow("administrator, shipped password") << shipped << "zpx" << "946" << true;
    QTest::newRow("another administrator, shipped password") << shipped << "boss" << "946" << true;
    QTest::newRow("administrator, another password") << shipped << "amy" << "own-pw" << false;
    QTest::newRow("student, shipped password") << shipped << "stu" << "946" << false;
    QTest::newRow("varnok.ini names no password") << "[login]\nuser=zpx\n" << "zpx" << "946" << false;
    QTest::newRow("varnok.ini ships another password") << "[login]\nuser=zpx\npassword=own-pw\n" << "zpx" << "946"
                                                       << false;
}

// The bar is a notice on the main window, never a message box: the log-in
// flow stays as it is.
void AccountsTest::initialPasswordBar()
{
    QFETCH(QString, settings);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, shown);
    TestDatabase db;
    db.writeSettings(settings);
    db.addUser("boss", "946", "管理员");
    db.addUser("amy", "own-pw", "管理员");
    db.addUser("stu", "946", "学生");
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn(user, password);
    QVERIFY(main);
    QVERIFY(boxes.messages.isEmpty());
    InitialPasswordBar *bar = main->initialPasswordBar();
    QCOMPARE(bar->isVisible(), shown);
    if (shown) {
        QVERIFY(bar->text()->text().contains("初始密码"));
        QCOMPARE(bar->changeButton()->text(), QString("修改密码"));
    }
}

void AccountsTest::initialPasswordBarGoesOnceChanged()
{
    TestDatabase db;
    db.writeSettings("[login]\nuser=zpx\npassword=946\n");
    db.addUser("stu", "stu-pw", "学生");
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    InitialPasswordBar *bar = main->initialPasswordBar();
    QVERIFY(bar->isVisible());

    Harness::Click(bar->changeButton());
    ModifyPassword_m12 *window = Forms::Find<ModifyPassword_m12>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->ui.DataCombo1->currentText(), QString("zpx"));

    // Another account's password, or the own one set to the shipped text
    // again, leaves the notice where it is.
    window->ui.DataCombo1->setCurrentIndex(window->ui.DataCombo1->findText("stu"));
    Harness::TypeAll(window, {"stu-pw", "stu-new", "stu-new"});
    Harness::Click(window->ui.Command1);
    QVERIFY(bar->isVisible());
    window->ui.DataCombo1->setCurrentIndex(window->ui.DataCombo1->findText("zpx"));
    Harness::TypeAll(window, {"946", " 946", "946 "});
    Harness::Click(window->ui.Command1);
    QVERIFY(bar->isVisible());
    // A refused change leaves it too.
    Harness::TypeAll(window, {"wrong", "mine", "mine"});
    Harness::Click(window->ui.Command1);
    QVERIFY(bar->isVisible());

    Harness::TypeAll(window, {"946", "mine", "mine"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"修改密码成功！", "修改密码成功！", " 原密码错误！", "修改密码成功！"}));
    QVERIFY(!bar->isVisible());

    // Closed and opened again from the menu, the window still reports.
    Harness::Click(window->ui.Command2);
    window = OpenChangePassword(main);
    QVERIFY(window);
    Harness::TypeAll(window, {"mine", "946", "946"});
    Harness::Click(window->ui.Command1);
    QVERIFY(bar->isVisible());
}

QTEST_MAIN(AccountsTest)
#include "tst_accounts.moc"
