#include "ModifyPassword_m12.h"

#include "app/Boxes.h"
#include "app/MsgBox.h"
#include "app/WindowDb.h"
#include "app/grid_query/Adodc.h"
#include "school/Logins.h"
#include "school/Module1.h"
#include "school/Passwords.h"
#include "school/Settings.h"

#include <QLineEdit>

ModifyPassword_m12::ModifyPassword_m12(QWidget *parent)
    : QWidget(parent), adodc1_(new Adodc(this))
{
    ui.setupUi(this);
    setFixedSize(size());
    for (QLineEdit *box : {ui.Text1, ui.Text2, ui.Text3})
        box->setAttribute(Qt::WA_InputMethodEnabled, false);
    // The name used is exactly what the box shows: no completion from the
    // list, which could silently turn a typed name into another account's.
    ui.DataCombo1->setCompleter(nullptr);
    // A screen reader meets the box's text part on its own: it too is named
    // by the label.
    ui.DataCombo1->lineEdit()->setAccessibleName(ui.Label1->text());
    // Where accounts are the server's logins, every other account may read
    // the names of users and never its password column.
    adodc1_->SetRecordSource(Logins::KeptByServer() ? QStringLiteral("select 用户名 from users;")
                                                    : QStringLiteral("select * from users;"));

    connect(ui.Command1, &QPushButton::clicked, this, &ModifyPassword_m12::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &ModifyPassword_m12::Command2_Click);

    fillUserNames();
    Form_Load();
}

// The list is read once per opening; accounts added meanwhile appear the next
// time the window opens.
void ModifyPassword_m12::fillUserNames()
{
    if (!adodc1_->Refresh()) {
        MsgBox::Warning(this, QStringLiteral("无法读取用户名列表：") + adodc1_->LastError());
        return;
    }
    adodc1_->WaitUntilRead();   // the list is used whole
    const Recordset &users = *adodc1_->Recordset();
    const int column = users.ColumnIndex(QStringLiteral("用户名"));
    if (column < 0)
        return;
    const int rows = users.RecordCount();
    QStringList names;
    names.reserve(rows);
    for (int row = 0; row < rows; ++row)
        names << users.CellText(row, column).toString();
    ui.DataCombo1->addItems(names);
}

void ModifyPassword_m12::Form_Load()
{
    const bool administrator = IsAdministrator(Module1::CurrentSession());
    if (!administrator)
        ui.DataCombo1->setEnabled(false);
    const int listed = ui.DataCombo1->findText(Module1::CurrentUserName(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ui.DataCombo1->setCurrentIndex(listed);
    ui.DataCombo1->setEditText(Module1::CurrentUserName());

    if (administrator)
        ui.DataCombo1->setFocus();
    else
        ui.Text1->setFocus();
}

void ModifyPassword_m12::Command1_Click()
{
    const auto filled = FilledBoxes(this, {{ui.Text1, QStringLiteral("原密码")},
                                           {ui.Text2, QStringLiteral("新密码")},
                                           {ui.Text3, QStringLiteral("新密码确认")}});
    if (!filled)
        return;
    const QString &oldPassword = filled->at(0);
    const QString &newPassword = filled->at(1);
    const QString &confirmation = filled->at(2);

    // The account is found by name alone; the old password is checked
    // against what is stored and never goes into a statement.
    const QString userName = ui.DataCombo1->currentText().trimmed();
    if (Logins::KeptByServer())
        return changeLogin(userName, oldPassword, newPassword, confirmation);
    Module1::SqlText = SqlStatement(QStringLiteral("select * from users where 用户名='%1'"), {userName});
    const RecordsetPtr user = RunSqlText(this);
    if (!user)
        return;
    bool matches = false;
    if (!TryWrite(this, [&] {
            matches = !user->Eof() && Passwords::Verify(user->Fields(QStringLiteral("密码")).Text(), oldPassword);
        }))
        return;
    if (!matches)
        return Refuse(this, ui.Text1, QStringLiteral(" 原密码错误！"));

    if (newPassword != confirmation)
        return Refuse(this, ui.Text2, QStringLiteral(" 两次输入的密码不一致！"));

    const bool saved = SaveThenEmpty(this, [&] {
        user->Fields(QStringLiteral("密码")) = Passwords::Hash(newPassword);
        user->Update();
    }, QStringLiteral("修改密码成功！"), {ui.Text1, ui.Text2, ui.Text3});
    if (saved)
        emit passwordChanged(userName, IsShippedPassword(newPassword));
}

// The server checks the old password (a log-in with it) and keeps the new
// one: the own account's, or, for an administrator, the chosen account's.
void ModifyPassword_m12::changeLogin(const QString &userName, const QString &oldPassword, const QString &newPassword,
                                     const QString &confirmation)
{
    bool matches = false;
    if (!TryWrite(this, [&] { matches = Logins::Verify(userName, oldPassword); }))
        return;
    if (!matches)
        return Refuse(this, ui.Text1, QStringLiteral(" 原密码错误！"));
    if (newPassword != confirmation)
        return Refuse(this, ui.Text2, QStringLiteral(" 两次输入的密码不一致！"));
    const bool saved = SaveThenEmpty(this, [&] { Logins::SetPassword(userName, newPassword); },
                                     QStringLiteral("修改密码成功！"), {ui.Text1, ui.Text2, ui.Text3});
    if (saved)
        emit passwordChanged(userName, IsShippedPassword(newPassword));
}

void ModifyPassword_m12::Command2_Click()
{
    close();
}
