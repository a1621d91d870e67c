#include "db/drivers/sqlite/SqliteRows.h"
#include "db/drivers/sqlite/SqliteDriver.h"

#include "db/Connection.h"
#include "db/DbError.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace SqliteRows {

namespace {

std::optional<bool> g_sharesForTesting;
QAtomicInteger<int> g_testingSet;

// The shared object that holds `address`, or nullptr.
const void *ObjectOf(const void *address)
{
    Dl_info info{};
    return address && dladdr(address, &info) ? info.dli_fbase : nullptr;
}

bool LookAtDriver()
{
    static QAtomicInteger<quint64> counter;
    const QString name = QStringLiteral("varnok-sqlite-check-%1").arg(counter.fetchAndAddRelaxed(1));
    bool shares = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            QSqlQuery query(db);
            const bool sameVersion = query.exec(QStringLiteral("select sqlite_version(), sqlite_source_id()")) && query.next()
                && query.value(0).toString() == QLatin1String(sqlite3_libversion())
                && query.value(1).toString() == QLatin1String(sqlite3_sourceid());
            // The same version may still be a second copy (a driver built with
            // its own SQLite): the library the driver's plugin resolves
            // sqlite3_libversion to must be the one this program calls.
            const void *plugin = ObjectOf(db.driver()->metaObject());
            Dl_info info{};
            void *handle = plugin && dladdr(db.driver()->metaObject(), &info) ? dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD)
                                                                               : nullptr;
            const void *theirs = handle ? dlsym(handle, "sqlite3_libversion") : nullptr;
            if (handle)
                dlclose(handle);
            const void *ours = ObjectOf(reinterpret_cast<const void *>(&sqlite3_libversion));
            shares = sameVersion && ours && ObjectOf(theirs) == ours;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return shares;
}

// Finalizes the statement however reading ends.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

[[noreturn]] void Throw(sqlite3 *db, const QString &driverText)
{
    ThrowStatementError(QSqlError(driverText, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                                  QString::number(sqlite3_extended_errcode(db))));
}

