/*
 * Provides the rules object that NoRules() returns and the step that turns a number refusal
 * without a column into a named one.
 */
#include "db/DatabaseRules.h"

#include "db/DbError.h"

namespace {

// A session made without rules: nothing may be written.
class Unruled : public DatabaseRules {
public:
    const std::vector<RequiredTable> &requiredTables() const override
    {
        // A function-local static, so the returned reference outlives the call.
        static const std::vector<RequiredTable> none;
        return none;
    }
    void checkValue(const QString &, const QString &, const QString &) const override {}
    QString numberColumn(const QString &) const override { return {}; }
    // This is the only refusal in these rules: values pass unchecked, nothing is recorded, and
    // every write throws Kind::Denied here.
    void requireWrite(const Session &, const QString &, Write, const QVariantMap &, const QStringList &) const override
    {
        throw DbError(DbError::Kind::Denied, QStringLiteral("程序没有设定谁可以修改数据，未保存。"));
    }
    bool records(Connection &, const QString &) const override { return false; }
    void record(Connection &, const QString &, const TableRow &, const TableRow &) const override {}
};

} // namespace

DbError NamedByRules(const DbError &error, const DatabaseRules &rules)
{
    // Only an UnnamedNumber carries a table, so every other error passes through unchanged.
    const QString table = error.unnamedNumberTable();
    if (table.isEmpty())
        return error;
    const QString column = rules.numberColumn(table);
    // With a number column, the error becomes NotNumber naming that column. Without one, it
    // becomes a Statement failure that keeps the engine's message.
    return column.isEmpty() ? DbError(DbError::Kind::Statement, error.message()) : DbError::NotNumber(column);
}

const DatabaseRules &DatabaseRules::NoRules()
{
    static const Unruled none;
    return none;
}
