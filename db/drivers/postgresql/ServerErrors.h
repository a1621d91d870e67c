#pragma once

#include "db/DbError.h"

#include <QString>

// What a PostgreSQL server said when it refused something, for turning into
// the message a user reads. Classified by SQLSTATE, never by wording; the
// message text only lends a column or constraint name when the server's
// error fields do not carry one.
struct ServerFault {
    QString sqlState;      // five characters, "" when the connection failed
    QString message;       // the server's (or libpq's) primary message
    QString constraint;    // the constraint that failed, when known
    QString column;        // the column that failed, when known
    QString table;         // the table a write was aimed at, when known
    QString server;        // "host:port/dbname"
    bool connectionLost = false;
};

DbError ServerError(const ServerFault &fault);

// A connection that could not be made: the server cannot be reached, the
// database does not exist, or the log-in was refused (wrong password, no
// password in the password file). `typedPassword`: the password was the one
// the person typed at log-in, not one from a password file, so a refusal
// means it changed since (or the account went) and the advice is to log in
// again.
enum class PasswordSource { File, Typed };
DbError ServerConnectFailure(const QString &server, const QString &user, const QString &libpqMessage,
                             PasswordSource source = PasswordSource::File);

// The table an INSERT, UPDATE or DELETE writes to ("" for anything else).
QString WrittenTable(const QString &sql);
