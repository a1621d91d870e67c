#include "db/drivers/postgresql/PgRows.h"

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/drivers/postgresql/ServerErrors.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// A statement's result, the rest of what the server said about it read and
// dropped, so that the connection takes the next statement.
Result TakeResult(PGconn *conn)
{
    Result result(PQgetResult(conn));
    while (PGresult *more = PQgetResult(conn))
        PQclear(more);
    return result;
}

// Asks the server to stop the statement it is working on.
void AskToStop(PGconn *conn)
{
    if (PGcancel *cancel = PQgetCancel(conn)) {
        char why[256];
        PQcancel(cancel, why, sizeof why);
        PQfreeCancel(cancel);
    }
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

void Throw(PGconn *conn, const PGresult *result, const QString &table)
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
    fault.table = table;
    throw ServerError(fault);
}

Cursor::Cursor(PGconn *conn, const QString &sql, const QStringList &values)
    : conn_(conn)
{
    if (PQstatus(conn_) != CONNECTION_OK)
        Throw(conn_, nullptr);
    // The whole result is wanted: plan for all of it, not the first rows.
    // A listing of millions of rows costs more than the server's JIT
    // threshold, and compiling its expressions took 60 to 150 ms (more on a
    // busy machine) before the first batch: far more than it saves on rows
    // that are only passed on as text. One round trip for all three.
    QByteArray start = "BEGIN READ ONLY; SET LOCAL cursor_tuple_fraction = 1.0; SET LOCAL jit = off";
    const QByteArray declare = QByteArray("DECLARE ") + kCursorName + " NO SCROLL CURSOR FOR "
        + NumberedPlaceholders(sql).toUtf8();
    // Without values the cursor is declared in the same round trip; values
    // are always bound, never written into the statement.
    if (values.isEmpty())
        start += "; " + declare;
    Result begun(PQexec(conn_, start.constData()));
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        open_ = true;   // a failed DECLARE leaves the transaction to roll back
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK) {
        close();
        Throw(conn_, begun.get());
    }
    if (values.isEmpty())
        return;
    try {
        std::vector<QByteArray> utf8;
        std::vector<const char *> params;
        utf8.reserve(values.size());
        for (const QString &value : values) {
            utf8.push_back(value.toUtf8());
            params.push_back(utf8.back().constData());   // an empty box is empty text, never NULL
        }
        Result declared(PQexecParams(conn_, declare.constData(), int(params.size()), nullptr, params.data(), nullptr,
                                     nullptr, 0));
        if (PQresultStatus(declared.get()) != PGRES_COMMAND_OK)
            Throw(conn_, declared.get());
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

const QStringList &Cursor::columns() const
{
    if (columns_.isEmpty() && open_ && !asked_) {
        Result described(PQdescribePortal(conn_, kCursorName));
        if (PQresultStatus(described.get()) != PGRES_COMMAND_OK)
            Throw(conn_, described.get());
        for (int i = 0; i < PQnfields(described.get()); ++i)
            columns_ << QString::fromUtf8(PQfname(described.get(), i));
    }
    return columns_;
}

// How long a cancelled read waits for the server to stop.
constexpr qint64 kLongestCancelWait = 2000;

PGresult *Cursor::fetch(int rows, const std::function<bool()> &cancelled)
{
    ask(rows);
    return take(cancelled);
}

void Cursor::ask(int rows)
{
    const QByteArray sql = "FETCH FORWARD " + QByteArray::number(rows) + " FROM " + kCursorName;
    if (!PQsendQuery(conn_, sql.constData()))
        Throw(conn_, nullptr);
    asked_ = true;
}

void Cursor::keepReading()
{
    if (asked_ && !PQconsumeInput(conn_))
        Throw(conn_, nullptr);
}

PGresult *Cursor::take(const std::function<bool()> &cancelled)
{
    bool stopped = false;
    if (cancelled) {
        // While the server works (a sort before the first row), look at the
        // cancel flag every few milliseconds and ask the server to stop.
        QElapsedTimer sinceAsked;
        while (PQisBusy(conn_)) {
            pollfd socket{PQsocket(conn_), POLLIN, 0};
            ::poll(&socket, 1, 10);
            if (!PQconsumeInput(conn_))
                Throw(conn_, nullptr);
            if (stopped && sinceAsked.hasExpired(kLongestCancelWait)) {
                // A server that does not stop (it stopped answering at all)
                // is given up: the connection is left unusable, and closed.
                open_ = false;
                throw DbError(DbError::Kind::Lost, QStringLiteral("数据库服务器没有回应，读取已停止。"));
            }
            if (!stopped && cancelled()) {
                stopped = true;
                sinceAsked.start();
                AskToStop(conn_);
            }
        }
    }
    PGresult *result = PQgetResult(conn_);
    while (PGresult *more = PQgetResult(conn_))
        PQclear(more);
    asked_ = false;
    if (stopped) {   // the rows read so far are all the reader wants
        PQclear(result);
        return PQmakeEmptyPGresult(conn_, PGRES_TUPLES_OK);
    }
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        Result failed(result);
        Throw(conn_, failed.get());
    }
    if (columns_.isEmpty()) {
        for (int i = 0; i < PQnfields(result); ++i)
            columns_ << QString::fromUtf8(PQfname(result, i));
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
    if (asked_) {
        // Rows no longer wanted: the server stops making them.
        AskToStop(conn_);
        while (PGresult *more = PQgetResult(conn_))
            PQclear(more);
        asked_ = false;
    }
    // ROLLBACK closes the cursor too; a read-only transaction has nothing to keep.
    Result result(PQexec(conn_, PQtransactionStatus(conn_) == PQTRANS_INERROR ? "ROLLBACK" : "COMMIT"));
}

namespace {

// Rows per FETCH of a data control's read after the first batch: large
// enough that a round trip costs nothing beside the rows.
constexpr int kReadBatchRows = kBatchRows;

// A data control's connection, kept for the next read when this one is
// done: a log-in to the server (a process forked, a password proof, its
// caches filled) cost 60 to 150 ms before a window's first rows, far more
// than the rows themselves. One thread uses it at a time; the reads of
// one process share the few kept idle. The first one is made ahead, right
// after the person logs in (RowSource::Prepare), and a read that starts
// while it is being made waits for it rather than make a second.
class ReadingConnections {
public:
    PGconn *take(const QByteArray &key)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return std::find(ahead_.begin(), ahead_.end(), key) == ahead_.end(); });
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->key != key)
                continue;
            PGconn *conn = it->conn;
            idle_.erase(it);
            return conn;
        }
        return nullptr;
    }
    // Keeps a connection that is idle and sound, closes any other.
    void give(const QByteArray &key, PGconn *conn)
    {
        if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
            PQfinish(conn);
            return;
        }
        std::lock_guard lock(mutex_);
        keep(key, conn);
    }
    // Notes that a connection for `key` is being made ahead; false when
    // one is kept or on its way already.
    bool startAhead(const QByteArray &key)
    {
        std::lock_guard lock(mutex_);
        if (std::find(ahead_.begin(), ahead_.end(), key) != ahead_.end()
            || std::any_of(idle_.begin(), idle_.end(), [&](const Idle &idle) { return idle.key == key; }))
            return false;
        ahead_.push_back(key);
        return true;
    }
    // The connection made ahead, or nullptr when it could not be made (the
    // read then tries itself, and says why).
    void endAhead(const QByteArray &key, PGconn *conn)
    {
        {
            std::lock_guard lock(mutex_);
            if (conn)
                keep(key, conn);
            ahead_.erase(std::find(ahead_.begin(), ahead_.end(), key));
        }
        changed_.notify_all();
    }

