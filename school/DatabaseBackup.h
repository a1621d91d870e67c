#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

#include "db/Driver.h"

// Copies of a database file, made and put back through SQLite's own backup,
// each on a connection of its own (never a connection another part of the
// program uses). Failures throw DbError with a message for the user.
namespace DatabaseBackup {

// Called with pages copied so far and in all; false stops (nothing is left).
using Progress = CopyProgress;

// True when the connection string names a database file (the embedded
// engine); a server database is backed up on the server.
bool IsFileDatabase(const QString &connectionString);

// What the backup and restore entries say for a server database.
QString ServerBackupAdvice();

// "student-YYYYMMDD-HHMM.mdb"
QString SuggestedName(const QDateTime &when = QDateTime::currentDateTime());

// A consistent copy of `source` in `target`, while others go on writing:
// the copy is the database as it was when the backup began. The copy is
// written beside `target` and moved into place when whole.
void Backup(const QString &source, const QString &target, const Progress &progress = {});

// Checks that `file` is a Varnok database whose integrity check passes;
// throws DbError saying what is wrong.
void CheckRestorable(const QString &file);

// Puts the database in `file` in place of `current`: checks it first (a
// failed check changes nothing), keeps the current database as a dated
// .bak beside it, then copies the chosen one in. Returns the .bak's path.
QString Restore(const QString &file, const QString &current, const Progress &progress = {});

// For the database tool, when no one can log in: puts `file` (checked as
// Restore() checks it) in place of `current` whatever state `current` is in.
// A current file that passes its own check is restored as Restore() does;
// a damaged one (or a missing one) is kept byte for byte as the dated .bak
// (its log beside it), and the copy goes in by one rename. Returns the
// .bak's path, "" when there was no current file.
QString RestoreOver(const QString &file, const QString &current);

} // namespace DatabaseBackup
