/*
 * Collects a user name, a password typed twice and a role, and creates the account. Command1_Click
 * refuses empty boxes or hidden characters, a name already in users, and passwords that differ.
 * Where the server keeps the logins, addLogin hands the account to Logins::Add. Otherwise a new
 * users row is appended, holding a hash of the password and the chosen role. Form_Load runs from
 * the constructor after setupUi, so the form opens with Option1 checked, and a successful write
 * checks it again.
 */
#include "AddUser_m1.h"

#include "app/Boxes.h"
#include "app/WindowDb.h"
#include "school/Logins.h"
#include "school/Module1.h"
#include "school/Passwords.h"

AddUser_m1::AddUser_m1(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    // The window keeps the size the designer gave it and cannot be resized.
    setFixedSize(size());
    ui.Text1->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &AddUser_m1::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &AddUser_m1::Command2_Click);

    Form_Load();
}

void AddUser_m1::Form_Load()
{
    ui.Option1->setChecked(true);
}

void AddUser_m1::Command1_Click()
{
    const auto filled = FilledBoxes(this, {{ui.Text1, QStringLiteral("用户名")},
                                           {ui.Text2, QStringLiteral("密码")},
                                           {ui.Text3, QStringLiteral("确认密码")}});
    if (!filled)
        return;
    const QString &userName = filled->at(0);
    const QString &password = filled->at(1);
    const QString &confirmation = filled->at(2);

    // The name is checked before the passwords are compared, so a taken name is reported even when
    // the two passwords also differ.
    Module1::SqlText = SqlStatement(QStringLiteral("select 用户名 from users where 用户名='%1'"), {userName});
    const RecordsetPtr existing = RunSqlText(this);
    if (!existing)
        return;
    // Any row at all means the name is taken, and the focus goes back to Text1.
    if (!existing->Eof())
        return Refuse(this, ui.Text1, QStringLiteral(" 该用户名已经存在，请修改新增的用户名！"));

    if (password != confirmation)
        return Refuse(this, ui.Text2, QStringLiteral(" 两次输入的密码不一致！"));

    // The server path makes its own login and users row, so none of the local row-writing below
    // runs.
    if (Logins::KeptByServer())
        return addLogin(userName, password);

    // The whole table is read only to get a recordset that AddNew can append a row to.
    Module1::SqlText = SqlStatement(QStringLiteral("select * from users"));
    const RecordsetPtr users = RunSqlText(this);
    if (!users)
        return;
    const bool written = SaveThenEmpty(this, [&] {
        // Only the hash is kept; the typed password goes no further.
        const QString hash = Passwords::Hash(password);
        users->AddNew();
        users->Fields(QStringLiteral("用户名")) = userName;
        users->Fields(QStringLiteral("密码")) = hash;
        // When neither option is checked, this code leaves 角色 unassigned.
        if (ui.Option1->isChecked())
            users->Fields(QStringLiteral("角色")) = QStringLiteral("管理员");
        if (ui.Option2->isChecked())
            users->Fields(QStringLiteral("角色")) = QStringLiteral("学生");
        users->Update();
    }, QStringLiteral(" 用户添加成功！"), {ui.Text1, ui.Text2, ui.Text3});
    // Only after a successful write; if it fails, the boxes and the chosen role stay as typed.
    if (written)
        ui.Option1->setChecked(true);
}

// The server makes the account: its login (the password goes there only
// as a verifier made here) and its users row, in one transaction.
void AddUser_m1::addLogin(const QString &userName, const QString &password)
{
    const QString role = ui.Option1->isChecked() ? QStringLiteral("管理员")
        : ui.Option2->isChecked()                ? QStringLiteral("学生")
                                                 : QString();
    const bool written = SaveThenEmpty(this, [&] { Logins::Add(userName, password, role); },
                                       QStringLiteral(" 用户添加成功！"), {ui.Text1, ui.Text2, ui.Text3});
    if (written)
        ui.Option1->setChecked(true);
}

void AddUser_m1::Command2_Click()
{
    close();
}
