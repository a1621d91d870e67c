#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class Connection;

// A school's database on a PostgreSQL server in which each account is a
// login of the server (roles_pg.sql): a NOLOGIN owner of everything, a
// group for administrators and one for every other account, named after
// the database, and an audit trail that the server writes itself.
namespace ServerRoles {

struct Names {
    QString owner;   // "<database>_owner"
    QString admin;   // "<database>_admin"
    QString staff;   // "<database>_staff"
};
// The roles of the database `connection` is on. Throws DbError when the
// database's name is too long for role names.
Names For(Connection &connection);

// Whether the database is in this layout: it writes its own audit rows and
// its accounts log in to the server as themselves.
bool InPlace(Connection &connection);

// Puts the database's tables (already there, owned by whoever made them)
// into this layout: the roles, grants and triggers, every table, view and
// function handed to the owner. Runs inside the caller's transaction, as a
// server administrator (the database's owner, with CREATEROLE).
void Install(Connection &connection);

// Runs `change` as the owner (so that what it makes is the owner's), then
// gives again every right roles_pg.sql gives, so that a view made again is
// read as before. Inside the caller's transaction, on a database in this
// layout, as a server administrator.
void AsOwner(Connection &connection, const std::function<void()> &change);

// Makes again each of roles_pg.sql's functions that an older version made
// (DatabaseFile::RemakeOlderServerFunctions); run it through AsOwner.
// Returns their names.
QStringList RemakeOlderFunctions(Connection &connection);

// A login for every users row that has none yet, in the group its 角色
// names. A login cannot be made with a password the server does not know
// (a file's hashes): these log in with no password at all until one is set.
// Returns their names. Throws DbError, naming them, when a name is taken by
// a server login that is not a plain one (a server administrator, say).
QStringList AddMissingLogins(Connection &connection);

// Makes `name` a new login of this database with `password` (its verifier
// made here), and its users row with `role`. As the tool: a server
// administrator's connection inside its transaction.
void CreateAccount(Connection &connection, const QString &name, const QString &password, const QString &role);

// Sets the password of one of this database's accounts, as the tool or an
// administrator. Throws DbError when `name` is none of them.
void SetPassword(Connection &connection, const QString &name, const QString &password);

// Sets the password of the account `connection` logged in as.
void SetOwnPassword(Connection &connection, const QString &password);

} // namespace ServerRoles