private:
    void keep(const QByteArray &key, PGconn *conn)
    {
        if (idle_.size() >= kKept) {
            PQfinish(idle_.front().conn);
            idle_.erase(idle_.begin());
        }
        idle_.push_back({key, conn});
    }

    static constexpr std::size_t kKept = 3;
    struct Idle {
        QByteArray key;
        PGconn *conn;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Idle> idle_;
    std::vector<QByteArray> ahead_;
};

ReadingConnections &Kept()
{
    // Never destroyed: a read left to end on its own after its window closed
    // may still give its connection back while the process exits.
    static ReadingConnections *kept = new ReadingConnections;
    return *kept;
}

// Which server, as whom: the password only as part of a digest.
QByteArray KeyOf(const ConnectionTarget &target)
{
    return QCryptographicHash::hash(target.conninfo.toUtf8() + '\0' + target.user.toUtf8() + '\0' + target.password.toUtf8(),
                                    QCryptographicHash::Sha256);
}

// A new connection as the program's other connections are made, the
// logged-in person's password given to libpq beside the conninfo.
PGconn *Connect(const ConnectionTarget &target)
{
    const QByteArray conninfo = target.conninfo.toUtf8();
    const QByteArray user = target.user.toUtf8();
    const QByteArray password = target.password.toUtf8();
    std::vector<const char *> keys{"dbname", "client_encoding"};
    std::vector<const char *> values{conninfo.constData(), "UTF8"};
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(user.constData());
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // dbname holding a whole conninfo is expanded by libpq.
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn));
        PQfinish(conn);
        throw ServerConnectFailure(target.server, target.user, message);
    }
    // A row another desk holds is waited for as long as SQLite waits for
    // a busy file, as on the program's other connections. No JIT: see
    // Cursor (a COPY runs outside its transaction).
    Result set(PQexec(conn, "SET lock_timeout = '10s'; SET jit = off"));
    return conn;
}

