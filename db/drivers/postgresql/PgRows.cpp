#include "db/drivers/postgresql/PgRows.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/drivers/postgresql/ServerErrors.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <memory>

#include <poll.h>

namespace PgRows {

namespace {

struct ResultFree {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

const char kCursorName[] = "varnok_rows";

// Rows per FETCH: large enough that a round trip costs nothing beside the
// rows, small enough that a batch is a few megabytes at most.
constexpr int kBatchRows = 20000;

void Command(PGconn *conn, const char *sql)
{
    Result result(PQexec(conn, sql));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        Throw(conn, result.get());
}

} // namespace

PGconn *Handle(const QSqlDriver *driver)
{
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    // The driver names the type as libpq declares it (struct pg_conn).
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

PGconn *Handle(QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL") ? Handle(db.driver()) : nullptr;
}

QString NumberedPlaceholders(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 8);
    QChar quote;
    int number = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?') {
            out += u'$' + QString::number(++number);
            continue;
        }
        out += c;
    }
    return out;
}

QString ServerName(PGconn *conn)
{
    const char *host = PQhost(conn);
    QString name = QString::fromUtf8(host && *host ? host : "localhost");
    if (name.startsWith(u'/'))
        name = QStringLiteral("localhost");
    name += u':' + QString::fromUtf8(PQport(conn));
    const char *db = PQdb(conn);
    if (db && *db)
        name += u'/' + QString::fromUtf8(db);
    return name;
}

void Throw(PGconn *conn, const PGresult *result)
{
    const bool lost = PQstatus(conn) != CONNECTION_OK;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char *constraint = result ? PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME) : nullptr;
    const char *column = result ? PQresultErrorField(result, PG_DIAG_COLUMN_NAME) : nullptr;
    ServerFault fault;
    fault.sqlState = QString::fromLatin1(state ? state : "");
    fault.message = QString::fromUtf8(message ? message : PQerrorMessage(conn)).trimmed();
    fault.constraint = QString::fromUtf8(constraint ? constraint : "");
    fault.column = QString::fromUtf8(column ? column : "");
    fault.server = ServerName(conn);
    fault.connectionLost = lost;
    throw ServerError(fault);
}

Cursor::Cursor(PGconn *conn, const QString &sql, const QStringList &values)
    : conn_(conn)
{
    if (PQstatus(conn_) != CONNECTION_OK)
        Throw(conn_, nullptr);
    Command(conn_, "BEGIN READ ONLY");
    open_ = true;
    try {
        // The whole result is wanted: plan for all of it, not the first rows.
        Command(conn_, "SET LOCAL cursor_tuple_fraction = 1.0");
        // A listing of millions of rows costs more than the server's JIT
        // threshold, and compiling its expressions took 60 to 150 ms (more
        // on a busy machine) before the first batch: far more than it saves
        // on rows that are only passed on as text.
        Command(conn_, "SET LOCAL jit = off");
        const QByteArray declare = QByteArray("DECLARE ") + kCursorName + " NO SCROLL CURSOR FOR "
            + NumberedPlaceholders(sql).toUtf8();
        std::vector<QByteArray> utf8;
        std::vector<const char *> params;
        utf8.reserve(values.size());
        for (const QString &value : values) {
            utf8.push_back(value.toUtf8());
            params.push_back(utf8.back().constData());   // an empty box is empty text, never NULL
        }
        Result declared(PQexecParams(conn_, declare.constData(), int(params.size()), nullptr,
                                     params.empty() ? nullptr : params.data(), nullptr, nullptr, 0));
        if (PQresultStatus(declared.get()) != PGRES_COMMAND_OK)
            Throw(conn_, declared.get());
        Result described(PQdescribePortal(conn_, kCursorName));
        if (PQresultStatus(described.get()) != PGRES_COMMAND_OK)
            Throw(conn_, described.get());
        for (int i = 0; i < PQnfields(described.get()); ++i)
            columns_ << QString::fromUtf8(PQfname(described.get(), i));
    } catch (...) {
        close();
        throw;
    }
}

Cursor::~Cursor()
{
    try {
        close();
    } catch (...) {
        // A lost connection: there is nothing left to close.
    }
}

