#pragma once

#include "db/TableRow.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <utility>
#include <vector>

class Connection;

// What the program above the core decides about its database: the tables and
// columns it must find, what a number column takes, who may write, and what
// is recorded of each write. The core asks before every open and write; the
// school layer answers (school/SchoolRules.cpp) and installs its answer once,
// before main(). Until then every write is refused.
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

    // Throws DbError (Kind::Denied) when the session may not write this row:
    // `stored` holds its columns as read (a change or delete), `changed` the
    // columns a change assigns.
    virtual void requireWrite(const QString &table, Write kind, const QVariantMap &stored,
                              const QStringList &changed) const = 0;
    // Whether the writes of `table` are recorded, and the record of one,
    // written inside the caller's transaction (a failure throws, and the
    // write goes with it).
    virtual bool records(const QString &table) const = 0;
    virtual void record(Connection &connection, const QString &table, const TableRow &before,
                        const TableRow &after) const = 0;

    static const DatabaseRules &Current();
    static bool Install(std::unique_ptr<DatabaseRules> rules);
};
