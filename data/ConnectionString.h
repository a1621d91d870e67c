#pragma once

#include <QString>

// What a connection string names: the provider (one switch for the engine)
// and the database file, resolved against the program's folder
// (Module1::ProgramFolder()).
struct ConnectionTarget {
    enum class Provider { EmbeddedFile };
    Provider provider = Provider::EmbeddedFile;
    QString dataSource;   // absolute path of the database file
};

// Parses "key=value;key=value". Keys are case-insensitive and blanks around
// keys and values are ignored. Throws DbError on an unknown provider or a
// missing data source.
ConnectionTarget ParseConnectionString(const QString &connectionString);
