#pragma once

#include <QString>

// What a connection string names: the provider (one switch for the engine)
// and either the database file, resolved against FileBaseFolder(), or a
// PostgreSQL server in libpq's own key words.
struct ConnectionTarget {
    enum class Provider { EmbeddedFile, PostgreSQL };
    Provider provider = Provider::EmbeddedFile;
    QString dataSource;   // absolute path of the database file
    QString conninfo;     // "host='…' port='…' dbname='…'" for libpq, without the user and password
    QString server;       // how a message names the server: "host:port/dbname"
    QString host;         // the host named ("localhost" for libpq's default), "" when a service file names it
    QString database;     // the dbname named, "" when left to a service file or libpq's default
    QString user;         // the server login, "" for libpq's default; given to libpq as the user, never in conninfo
    QString password;     // the session's log-in password (Session.h), given to libpq beside conninfo; never in conninfo
};

// Parses "key=value;key=value". Keys are case-insensitive and blanks around
// keys and values are ignored. Throws DbError on an unknown provider, a
// missing data source, an unknown server key word or a password.
ConnectionTarget ParseConnectionString(const QString &connectionString);

// The provider text that names a PostgreSQL server.
inline QString PostgreSqlProvider() { return QStringLiteral("PostgreSQL"); }

// The folder a relative Data Source is found in: the program's folder unless
// set (tests point it at a temporary folder; "" goes back to the program's).
void SetFileBaseFolder(const QString &folder);
QString FileBaseFolder();
