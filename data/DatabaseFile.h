#pragma once

#include <QString>

// Making new database files. The program itself never does this; the
// database tool and the tests do.
namespace DatabaseFile {

// The statements of schema.sql, one by one.
QStringList SchemaStatements();

// Creates `path` with the tables, the views and one administrator account
// (password stored hashed). Throws DbError if the file exists or cannot be
// written.
void Create(const QString &path, const QString &adminName, const QString &adminPassword);

// Adds a small school: three classes of students, a handful of courses and
// their scores over two semesters.
void AddSample(const QString &path);

} // namespace DatabaseFile
