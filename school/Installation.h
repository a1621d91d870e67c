#pragma once

#include "db/DbError.h"

#include <QString>

// Where the program finds its settings and its database when it runs from
// the package (the program file in /usr/bin), rather than from a build
// folder with varnok.ini and student.mdb beside it.
namespace Installation {

// The version the package and both programs carry ("1.0.0").
QString Version();

// What `--version` prints: the program's name and version, then that it is
// free software under the GNU GPL, version 3 or later, without warranty.
QString VersionText(const QString &program);

// True when the program's folder is the one the package installs it into.
bool RunsInstalled();

// The settings every desk of a package installation shares: /etc/varnok/varnok.ini.
QString SystemIniPath();

// A failure to open the database, with the command that makes the missing
// file added when the program runs installed ("sudo varnok-db create …");
// any other failure unchanged.
DbError WithCreateAdvice(const DbError &error, const QString &databasePath);

} // namespace Installation