// How long a cancelled read waits for the server to stop.
constexpr qint64 kLongestCancelWait = 2000;

PGresult *Cursor::fetch(int rows, const std::function<bool()> &cancelled)
{
    const QByteArray sql = "FETCH FORWARD " + QByteArray::number(rows) + " FROM " + kCursorName;
    PGresult *result = nullptr;
    if (!cancelled) {
        result = PQexec(conn_, sql.constData());
    } else {
        // While the server works (a sort before the first row), look at the
        // cancel flag every few milliseconds and ask the server to stop.
        if (!PQsendQuery(conn_, sql.constData()))
            Throw(conn_, nullptr);
        bool asked = false;
        QElapsedTimer sinceAsked;
        while (PQisBusy(conn_)) {
            pollfd socket{PQsocket(conn_), POLLIN, 0};
            ::poll(&socket, 1, 10);
            if (!PQconsumeInput(conn_))
                Throw(conn_, nullptr);
            if (asked && sinceAsked.hasExpired(kLongestCancelWait)) {
                // A server that does not stop (it stopped answering at all)
                // is given up: the connection is left unusable, and closed.
                open_ = false;
                throw DbError(DbError::Kind::Lost, QStringLiteral("数据库服务器没有回应，读取已停止。"));
            }
            if (!asked && cancelled()) {
                asked = true;
                sinceAsked.start();
                if (PGcancel *cancel = PQgetCancel(conn_)) {
                    char why[256];
                    PQcancel(cancel, why, sizeof why);
                    PQfreeCancel(cancel);
                }
            }
        }
        result = PQgetResult(conn_);
        while (PGresult *more = PQgetResult(conn_))
            PQclear(more);
        if (asked) {   // the rows read so far are all the reader wants
            PQclear(result);
            return PQmakeEmptyPGresult(conn_, PGRES_TUPLES_OK);
        }
    }
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        Result failed(result);
        Throw(conn_, failed.get());
    }
    return result;
}

void Cursor::close()
{
    if (!open_)
        return;
    open_ = false;
    if (PQstatus(conn_) != CONNECTION_OK)
        return;
    // ROLLBACK closes the cursor too; a read-only transaction has nothing to keep.
    Result result(PQexec(conn_, PQtransactionStatus(conn_) == PQTRANS_INERROR ? "ROLLBACK" : "COMMIT"));
}

namespace {

// Rows per FETCH of a data control's read: the first batch small, so that a
// window shows its first rows at once, then large enough that a round trip
// costs nothing beside the rows.
constexpr int kFirstBatchRows = 500;

class ServerSource : public RowSource {
public:
    void Read(const QString &connectionString, const SqlStatement &statement, RowSink &sink) override
    {
        // A connection of this thread's own, as every row source opens one.
        const std::shared_ptr<Connection> connection = Connection::Open(connectionString);
        PGconn *conn = Handle(connection->database());
        Cursor cursor(conn, statement.preparedSql().trimmed(), statement.boundValues());
        const int count = int(cursor.columns().size());
        sink.Start(cursor.columns());
        for (int rows = kFirstBatchRows;; rows = kBatchRows) {
            if (sink.Cancelled())
                return;
            Result batch(cursor.fetch(rows, [&] { return sink.Cancelled(); }));
            const int fetched = PQntuples(batch.get());
            for (int r = 0; r < fetched; ++r) {
                for (int c = 0; c < count; ++c)
                    sink.Column(c).appendUtf8(PQgetvalue(batch.get(), r, c), PQgetlength(batch.get(), r, c));   // NULL is ""
                if (!sink.EndRow())
                    return;
            }
            if (fetched < rows)
                break;
        }
        cursor.close();
    }
};

} // namespace

std::unique_ptr<RowSource> Source()
{
    return std::make_unique<ServerSource>();
}

QVariantList RowValues(const PGresult *result, int row)
{
    QVariantList values;
    const int count = PQnfields(result);
    values.reserve(count);
    for (int c = 0; c < count; ++c) {
        if (PQgetisnull(result, row, c))
            values << QVariant();
        else
            values << QString::fromUtf8(PQgetvalue(result, row, c), PQgetlength(result, row, c));
    }
    return values;
}

} // namespace PgRows