// A read's connection: one kept from an earlier read (or made ahead), or a
// new one. Back to the kept ones at the end.
class ReadingConnection {
public:
    explicit ReadingConnection(const ConnectionTarget &target)
        : target_(target), key_(KeyOf(target_))
    {
        conn_ = Kept().take(key_);
        kept_ = conn_ != nullptr;
        if (!conn_)
            conn_ = Connect(target_);
    }
    ~ReadingConnection()
    {
        if (conn_)
            Kept().give(key_, conn_);
    }
    ReadingConnection(const ReadingConnection &) = delete;
    ReadingConnection &operator=(const ReadingConnection &) = delete;

    PGconn *get() const { return conn_; }
    // Closes the connection rather than keep it: a read left in the middle.
    void close()
    {
        PQfinish(conn_);
        conn_ = nullptr;
    }
    // A kept connection the server dropped meanwhile (it was restarted):
    // only a use shows it. Then a new one, once.
    bool replaceDropped()
    {
        if (!kept_ || PQstatus(conn_) == CONNECTION_OK)
            return false;
        PQfinish(conn_);
        conn_ = nullptr;
        kept_ = false;
        conn_ = Connect(target_);
        return true;
    }

private:
    ConnectionTarget target_;
    QByteArray key_;
    PGconn *conn_ = nullptr;
    bool kept_ = false;
};

std::unique_ptr<Cursor> OpenCursor(ReadingConnection &connection, const SqlStatement &statement)
{
    const QString sql = statement.preparedSql().trimmed();
    try {
        return std::make_unique<Cursor>(connection.get(), sql, statement.boundValues());
    } catch (const DbError &) {
        if (!connection.replaceDropped())
            throw;
    }
    return std::make_unique<Cursor>(connection.get(), sql, statement.boundValues());
}

// One batch's rows into the sink's column buffers; false when the read was
// cancelled. The next batch arrives meanwhile.
bool CopyRows(const PGresult *batch, Cursor &cursor, RowSink &sink)
{
    const int fetched = PQntuples(batch);
    const int count = PQnfields(batch);
    for (int r = 0; r < fetched; ++r) {
        for (int c = 0; c < count; ++c)
            sink.Column(c).appendUtf8(PQgetvalue(batch, r, c), PQgetlength(batch, r, c));   // NULL is ""
        if (!sink.EndRow())
            return false;
        if ((r & 2047) == 2047)
            cursor.keepReading();
    }
    return true;
}

