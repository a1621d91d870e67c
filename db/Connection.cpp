/*
 * Opens engine connections through the driver for a session's provider, and answers questions
 * about their tables, triggers and columns. Open either takes a connection the driver kept for
 * reuse or opens a new one, checks that it holds the required tables and columns, and only then
 * lets the driver prepare it. The catalogue is read once per connection name and shared through a
 * process-wide bounded cache, so a reused connection skips the reads. Statements run through
 * ExecOrThrow, which throws on any failure. Writes go through inTransaction, which commits or
 * rolls back as a whole.
 */
#include "db/Connection.h"

#include "db/DatabaseRules.h"
#include "db/DbError.h"
#include "db/Driver.h"

#include <QAtomicInteger>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

namespace {

// The counter is process-wide and atomic, so connections opened at the same time on different
// threads never share a QSqlDatabase name.
QString NextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("varnok-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

// Names are stored as the engine lists them; isTable and columnsOf lower-case their argument when
// the driver folds names.
struct Connection::Catalogue {
    QSet<QString> tables;
    QSet<QString> triggers;
    QHash<QString, QStringList> columns;   // of the tables and views
};

namespace {

// What the engine connections still open have read of their catalogue, by
// connection name: a kept connection taken again knows it already. Bounded:
// a kept connection the driver closes later leaves its entry behind, and
// past the bound they are all read again as they are needed.
class KnownCatalogues {
public:
    // Returns nullptr when nothing is kept under name; the stored pointer has no type, so
    // Catalogue must be the type that was kept.
    template <typename Catalogue>
    std::shared_ptr<const Catalogue> find(const QString &name)
    {
        const QMutexLocker lock(&mutex_);
        return std::static_pointer_cast<const Catalogue>(known_.value(name));
    }
    void keep(const QString &name, std::shared_ptr<const void> catalogue)
    {
        const QMutexLocker lock(&mutex_);
        // At 256 entries the whole map is cleared rather than one entry dropped, and every
        // connection reads its catalogue again when it next needs it.
        if (known_.size() >= kMostKept)
            known_.clear();
        known_.insert(name, std::move(catalogue));
    }
    void forget(const QString &name)
    {
        const QMutexLocker lock(&mutex_);
        known_.remove(name);
    }

private:
    static constexpr int kMostKept = 256;
    QMutex mutex_;
    QHash<QString, std::shared_ptr<const void>> known_;
};

KnownCatalogues &Known()
{
    static KnownCatalogues known;
    return known;
}

} // namespace

// Embedded quotes are doubled and the whole name wrapped: a"b becomes "a""b".
QString QuoteName(const QString &name)
{
    QString doubled = name;
    doubled.replace(u'"', QLatin1String("\"\""));
    return u'"' + doubled + u'"';
}

std::shared_ptr<Connection> Connection::Open(const Session &session, Check check)
{
    // If open throws, the shared_ptr deletes the connection, so its destructor still hands the
    // name back to the driver.
    Driver &driver = Driver::For(session.target.provider);
    std::shared_ptr<Connection> connection(new Connection(session, driver));
    connection->open(check);
    return connection;
}

Connection::Connection(Session session, Driver &driver)
    : name_(NextConnectionName()), session_(std::move(session)), driver_(&driver)
{
}

const DatabaseRules &Connection::rules() const
{
    return session_.rules ? *session_.rules : DatabaseRules::NoRules();
}

Connection::~Connection()
{
    if (!reusable_)
        Known().forget(name_);
    // The handle is dropped first, so this object holds no copy of the named connection when the
    // driver releases it.
    db_ = QSqlDatabase();
    driver_->release(name_, session_.target, reusable_);
}

const DriverBehavior &Connection::behavior() const
{
    return driver_->behavior();
}

QString Connection::rowIdColumn() const
{
    return behavior().rowIdColumn;
}

QString Connection::rowIdIs() const
{
    return behavior().rowIdIs;
}

QString Connection::where() const
{
    return driver_->where(session_.target);
}

void Connection::open(Check check)
{
    thread_ = QThread::currentThread();
    if (check == Check::VarnokTables) {
        // A kept name was checked and prepared when first opened, so neither step runs again.
        const QString kept = driver_->reuse(session_.target);
        if (!kept.isEmpty()) {
            name_ = kept;
            db_ = QSqlDatabase::database(name_, false);
            reusable_ = true;
            return;   // checked and set up when it was first opened
        }
    }
    // Only Check::Create asks the driver to create the database.
    db_ = driver_->open(session_.target, name_, check == Check::Create);
    // Nothing may write to a database before it is known to be ours: a
    // foreign file is refused exactly as it was found.
    if (check == Check::VarnokTables)
        checkIsVarnokDatabase();
    // Only connections that passed the table check go back to the driver for reuse.
    reusable_ = check == Check::VarnokTables;
    // The tool's connections leave a file as they found it until they write.
    if (check == Check::VarnokTables)
        readOnly_ = driver_->prepare(db_, session_.target);
}

// Each row's first column as text; a failing statement throws.
QStringList FirstColumn(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery query(db);
    QStringList values;
    ExecOrThrow(query, sql, binds);
    while (query.next())
        values << query.value(0).toString();
    return values;
}

const Connection::Catalogue &Connection::catalogue()
{
    // Looked up in three places: this connection's own pointer, then the shared cache by name,
    // then the database itself.
    if (catalogue_)
        return *catalogue_;
    catalogue_ = Known().find<Catalogue>(name_);
    if (catalogue_)
        return *catalogue_;
    auto read = std::make_shared<Catalogue>();
    for (const QString &table : tableNames())
        read->tables.insert(table);
    for (const QString &trigger : FirstColumn(db_, behavior().triggerNames))
        read->triggers.insert(trigger);
    QSqlQuery columns(db_);
    ExecOrThrow(columns, behavior().tableColumns);
    while (columns.next())
        read->columns[columns.value(0).toString()] << columns.value(1).toString();
    // Kept under the connection's name, so a later reuse of this kept connection finds it.
    Known().keep(name_, read);
    catalogue_ = std::move(read);
    return *catalogue_;
}

bool Connection::isTable(const QString &name)
{
    return catalogue().tables.contains(behavior().foldsNames ? name.toLower() : name);
}

bool Connection::hasTrigger(const QString &name)
{
    return catalogue().triggers.contains(name);
}

QStringList Connection::columnsOf(const QString &table)
{
    return catalogue().columns.value(behavior().foldsNames ? table.toLower() : table);
}

QStringList Connection::tableNames()
{
    return FirstColumn(db_, behavior().tableNames);
}

QStringList Connection::objectNames()
{
    return FirstColumn(db_, behavior().objectNames);
}

TableRow Connection::readRow(const QString &table, const QVariant &rowid)
{
    QSqlQuery query(db_);
    // The row is chosen by the driver's row id condition with rowid bound; when no row matches, an
    // empty TableRow is returned.
    ExecOrThrow(query, QStringLiteral("SELECT * FROM %1 WHERE %2").arg(QuoteName(table), rowIdIs()), {rowid});
    TableRow row;
    if (!query.next())
        return row;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        row.columns << record.fieldName(i);
        row.values << query.value(i);
    }
    return row;
}

void Connection::checkIsVarnokDatabase()
{
    // Every table with its columns, in one statement: it runs on every open.
    QSqlQuery query(db_);
    // A failure while executing or while stepping through the rows is reported as an open error
    // for the target.
    if (!query.exec(behavior().tableColumns))
        throw driver_->openError(query.lastError(), session_.target);
    QHash<QString, QStringList> tables;
    while (query.next())
        tables[query.value(0).toString()] << query.value(1).toString();
    if (query.lastError().isValid())
        throw driver_->openError(query.lastError(), session_.target);
    // Only the required tables and columns are checked, so extra ones are allowed; the first one
    // missing is named in the error.
    for (const DatabaseRules::RequiredTable &required : rules().requiredTables()) {
        const auto table = tables.constFind(required.name);
        if (table == tables.constEnd())
            throw driver_->notVarnok(session_.target, QStringLiteral("缺少表 %1").arg(required.name));
        for (const QString &column : required.columns) {
            if (!table->contains(column))
                throw driver_->notVarnok(session_.target, QStringLiteral("表 %1 缺少列 %2").arg(required.name, column));
        }
    }
}

void Connection::inTransaction(const std::function<void()> &write)
{
    // A read-only connection is refused before BEGIN, so nothing is left to roll back.
    if (readOnly_)
        throw driver_->readOnlyError(session_.target);
    QSqlQuery query(db_);
    ExecOrThrow(query, behavior().beginWrite);
    try {
        // COMMIT runs inside naming, so a failing commit is named as the write's own errors are;
        // any exception rolls back, ignoring the rollback's result so that the first error is the
        // one rethrown.
        naming([&] {
            write();
            ExecOrThrow(query, QStringLiteral("COMMIT"));
        });
    } catch (...) {
        QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

DbError Connection::named(const DbError &error) const
{
    return NamedByRules(error, rules());
}

void ExecOrThrow(QSqlQuery &query, const QString &sql, const QVariantList &binds)
{
    if (binds.isEmpty()) {
        // Also what a server cannot prepare (CREATE, BEGIN, SET).
        if (!query.exec(sql))
            ThrowQueryError(query, sql);
        return;
    }
    // Values are bound by position in list order.
    if (!query.prepare(sql))
        ThrowQueryError(query, sql);
    for (const QVariant &bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        ThrowQueryError(query, sql);
}