void AppendInteger(ColumnText &column, sqlite3_int64 value)
{
    char digits[24];
    char *end = digits + sizeof digits;
    char *p = end;
    // Through the unsigned value, so that the smallest integer has its digits too.
    sqlite3_uint64 magnitude = value < 0 ? 0 - sqlite3_uint64(value) : sqlite3_uint64(value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    column.appendUtf8(p, end - p);
}

void AppendReal(ColumnText &column, double value)
{
    // Scores are whole or halves: those print as the integer part and ".5"
    // while they have at most 15 digits in all ('g' with 15 digits uses no
    // exponent below 1e15). Everything else goes the general way.
    const double twice = value * 2;
    const double whole = std::trunc(value);
    const double limit = whole == value ? 1e15 : 1e14;
    if (value != 0 && std::fabs(value) < limit && twice == std::floor(twice)) {
        if (whole == 0 && value < 0) {
            column.appendUtf8("-0.5", 4);
            return;
        }
        if (whole == value) {
            AppendInteger(column, sqlite3_int64(whole));
            return;
        }
        char digits[32];
        const int size = std::snprintf(digits, sizeof digits, "%lld.5", static_cast<long long>(whole));
        column.appendUtf8(digits, size);
        return;
    }
    column.append(QString::number(value, 'g', 15));
}

int StopWhenCancelled(void *sink)
{
    return static_cast<const RowSink *>(sink)->Cancelled() ? 1 : 0;
}

void ReadRows(sqlite3 *db, const SqlStatement &statement, RowSink &sink)
{
    // A listing walks its table and index in order and visits each page once
    // or twice: the interior pages of the trees, and a small table joined to
    // every row (the courses of Q_score), are all it needs to keep. The 2 MB
    // SQLite keeps by default would stay behind in this thread's heap once
    // the connection is gone.
    sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    Statement prepared;
    const QByteArray utf8 = statement.preparedSql().trimmed().toUtf8();
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &prepared.stmt, &tail) != SQLITE_OK)
        Throw(db, QStringLiteral("Unable to execute statement"));
    if (!prepared.stmt)
        ThrowStatementError(QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("语句为空。"),
                                      QSqlError::StatementError));
    // A listing only reads: a statement that would write is refused before it runs.
    if (!sqlite3_stmt_readonly(prepared.stmt))
        throw DbError(DbError::Kind::Denied, QStringLiteral("查询语句不能修改数据。"));
    if (tail && !QByteArray(tail).trimmed().isEmpty())
        ThrowStatementError(QSqlError(QStringLiteral("Unable to execute multiple statements at a time"),
                                      QStringLiteral("一次只能执行一条语句。"), QSqlError::StatementError));
    const QStringList values = statement.boundValues();
    for (int i = 0; i < values.size(); ++i) {
        const QString &value = values.at(i);
        // An empty box is empty text: a null pointer would bind NULL.
        const void *chars = value.isEmpty() ? static_cast<const void *>(u"") : static_cast<const void *>(value.utf16());
        if (sqlite3_bind_text16(prepared.stmt, i + 1, chars, int(value.size() * sizeof(char16_t)), SQLITE_TRANSIENT)
            != SQLITE_OK)
            Throw(db, QStringLiteral("Unable to bind parameters"));
    }

    const int count = sqlite3_column_count(prepared.stmt);
    QStringList columns;
    for (int i = 0; i < count; ++i)
        columns << QString::fromUtf8(sqlite3_column_name(prepared.stmt, i)).remove(u'"');
    sink.Start(columns);

    // A step that sorts or groups may take long before its first row: the
    // handler lets a cancel end it.
    sqlite3_progress_handler(db, 4096, &StopWhenCancelled, &sink);
    struct Detach {
        sqlite3 *db;
        ~Detach() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } detach{db};

    for (;;) {
        const int step = sqlite3_step(prepared.stmt);
        if (step == SQLITE_DONE)
            return;
        if (step != SQLITE_ROW) {
            if (sink.Cancelled())
                return;
            Throw(db, QStringLiteral("Unable to fetch row"));
        }
        for (int i = 0; i < count; ++i) {
            ColumnText &column = sink.Column(i);
            switch (sqlite3_column_type(prepared.stmt, i)) {
            case SQLITE_INTEGER:
                AppendInteger(column, sqlite3_column_int64(prepared.stmt, i));
                break;
            case SQLITE_FLOAT:
                AppendReal(column, sqlite3_column_double(prepared.stmt, i));
                break;
            case SQLITE_NULL:
                column.appendUtf8("", 0);
                break;
            default: {   // text, and blobs shown as their UTF-8 text
                const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(prepared.stmt, i));
                column.appendUtf8(bytes, sqlite3_column_bytes(prepared.stmt, i));
                break;
            }
            }
        }
        if (!sink.EndRow())
            return;
    }
}

class SqliteSource : public RowSource {
public:
    void Read(const Session &session, const SqlStatement &statement, RowSink &sink) override
    {
        const std::shared_ptr<Connection> connection = Connection::Open(session);
        if (sqlite3 *db = SqliteHandle(*connection))
            ReadRows(db, statement, sink);
        else
            ReadThroughQuery(*connection, statement, sink);
    }
};

} // namespace

bool DriverSharesOurLibrary()
{
    if (g_testingSet.loadAcquire())
        return g_sharesForTesting.value_or(false);
    static const bool shares = LookAtDriver();
    return shares;
}

void SetDriverSharesOurLibraryForTesting(std::optional<bool> shares)
{
    g_sharesForTesting = shares;
    g_testingSet.storeRelease(shares.has_value() ? 1 : 0);
}

std::unique_ptr<RowSource> Source()
{
    return std::make_unique<SqliteSource>();
}

} // namespace SqliteRows
