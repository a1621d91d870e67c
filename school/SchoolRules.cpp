/*
 * Rules adapts the school's modules to the DatabaseRules interface that the data layer consults.
 * It lists the required tables and their columns from Tables::All at construction, and sends value
 * checks to Tables, write permission to Rights and change records to Audit. SchoolRules() builds a
 * new instance on every call; StartSession attaches one to each session it installs.
 */
#include "school/SchoolRules.h"

#include "school/Audit.h"
#include "school/Rights.h"
#include "school/Tables.h"

#include "db/Connection.h"
#include "db/DatabaseRules.h"

namespace {

class Rules : public DatabaseRules {
public:
    Rules()
    {
        // Each construction reads Tables::All again, so each session's rules list the tables as
        // they stand then.
        for (const TableDescription &table : Tables::All())
            required_.push_back({table.name, table.columnNames()});
    }

    const std::vector<RequiredTable> &requiredTables() const override { return required_; }

    void checkValue(const QString &table, const QString &column, const QString &text) const override
    {
        Tables::CheckValue(table, column, text);
    }

    QString numberColumn(const QString &table) const override
    {
        // The first column flagged as the number is returned; an unknown table, or one with no
        // flagged column, gives an empty name.
        if (const TableDescription *described = Tables::Find(table)) {
            for (const ColumnDescription &column : described->columns) {
                if (column.number)
                    return column.name;
            }
        }
        return {};
    }

    void requireWrite(const Session &session, const QString &table, Write kind, const QVariantMap &stored,
                      const QStringList &changed) const override
    {
        Rights::RequireWrite(session, table, kind, stored, changed);
    }

    bool records(Connection &connection, const QString &table) const override
    {
        // When Audit::WrittenByDatabase reports that the database writes its own records for this
        // connection, this returns false and record() is not called for the write.
        return Audit::IsAudited(table) && !Audit::WrittenByDatabase(connection);
    }

    void record(Connection &connection, const QString &table, const TableRow &before, const TableRow &after) const override
    {
        // The record is made under the connection's session, the one whose write is being
        // recorded.
        Audit::Record(connection, connection.session(), table, before, after);
    }

private:
    std::vector<RequiredTable> required_;
};

} // namespace

std::shared_ptr<const DatabaseRules> SchoolRules()
{
    return std::make_shared<const Rules>();
}
