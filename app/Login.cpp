#include "Login.h"

#include "Artwork.h"
#include "Boxes.h"
#include "Forms.h"
#include "MDIForm1.h"
#include "MsgBox.h"
#include "WindowDb.h"
#include "app/grid_query/Adodc.h"
#include "db/DbError.h"
#include "school/Logins.h"
#include "school/Module1.h"
#include "school/Passwords.h"
#include "school/Settings.h"

Login::Login(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    ui.Image1->setPixmap(DecorativePicture(ui.Image1->size()));
    ui.Text2->setAttribute(Qt::WA_InputMethodEnabled, false);

    const LoginDefaults defaults = ReadLoginDefaults(DefaultIniPath());
    ui.Text1->setText(defaults.userName);
    if (!Logins::PasswordTypedAtLogIn())
        ui.Text2->setText(defaults.password);
    ui.Text1->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &Login::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &Login::Command2_Click);
}

void Login::Command1_Click()
{
    const QString userName = Trimmed(ui.Text1);
    const QString password = Trimmed(ui.Text2);

    // Where each account is a login of the server, the server checks the
    // pair; elsewhere the users table does.
    Logins::LogInResult server = Logins::LogInResult::ByAccountTable;
    if (!TryWrite(this, [&] { server = Logins::LogIn(userName, password); }))
        return;
    std::optional<bool> matches = server == Logins::LogInResult::Refused ? std::optional<bool>(false)
        : server == Logins::LogInResult::Accepted                       ? hasAccount(userName)
                                                                        : accountTableMatches(userName, password);
    if (matches != true)
        Logins::LogOut();
    if (!matches)
        return;   // the look-up failed, and said why
    if (!*matches)
        return Refuse(this, ui.Text1, QStringLiteral(" 用户名或密码错误！"));
    Adodc::PrepareFirstRead();

    // A file that cannot be written is said so now, not at the first save.
    QString readOnly;
    if (!TryWrite(this, [&] { readOnly = Module1::ReadOnlyWarning(); }))
        return;
    if (!readOnly.isEmpty())
        MsgBox::Warning(this, readOnly);

    Module1::SetCurrentUser(userName);
    MDIForm1 &main = Forms::Get<MDIForm1>();
    if (IsShippedPassword(password))
        main.NoteShippedPassword();
    Forms::CenterOnScreen(&main);
    close();
}

std::optional<bool> Login::accountTableMatches(const QString &userName, const QString &password)
{
    // The account is found by name alone; the password is checked against
    // its hash and never goes into a statement.
    Module1::SqlText = SqlStatement(QStringLiteral("select * from users where 用户名='%1'"), {userName});
    const RecordsetPtr user = RunSqlText(this);
    if (!user)
        return std::nullopt;
    bool matches = false;
    if (!TryWrite(this, [&] { matches = !user->Eof() && passwordMatches(user->Fields(QStringLiteral("密码")).Text(), userName, password); }))
        return std::nullopt;
    return matches;
}

std::optional<bool> Login::hasAccount(const QString &userName)
{
    // A login of the server that has no users row is no account of this school.
    Module1::SqlText = SqlStatement(QStringLiteral("select 用户名 from users where 用户名='%1'"), {userName});
    const RecordsetPtr user = RunSqlText(this);
    if (!user)
        return std::nullopt;
    return !user->Eof();
}

bool Login::passwordMatches(const QString &stored, const QString &userName, const QString &password)
{
    if (!Passwords::Verify(stored, password))
        return false;
    if (!Passwords::IsHash(stored)) {
        // An account from before hashing: store its hash now that it is known.
        // The account writes its own row, in a session of its own, as it may.
        try {
            Session account = Module1::SessionOn(Module1::MakeConnectionString());
            account.userName = userName;
            const RecordsetPtr user = Recordset::Open(Connection::Open(account),
                                                      SqlStatement(QStringLiteral("select * from users where 用户名='%1'"), {userName}));
            if (!user->Eof() && user->Fields(QStringLiteral("密码")).Text() == stored) {
                user->Fields(QStringLiteral("密码")) = Passwords::Hash(password);
                user->Update();
            }
        } catch (const DbError &) {
            // The log-in stands; the upgrade is tried again next time.
        }
    }
    return true;
}

void Login::Command2_Click()
{
    close();
}
