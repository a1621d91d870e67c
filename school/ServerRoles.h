#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class Connection;

// A school's database on a PostgreSQL server in which each account is a
// login of the server (roles_pg.sql): an owner of the school's objects, a
// keeper that alone makes and changes the school's logins, a group for
// administrators and one for every other account, all named after the
// database, and an audit trail that the server writes itself.
//
// A login is named "<database>.<用户名>": each school has its own names, so
// that a district's schools never have to agree on their accounts, and a
// database whose name holds a dot is refused. The school's functions change
// only the logins its keeper made, known by oid.
namespace ServerRoles {

struct Names {
    QString owner;    // "<database>_owner"
    QString keeper;   // "<database>_logins"
    QString admin;    // "<database>_admin"
    QString staff;    // "<database>_staff"
};
// The roles of the database `connection` is on. Throws DbError when the
// database's name cannot name them (too long, or holding a dot).
Names For(Connection &connection);

// The server's name of the account `user` of the database `database`.
QString LoginName(const QString &database, const QString &user);
// Throws DbError, saying why, when the server cannot hold `user` as typed
// as a login of `database` (empty, control characters, over 63 bytes).
void RequireAccountName(const QString &database, const QString &user);

// Whether the database is in this layout: it writes its own audit rows and
// its accounts log in to the server as themselves. Asks the catalogue, for a
// tool about to change the layout; the writes ask Audit::WrittenByDatabase().
bool InPlace(Connection &connection);
// The trigger only this layout has.
inline const QString kAuditInPlaceTrigger = QStringLiteral("stud_audit_added");

enum class Setting {
    NewDatabase,   // every role is made; a name the cluster has is refused
    Upgrade,       // an older layout's groups are kept when they are plain groups
};
// Makes the school's four roles and lets the database in only through its
// two groups. Inside the caller's transaction, as a server administrator
// (a role with CREATEROLE that owns the database). Throws DbError, naming
// them, when a role of those names cannot be the school's.
void PrepareRoles(Connection &connection, Setting setting);

// Runs `change` as the owner, so that what it makes is the owner's.
void AsOwner(Connection &connection, const std::function<void()> &change);

// The keeper's account functions, the grants, the audit triggers: the rest
// of the layout, once the tables exist (made by the owner). Returns the
// names of the functions and triggers made.
QStringList InstallRules(Connection &connection);

// Whether the layout in the database is the one this program makes.
bool LayoutIsCurrent(Connection &connection);

// The names of the functions, triggers, views the program makes (lower case,
// as the server keeps them), earlier versions' included.
QStringList OwnObjectNames(const QString &kind);

// A login for every users row that has none of the school's yet, made by
// the keeper, without a password (a file's hashes are no server password):
// these cannot log in until one is set. Returns their 用户名. Throws
// DbError, naming them, when the cluster already has a role of such a name.
QStringList AddMissingLogins(Connection &connection);

// Members of the school's groups that are no login of the school's own
// (an older layout's logins, named as the accounts): they leave the groups.
// Returns their names.
QStringList RemoveStrangers(Connection &connection);

// Makes `name` a new account with `password` (its verifier made here) and
// its users row with `role`. As the tool (a server administrator) or an
// administrator, inside the caller's transaction.
void CreateAccount(Connection &connection, const QString &name, const QString &password, const QString &role);

// Sets the password of one of this school's accounts, as the tool or an
// administrator. Throws DbError when `name` is none of them.
void SetPassword(Connection &connection, const QString &name, const QString &password);

// Sets the password of the account `connection` logged in as.
void SetOwnPassword(Connection &connection, const QString &password);

} // namespace ServerRoles