// The statement without the semicolons that may end it, to be put inside
// another statement.
QByteArray Inner(const QString &sql)
{
    QString inner = sql.trimmed();
    while (inner.endsWith(u';'))
        inner = inner.chopped(1).trimmed();
    return inner.toUtf8();
}

// One field of a COPY row, as the server escaped it: "\N" is NULL (read as
// ""), a backslash starts an escape of a tab, line end or backslash.
void AppendCopyField(ColumnText &column, const char *field, qsizetype size, QByteArray &unescaped)
{
    if (size == 2 && field[0] == '\\' && field[1] == 'N') {
        column.appendUtf8(field, 0);
        return;
    }
    if (!std::memchr(field, '\\', std::size_t(size))) {
        column.appendUtf8(field, size);
        return;
    }
    unescaped.clear();
    for (qsizetype i = 0; i < size; ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < size) {
            switch (field[++i]) {
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'v': c = '\v'; break;
            default: c = field[i];   // "\\" and any other character stand for themselves
            }
        }
        unescaped += c;
    }
    column.appendUtf8(unescaped.constData(), unescaped.size());
}

// The rows of a statement without values, streamed by COPY: the server
// sends them as fast as it makes them, with no round trip per batch, the
// way `psql` copies them out. The column names come first, from the same
// statement run for no rows. A read cancelled while the server works
// before its first row asks the server to stop; either way the caller then
// closes the connection rather than wait for the rest.
class CopyRead {
public:
    CopyRead(PGconn *conn, RowSink &sink) : conn_(conn), sink_(sink) {}

    // The statement's column names; false when the read was cancelled meanwhile.
    bool columns(const QString &sql, QStringList &names)
    {
        const Result described(run("SELECT * FROM (" + Inner(sql) + ") AS varnok_columns LIMIT 0", PGRES_TUPLES_OK));
        if (!described)
            return false;
        count_ = PQnfields(described.get());
        for (int i = 0; i < count_; ++i)
            names << QString::fromUtf8(PQfname(described.get(), i));
        return true;
    }
    // Starts the statement's COPY (the server says so with its first rows).
    void start(const QString &sql)
    {
        if (!PQsendQuery(conn_, ("COPY (" + Inner(sql) + ") TO STDOUT").constData()))
            Throw(conn_, nullptr);
    }
    // Every row into the sink; false when cancelled.
    bool rows()
    {
        while (PQisBusy(conn_)) {
            if (!waitForInput())
                return false;
        }
        Result copying(PQgetResult(conn_));
        if (PQresultStatus(copying.get()) != PGRES_COPY_OUT) {
            while (PGresult *more = PQgetResult(conn_))
                PQclear(more);
            Throw(conn_, copying.get());
        }
        QByteArray unescaped;
        for (;;) {
            char *line = nullptr;
            const int size = PQgetCopyData(conn_, &line, 1);
            if (size > 0) {
                streaming_ = true;
                const bool kept = row(line, size, unescaped);
                PQfreemem(line);
                if (!kept)
                    return false;
            } else if (size == 0) {
                if (!waitForInput())
                    return false;
            } else {
                break;   // -1: the end; -2: a failure, in the result below
            }
        }
        const Result ended = TakeResult(conn_);
        if (PQresultStatus(ended.get()) != PGRES_COMMAND_OK)
            Throw(conn_, ended.get());
        return true;
    }

private:
    // One statement's result of the status wanted; null when cancelled.
    Result run(const QByteArray &sql, ExecStatusType wanted)
    {
        if (!PQsendQuery(conn_, sql.constData()))
            Throw(conn_, nullptr);
        while (PQisBusy(conn_)) {
            if (!waitForInput())
                return nullptr;
        }
        Result result = TakeResult(conn_);
        if (PQresultStatus(result.get()) != wanted)
            Throw(conn_, result.get());
        return result;
    }
    bool row(const char *line, int size, QByteArray &unescaped)
    {
        const char *end = line + size - (line[size - 1] == '\n' ? 1 : 0);
        const char *field = line;
        for (int c = 0; c < count_; ++c) {
            const char *tab = c + 1 < count_ ? static_cast<const char *>(std::memchr(field, '\t', std::size_t(end - field))) : nullptr;
            const char *fieldEnd = tab ? tab : end;
            AppendCopyField(sink_.Column(c), field, fieldEnd - field, unescaped);
            field = tab ? tab + 1 : end;
        }
        return sink_.EndRow();
    }
    // Some input, or a few milliseconds; false once the read is cancelled.
    // A server still at work before its first row (a sort) is asked to
    // stop; one sending rows stops at its next row, once the connection is
    // closed.
    bool waitForInput()
    {
        if (sink_.Cancelled()) {
            if (!streaming_) {
                AskToStop(conn_);
            }
            return false;
        }
        pollfd socket{PQsocket(conn_), POLLIN, 0};
        ::poll(&socket, 1, 10);
        if (!PQconsumeInput(conn_))
            Throw(conn_, nullptr);
        return true;
    }

