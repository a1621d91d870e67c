#pragma once

#include "db/DbError.h"
#include "db/TableRow.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <utility>
#include <vector>

class Connection;
struct Session;

// What the program above the core decides about its database: the tables and
// columns it must find, what a number column takes, who may write, and what
// is recorded of each write. The core asks its session's rules before every
// open and write; the school layer answers (school/SchoolRules.cpp) and puts
// its answer in every session it makes. A session without rules may write
// nothing (NoRules()).
class DatabaseRules {
public:
    enum class Write { Add, Change, Delete };
    struct RequiredTable {
        QString name;
        QStringList columns;
    };

    virtual ~DatabaseRules() = default;

    // A database that lacks one of these tables or columns is not the program's.
    virtual const std::vector<RequiredTable> &requiredTables() const = 0;
    // Throws DbError (Kind::NotNumber, naming the column) when `text` is not
    // a value that `column` of `table` takes.
    virtual void checkValue(const QString &table, const QString &column, const QString &text) const = 0;
    // The column of `table` that holds a number, for a refusal that names no
    // column; "" when it has none.
    virtual QString numberColumn(const QString &table) const = 0;

    // Throws DbError (Kind::Denied) when `session` may not write this row:
    // `stored` holds its columns as read (a change or delete), `changed` the
    // columns a change assigns.
    virtual void requireWrite(const Session &session, const QString &table, Write kind, const QVariantMap &stored,
                              const QStringList &changed) const = 0;
    // Whether the writes of `table` are recorded, and the record of one,
    // written inside the caller's transaction (a failure throws, and the
    // write goes with it).
    // `connection` is where the write goes: a database that records its own
    // writes wants nothing recorded by the program.
    virtual bool records(Connection &connection, const QString &table) const = 0;
    // (The session is the connection's.)
    virtual void record(Connection &connection, const QString &table, const TableRow &before,
                        const TableRow &after) const = 0;

    // The rules of a session that has none: no table required, every write refused.
    static const DatabaseRules &NoRules();
};

// `error` with the column of an unnamed number refusal (DbError::UnnamedNumber)
// named by `rules`: a statement's failure when its table has no number column.
DbError NamedByRules(const DbError &error, const DatabaseRules &rules);
