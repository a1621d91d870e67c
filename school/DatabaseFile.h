#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Connection;

// Making new database files. The program itself never does this; the
// database tool and the tests do.
namespace DatabaseFile {

enum class Engine { File, Server, Older, OlderServer };

// The statements of schema.sql (or schema_pg.sql for a server), one by one;
// Older: the views earlier versions made in a file (schema_older.sql);
// OlderServer: those they made on a server (schema_older_pg.sql).
QStringList SchemaStatements(Engine engine = Engine::File);
// The statements of an SQL script's text, one by one (lines of "--" comments left out).
QStringList SqlStatements(const QString &script);

// Creates `path` with the tables, the views and one administrator account
// (password stored hashed). In a setgid folder the file is made readable and
// writable by the folder's group and by no one else. Throws DbError if the
// file exists or cannot be written.
void Create(const QString &path, const QString &adminName, const QString &adminPassword);

// Adds to an existing database the tables, views and triggers of schema.sql
// that it lacks (for a file made before the audit trail and the cumulative
// figures), and makes again a view as an older version defined it
// (schema_older.sql), touching nothing else; a new score_totals (or
// score_rank_counts) is filled from the scores.
// Returns their names. Throws DbError when the file is missing or not a
// Varnok database.
QStringList Upgrade(const QString &path);

// Sums every student's scores afresh into score_totals, inside the caller's
// transaction: for a database whose totals were not kept by its own triggers
// (a file brought in from elsewhere). Throws DbError.
void RefreshTotals(Connection &connection);

// Adds a small school: three classes of students, a handful of courses and
// their scores over two semesters, each row recorded in the audit trail.
// Needs a session that may write (Rights). `target` is a file or a server's
// connection string.
void AddSample(const QString &target);

// A connection string ("Provider=PostgreSQL;host=…") rather than a file name.
bool IsServerConnection(const QString &target);
// The connection string of a file or, unchanged, of a server.
QString ToolConnectionString(const QString &target);

// Sets up an empty database on a PostgreSQL server: the tables, the views,
// the roles of the database and the server-written audit (ServerRoles.h),
// and one administrator account, a login of the server, in one
// transaction. Run by a server administrator (the database's owner, with
// CREATEROLE). Throws DbError, changing nothing, when the database already
// holds any of the tables or views, the cluster has a role of the school's
// names, or the server cannot hold the administrator's name.
void CreateOnServer(const QString &connectionString, const QString &adminName, const QString &adminPassword);

// The server's name of the account `user` of the school `connectionString`
// names ("<database>.<user>").
QString ServerLoginOf(const QString &connectionString, const QString &user);

struct ServerUpgrade {
    QStringList made;              // tables, views, functions and triggers made (again)
    bool logins = false;           // the accounts became logins of the school's own
    QStringList withoutPassword;   // those of them without a password yet
    QStringList strangers;         // logins of an older layout that left the school's groups
};

// Brings a server database up to date, keeping every row, in one
// transaction. A schema holding functions, operators, types, triggers,
// rules or policies that the program did not make is refused, naming them,
// and nothing is changed. Otherwise every view, trigger and function is
// made again from the program's own text, the tables it lacks are made (a
// new score_totals filled from the scores), and the school's roles and rules
// are put in place (ServerRoles.h). A database made with one shared role,
// or with logins named as its accounts by an earlier version, gets a login
// of the school's own for each account: those cannot know a password yet
// and get none until one is set; the older logins leave the school's
// groups and are named. Throws DbError, changing nothing, on any failure or
// when there is nothing to do.
ServerUpgrade UpgradeServer(const QString &connectionString);

// Sets the password of one account of a server database in that layout.
void SetServerPassword(const QString &connectionString, const QString &name, const QString &password);

struct CopiedTable {
    QString table;
    qint64 fileRows = 0;
    qint64 serverRows = 0;
};

// Copies every row of an existing database file into an empty server
// database (set up as CreateOnServer does, the accounts coming from the
// file), in one transaction whose counts are checked table by table. Throws
// DbError, leaving the server database empty, on any failure. The accounts
// become logins without a password, named in `withoutPassword`.
QList<CopiedTable> CopyToServer(const QString &file, const QString &connectionString, QStringList *withoutPassword = nullptr);

} // namespace DatabaseFile