    PGconn *conn_;
    RowSink &sink_;
    int count_ = 0;
    bool streaming_ = false;
};

class ServerSource : public RowSource {
public:
    void Prepare(const Session &session) override
    {
        ConnectionTarget target = session.target;
        const QByteArray key = KeyOf(target);
        if (!Kept().startAhead(key))
            return;
        std::thread([target = std::move(target), key] {
            PGconn *conn = nullptr;
            try {
                conn = Connect(target);
            } catch (...) {
                // The first read tries again and says why.
            }
            Kept().endAhead(key, conn);
        }).detach();
    }

    void Read(const Session &session, const SqlStatement &statement, RowSink &sink) override
    {
        // The connection goes back idle only after the read has ended its transaction.
        ReadingConnection connection(session.target);
        if (statement.boundValues().isEmpty())
            readByCopy(connection, statement, sink);
        else
            readByCursor(connection, statement, sink);
    }

private:
    static void readByCopy(ReadingConnection &connection, const SqlStatement &statement, RowSink &sink)
    {
        // Left before its end (cancelled, or a failure): closed, not kept.
        bool ended = false;
        const auto closeUnlessEnded = qScopeGuard([&] {
            if (!ended)
                connection.close();
        });
        QStringList columns;
        std::unique_ptr<CopyRead> copy;
        for (;;) {
            copy = std::make_unique<CopyRead>(connection.get(), sink);
            try {
                if (!copy->columns(statement.preparedSql(), columns))
                    return;
                break;
            } catch (const DbError &) {
                if (!connection.replaceDropped())
                    throw;
                columns.clear();
            }
        }
        sink.Start(columns);
        copy->start(statement.preparedSql());
        ended = copy->rows();
    }

    static void readByCursor(ReadingConnection &connection, const SqlStatement &statement, RowSink &sink)
    {
        const std::unique_ptr<Cursor> cursor = OpenCursor(connection, statement);
        const auto cancelled = [&] { return sink.Cancelled(); };
        // The first batch is what the window shows first: no more than that.
        int asked = kFirstRowsShown;
        cursor->ask(asked);
        for (bool first = true;; first = false) {
            Result batch(cursor->take(cancelled));
            if (sink.Cancelled())
                return;
            if (first)
                sink.Start(cursor->columns());
            const bool more = PQntuples(batch.get()) == asked;
            if (more) {
                asked = kReadBatchRows;
                cursor->ask(asked);   // made by the server while this batch is copied
            }
            if (!CopyRows(batch.get(), *cursor, sink))
                return;
            if (!more)
                break;
        }
        cursor->close();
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
