#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

// The benchmark's side door to the database: the folder the program runs in,
// direct statements for choosing and tidying up rows, and the engine's own
// client (sqlite3 for a file, psql for a server) or grep doing the reading a
// figure compares the program with. None of it goes through a window; any
// failure ends the benchmark through Fail().

// A folder holding the database as student.mdb, made the program's folder
// and the current directory by Enter(), as the program expects. Given a
// server's connection string it holds a varnok.ini naming that server
// instead; given an empty name it holds nothing yet (a file may be made at
// file()).
class Workspace {
public:
    explicit Workspace(const QString &database);

    QString folder() const { return dir_.path(); }
    QString file() const { return dir_.filePath(QStringLiteral("student.mdb")); }
    bool onServer() const;
    // The file, or the server's connection string.
    QString target() const { return onServer() ? database_ : file(); }
    QString scratch(const QString &name) const { return dir_.filePath(name); }
    void Enter() const;

private:
    QString database_;
    QTemporaryDir dir_;
};

// Direct statements for choosing and tidying up rows, outside any timing:
// every row of `sql` on `target` (a file or a server's connection string) as
// text, its values bound.
QList<QStringList> Query(const QString &target, const QString &sql, const QVariantList &binds = {});

// The number of rows `statement` gives on the workspace's database.
int Count(const Workspace &workspace, QString statement);

// The engine's own client reading the statement: sqlite3, or psql copying
// its rows out as text. Its output goes to `output` (nowhere when empty);
// returns its wall time in milliseconds.
double Sqlite(const Workspace &workspace, const QString &statement, const QString &output = {});
// That command as the table names it.
QString ReferenceTool(const Workspace &workspace, const QString &statement);
// "sqlite3" or "psql".
QString ClientName(const Workspace &workspace);

// grep -F -i -c: how many lines of the text file `file` hold `text`, case aside.
int GrepCount(const QString &text, const QString &file);
// The same grep timed, in milliseconds, its count written to `output`.
double Grep(const QString &text, const QString &file, const QString &output);
