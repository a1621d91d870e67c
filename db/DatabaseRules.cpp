#include "db/DatabaseRules.h"

#include "db/DbError.h"

namespace {

// Before the program installs its rules: nothing may be written.
class NoRules : public DatabaseRules {
public:
    const std::vector<RequiredTable> &requiredTables() const override
    {
        static const std::vector<RequiredTable> none;
        return none;
    }
    void checkValue(const QString &, const QString &, const QString &) const override {}
    QString numberColumn(const QString &) const override { return {}; }
    void requireWrite(const QString &, Write, const QVariantMap &, const QStringList &) const override
    {
        throw DbError(DbError::Kind::Denied, QStringLiteral("程序没有设定谁可以修改数据，未保存。"));
    }
    bool records(const QString &) const override { return false; }
    void record(Connection &, const QString &, const TableRow &, const TableRow &) const override {}
};

std::unique_ptr<DatabaseRules> &Installed()
{
    static std::unique_ptr<DatabaseRules> rules = std::make_unique<NoRules>();
    return rules;
}

} // namespace

const DatabaseRules &DatabaseRules::Current()
{
    return *Installed();
}

bool DatabaseRules::Install(std::unique_ptr<DatabaseRules> rules)
{
    Installed() = std::move(rules);
    return true;
}
