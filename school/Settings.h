#pragma once

#include <QString>

// varnok.ini beside the program, or /etc/varnok/varnok.ini when the program
// runs installed and there is none beside it (read, never written): the log-in pair that
// pre-fills the log-in window and that a new database gives its first
// administrator, and optionally the database every desk shares:
//
//   [database]
//   connection=Provider=PostgreSQL;host=db.school.lan;dbname=varnok
struct LoginDefaults {
    QString userName;
    QString password;
};

LoginDefaults ReadLoginDefaults(const QString &iniPath);
QString DefaultIniPath();   // <program folder>/varnok.ini, or the system's when installed
// Whether `password` (trimmed) is the one the program's varnok.ini pre-fills:
// anyone who has that file knows it.
bool IsShippedPassword(const QString &password);
// The [database] connection= line, "" when there is none (the file beside the program).
QString ReadDatabaseConnection(const QString &iniPath);
