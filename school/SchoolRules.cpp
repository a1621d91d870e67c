#include "school/SchoolRules.h"

#include "school/Audit.h"
#include "school/Rights.h"
#include "school/Tables.h"

#include "db/DatabaseRules.h"

namespace {

class SchoolRules : public DatabaseRules {
public:
    explicit SchoolRules(std::function<Session()> session)
        : session_(std::move(session))
    {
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
        if (const TableDescription *described = Tables::Find(table)) {
            for (const ColumnDescription &column : described->columns) {
                if (column.number)
                    return column.name;
            }
        }
        return {};
    }

    void requireWrite(const QString &table, Write kind, const QVariantMap &stored, const QStringList &changed) const override
    {
        Rights::RequireWrite(session_(), table, kind, stored, changed);
    }

    bool records(const QString &table) const override { return Audit::IsAudited(table); }

    void record(Connection &connection, const QString &table, const TableRow &before, const TableRow &after) const override
    {
        Audit::Record(connection, session_(), table, before, after);
    }

private:
    std::function<Session()> session_;
    std::vector<RequiredTable> required_;
};

} // namespace

bool InstallSchoolRules(std::function<Session()> session)
{
    return DatabaseRules::Install(std::make_unique<SchoolRules>(std::move(session)));
}
