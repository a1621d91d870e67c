#pragma once

#include "db/Driver.h"

#include <QString>
#include <QStringList>

// Copies of a database file, made and put back through SQLite's own backup,
// each on a connection of its own (never a connection another part of the
// program uses). Failures throw DbError with a message for the user.
namespace SqliteFiles {

// A consistent copy of `source` in `target`, while others go on writing:
// the copy is the database as it was when the backup began. The copy is
// written beside `target` and moved into place when whole.
void Backup(const QString &source, const QString &target, const CopyProgress &progress = {});

// The tables of `file` once it passes SQLite's integrity check; throws
// DbError (Kind::NotVarnok when it is no database, Kind::Damaged when the
// check fails).
QStringList Check(const QString &file);

// Copies every page of `file` into the database `current`, which others may
// have open.
void CopyInto(const QString &file, const QString &current, const CopyProgress &progress = {});

} // namespace SqliteFiles
