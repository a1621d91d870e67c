#pragma once

#include <QString>
#include <QStringList>

// Making new database files. The program itself never does this; the
// database tool and the tests do.
namespace DatabaseFile {

// The statements of schema.sql, one by one.
QStringList SchemaStatements();

// Creates `path` with the tables, the views and one administrator account
// (password stored hashed). Throws DbError if the file exists or cannot be
// written.
void Create(const QString &path, const QString &adminName, const QString &adminPassword);

// Adds to an existing database the tables, views and triggers of schema.sql
// that it lacks (for a file made before the audit trail and the cumulative
// figures), touching nothing else. Returns their names. Throws DbError when
// the file is missing or not a Varnok database.
QStringList Upgrade(const QString &path);

// Adds a small school: three classes of students, a handful of courses and
// their scores over two semesters, each row recorded in the audit trail.
// Needs a session that may write (Rights).
void AddSample(const QString &path);

} // namespace DatabaseFile
