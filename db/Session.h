#pragma once

#include "db/ConnectionString.h"

#include <QString>
#include <memory>

class DatabaseRules;

// One person's work with one database: made at log-in (or by a tool when it
// starts) and handed down to every connection, read, write, rights check and
// audit record made for them. Nothing of it is process-wide, so two sessions
// in one process (a test's, a benchmark's several schools) never see each
// other's user, password or rules.
//
//  - The credentials typed at log-in (`logIn`) are kept in memory only and
//    go into the target of every connection to a server that names no user
//    of its own; a connection gives them to the engine as the user name and
//    the password, never inside a string that is parsed, kept or shown.
//  - `userName` and `role` are for the rules and the audit; the data layer
//    never reads them itself.
//  - Without rules nothing may be written and no table is required.
struct Session {
    struct LogIn {
        QString login;      // the server login ("varnok.zpx"), "" when the database keeps no logins
        QString password;
    };

    ConnectionTarget target;   // the database, with the log-in's credentials when it is a server
    LogIn logIn;
    QString userName;   // the account as the program names it ("zpx"), what the audit records
    QString role;       // the account's 角色
    std::shared_ptr<const DatabaseRules> rules;

    // The same person on the database `other` names: a server whose
    // connection names no user is reached with the log-in's pair.
    Session on(ConnectionTarget other) const
    {
        Session moved = *this;
        if (other.provider == ConnectionTarget::Provider::PostgreSQL && other.user.isEmpty() && !logIn.login.isEmpty()) {
            other.user = logIn.login;
            other.password = logIn.password;
        }
        moved.target = std::move(other);
        return moved;
    }
};
