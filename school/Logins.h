#pragma once

#include <QString>

// Accounts that are a server's own logins (ServerRoles.h): the log-in, the
// check of a password, 添加用户 and 修改密码 there. The windows ask here and
// never know the engine; on a file, and on a server database still shared
// by one role, the users table decides as before.
namespace Logins {

enum class LogInResult {
    ByAccountTable,   // the database keeps no logins of its own: check the users table
    Accepted,         // the server took the pair: the session keeps it for every connection
    Refused,          // unknown name, wrong password, or no right to this database
};

// The log-in window's check of the pair typed: on a server the name is
// that of the school's login "<database>.<user>" (ServerRoles.h). Throws
// DbError when the server cannot be reached, when the connection names no
// database, and when varnok.ini's connection names a user for a database
// whose accounts log in as themselves.
LogInResult LogIn(const QString &user, const QString &password);
// Forgets the pair taken by LogIn (a log-in that goes no further): the
// session goes on without it.
void LogOut();

// Whether the program's database is a server, which keeps the accounts'
// passwords itself: the log-in window's password box is then not filled in
// from varnok.ini, whose pair (the shipped 946) no server account has.
bool PasswordTypedAtLogIn();

// Whether the program's accounts are the server's logins (a LogIn was accepted).
bool KeptByServer();

// Whether the server takes `password` for the account `user`.
bool Verify(const QString &user, const QString &password);
// A new account: its login and its users row, with `role`.
void Add(const QString &user, const QString &password, const QString &role);
// A new password for `user`: the own account's, or (an administrator)
// another's. Throws DbError when the server refuses.
void SetPassword(const QString &user, const QString &password);

} // namespace Logins
