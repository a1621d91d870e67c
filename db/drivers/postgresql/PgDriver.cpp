// The PostgreSQL driver: a server shared by several desks, through Qt's
// QPSQL driver for statements and libpq for cursors, COPY and errors.

#include "db/drivers/postgresql/PgRows.h"
#include "db/drivers/postgresql/ServerErrors.h"

#include "db/Connection.h"
#include "db/DatabaseRules.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/Recordset.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <vector>

namespace {

void CloseConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A server's connections, kept open once their statement is done: logging in
// to a server (a process forked, a password proof) costs far more than the
// look-up it serves, and every look-up opens a connection of its own, as the
// program's data access asks. Each thread keeps its own, since a connection
// may only be used by the thread that opened it. A connection comes back
// only when it is idle and sound; one the server dropped meanwhile (it was
// restarted) is noticed and closed when it is taken.
class ServerPool {
public:
    ~ServerPool()
    {
        for (const Idle &idle : idle_)
            CloseConnection(idle.name);
    }
    // The name of an open connection to `conninfo`, or "".
    QString take(const QString &conninfo)
    {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->conninfo != conninfo)
                continue;
            const QString name = it->name;
            idle_.erase(it);
            QSqlDatabase db = QSqlDatabase::database(name, false);
            PGconn *conn = PgRows::Handle(db);
            if (conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
                // An empty statement, one round trip: a server restarted
                // meanwhile has dropped the connection, which only a use shows.
                PGresult *probe = PQexec(conn, "");
                const bool sound = PQresultStatus(probe) == PGRES_EMPTY_QUERY;
                PQclear(probe);
                if (sound)
                    return name;
            }
            db = QSqlDatabase();
            CloseConnection(name);
            return take(conninfo);
        }
        return {};
    }
    void give(const QString &conninfo, const QString &name)
    {
        if (idle_.size() >= kKept) {
            CloseConnection(idle_.front().name);
            idle_.erase(idle_.begin());
        }
        idle_.push_back({conninfo, name});
    }

private:
    static constexpr std::size_t kKept = 4;
    struct Idle {
        QString conninfo;
        QString name;
    };
    std::vector<Idle> idle_;
};

ServerPool &Pool()
{
    thread_local ServerPool pool;
    return pool;
}

struct ResultFree {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// A recordset's rows through a cursor a batch at a time: a recordset opened
// on a whole table only to add a row reads its first batch and no more.
class RecordsetCursor : public RowCursor {
public:
    RecordsetCursor(PGconn *conn, const QString &sql, const QStringList &values)
        : cursor_(conn, sql, values)
    {
    }
    QStringList columns() const override { return cursor_.columns(); }
    bool next(QVariantList &values) override
    {
        if (!batch_ || row_ >= PQntuples(batch_.get())) {
            if (!cursor_.isOpen()) {
                batch_.reset();
                return false;
            }
            // A look-up wants one row, a recordset opened to add a row none:
            // begin small, then read in larger steps.
            const int rows = batch_ ? 1000 : 16;
            batch_.reset(cursor_.fetch(rows));
            row_ = 0;
            // The last batch: end the read transaction now rather than when
            // the recordset goes, so that no desk keeps one open.
            if (PQntuples(batch_.get()) < rows)
                cursor_.close();
            if (PQntuples(batch_.get()) == 0)
                return false;
        }
        values = PgRows::RowValues(batch_.get(), row_++);
        return true;
    }
    void close() override
    {
        batch_.reset();
        cursor_.close();
    }

private:
    PgRows::Cursor cursor_;
    Result batch_;
    int row_ = 0;
};

class PostgreSqlDriver : public Driver {
public:
    const DriverBehavior &behavior() const override
    {
        static const DriverBehavior facts{
            QStringLiteral("QPSQL"),
            int(QSqlDriver::PostgreSQL),
            QStringLiteral("ctid"),
            QStringLiteral("ctid = CAST(? AS tid)"),
            QStringLiteral(" RETURNING ctid"),
            QStringLiteral("BEGIN"),
            QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c "
                           "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid)"),
            // From the catalogue rather than information_schema, which shows
            // only the columns the account may read (no users.密码 for a 学生).
            QStringLiteral("SELECT c.relname, a.attname FROM pg_catalog.pg_class AS c "
                           "JOIN pg_catalog.pg_attribute AS a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                           "WHERE c.relnamespace = pg_catalog.to_regnamespace(current_schema()) AND c.relkind IN ('r', 'p', 'v', 'm') "
                           "ORDER BY c.relname, a.attnum"),
            QStringLiteral("SELECT 1 FROM pg_catalog.pg_class WHERE oid = to_regclass(?) AND relkind = 'r'"),
            QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c "
                           "WHERE c.relkind IN ('r', 'p', 'v', 'm') AND pg_catalog.pg_table_is_visible(c.oid)"),
            // The values read are the server's own text of each value, so
            // that a number compares exactly as it was read.
            QStringLiteral(" AND CAST(%1 AS text) IS NOT DISTINCT FROM ?"),
            QString(),
            QStringLiteral("SELECT t.tgname FROM pg_catalog.pg_trigger AS t "
                           "JOIN pg_catalog.pg_class AS c ON c.oid = t.tgrelid "
                           "WHERE NOT t.tgisinternal AND c.relnamespace = pg_catalog.to_regnamespace(current_schema())"),
        };
        return facts;
    }

    QSqlDatabase open(const ConnectionTarget &target, const QString &name, bool) override
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isValid())
            throw DbError(DbError::Kind::Open, QStringLiteral("本机缺少 PostgreSQL 数据库驱动（Qt 的 QPSQL）。"));
        db.setConnectOptions(target.conninfo);
        if (!target.password.isEmpty())
            db.setPassword(target.password);
        if (!db.open())
            throw ServerConnectFailure(target.server, target.user, db.lastError().databaseText(),
                                       target.password.isEmpty() ? PasswordSource::File : PasswordSource::Typed);
        return db;
    }

    bool prepare(QSqlDatabase &db, const ConnectionTarget &) override
    {
        // A row another desk holds is waited for as long as SQLite waits for
        // a busy file, then refused with a clear message.
        QSqlQuery(db).exec(QStringLiteral("SET lock_timeout = '10s'"));
        return false;
    }

    QString reuse(const ConnectionTarget &target) override { return Pool().take(target.conninfo); }

    void release(const QString &name, const ConnectionTarget &target, bool reusable) override
    {
        if (reusable) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            PGconn *conn = PgRows::Handle(db);
            if (conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
                Pool().give(target.conninfo, name);
                return;
            }
        }
        CloseConnection(name);
    }

    QString where(const ConnectionTarget &target) const override { return target.server; }

    DbError notVarnok(const ConnectionTarget &target, const QString &what) const override
    {
        return DbError(DbError::Kind::NotVarnok,
                       QStringLiteral("数据库服务器 %1 上的数据库不是 Varnok 数据库（%2）。").arg(target.server, what));
    }

    DbError classify(const QSqlError &error, const QSqlDriver *driver, const QString &sql) const override
    {
        return classify(error, driver, sql, {});
    }

    DbError classify(const QSqlError &error, const QSqlDriver *driver, const QString &sql, const QString &server) const
    {
        ServerFault fault;
        fault.server = server;
        fault.sqlState = error.nativeErrorCode();
        if (fault.sqlState.isEmpty()) {
            // The driver leaves the code of a prepared statement's failure at
            // the end of its text: "…\n(22P02)".
            static const QRegularExpression trailingState(QStringLiteral("\\(([0-9A-Z]{5})\\)\\s*$"));
            fault.sqlState = trailingState.match(error.databaseText()).captured(1);
        }
        // "ERROR:  <message>\nLINE 1: …(SQLSTATE)": the message alone.
        fault.message = error.databaseText().section(u'\n', 0, 0).trimmed();
        if (fault.message.startsWith(QLatin1String("ERROR:")))
            fault.message = fault.message.mid(6).trimmed();
        if (!fault.sqlState.isEmpty() && fault.message.endsWith(u'(' + fault.sqlState + u')'))
            fault.message.chop(fault.sqlState.size() + 2);
        if (fault.message.isEmpty())
            fault.message = error.text();
        fault.table = WrittenTable(sql);
        fault.numberColumn = DatabaseRules::Current().numberColumn(fault.table);
        if (PGconn *server = PgRows::Handle(driver)) {
            fault.server = PgRows::ServerName(server);
            fault.connectionLost = PQstatus(server) != CONNECTION_OK;
        }
        return ServerError(fault);
    }

    DbError openError(const QSqlError &error, const ConnectionTarget &target) const override
    {
        return classify(error, nullptr, {}, target.server);
    }

    DbError readOnlyError(const ConnectionTarget &target) const override
    {
        ServerFault fault;
        fault.sqlState = QStringLiteral("42501");
        fault.server = target.server;
        return ServerError(fault);
    }

    bool acceptsLogIn(const ConnectionTarget &target, const QString &user, const QString &password) const override
    {
        const QByteArray conninfo = target.conninfo.toUtf8();
        const QByteArray name = user.toUtf8();
        const QByteArray secret = password.toUtf8();
        const char *const keys[] = {"dbname", "user", "password", nullptr};
        const char *const values[] = {conninfo.constData(), name.constData(), secret.constData(), nullptr};
        // dbname holding a whole conninfo is expanded by libpq; the user and
        // password given after it take the place of any it names.
        PGconn *conn = PQconnectdbParams(keys, values, 1);
        const bool accepted = PQstatus(conn) == CONNECTION_OK;
        const QString message = accepted ? QString() : QString::fromUtf8(PQerrorMessage(conn));
        PQfinish(conn);
        if (accepted)
            return true;
        const DbError failure = ServerConnectFailure(target.server, user, message);
        // A name the server does not know is refused like a wrong password
        // (it says so only on a local socket, where no password is asked).
        if (failure.kind() == DbError::Kind::LogIn || message.contains(QRegularExpression(QStringLiteral("role \".*\" does not exist"))))
            return false;
        throw failure;
    }

    QString passwordVerifier(Connection &connection, const QString &user, const QString &password) const override
    {
        PGconn *conn = PgRows::Handle(connection.database());
        char *made = PQencryptPasswordConn(conn, password.toUtf8().constData(), user.toUtf8().constData(), "scram-sha-256");
        if (!made)
            PgRows::Throw(conn, nullptr);
        const QString verifier = QString::fromLatin1(made);
        PQfreemem(made);
        return verifier;
    }

    std::unique_ptr<RowSource> rowSource() const override { return PgRows::Source(); }

    std::unique_ptr<RowCursor> openRows(Connection &connection, const QString &sql, const QStringList &values) const override
    {
        return std::make_unique<RecordsetCursor>(PgRows::Handle(connection.database()), sql, values);
    }

    void requireQueryOnly(Connection &, const QString &sql) const override
    {
        // A server's read runs in a read-only transaction; a statement that
        // is not a read at all, or a WITH that writes (which a cursor cannot
        // read), is refused here.
        RequireReadStatement(sql);
    }

    // A server has no temporary triggers on a shared table: the table is
    // locked against other writers for the transaction and compared, row by
    // row by its key, before and after the statement. Only the statement
    // runner's action path comes here, which no window uses.
    std::vector<ChangedRow> captureChanges(Connection &connection, const QString &table,
                                           const std::function<QString(const TableRow &)> &key,
                                           const std::function<void()> &run) const override
    {
        QSqlQuery query(connection.database());
        ExecOrThrow(query, QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(QuoteName(table)));
        const auto readAll = [&] {
            std::map<QString, TableRow> rows;
            ExecOrThrow(query, QStringLiteral("SELECT * FROM %1").arg(QuoteName(table)));
            const QSqlRecord record = query.record();
            while (query.next()) {
                TableRow row;
                for (int i = 0; i < record.count(); ++i) {
                    row.columns << record.fieldName(i);
                    row.values << query.value(i);
                }
                rows.emplace(key(row), row);
            }
            return rows;
        };
        const std::map<QString, TableRow> before = readAll();
        run();
        const std::map<QString, TableRow> after = readAll();
        std::vector<ChangedRow> changes;
        for (const auto &[rowKey, row] : before) {
            const auto now = after.find(rowKey);
            if (now == after.end())
                changes.push_back({row, {}});
            else if (now->second.values != row.values)
                changes.push_back({row, now->second});
        }
        for (const auto &[rowKey, row] : after) {
            if (!before.count(rowKey))
                changes.push_back({{}, row});
        }
        return changes;
    }

    // Every row through COPY: one round trip for the whole table.
    void loadRows(Connection &connection, const QString &table, const QStringList &columns, QSqlQuery &rows) const override
    {
        PGconn *server = PgRows::Handle(connection.database());
        QStringList quoted;
        for (const QString &column : columns)
            quoted << QuoteName(column);
        const QByteArray copy = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(QuoteName(table), quoted.join(QLatin1String(", "))).toUtf8();
        Result started(PQexec(server, copy.constData()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN)
            PgRows::Throw(server, started.get());
        started.reset();

        QByteArray buffer;
        while (rows.next()) {
            for (int i = 0; i < columns.size(); ++i) {
                if (i)
                    buffer += '\t';
                const QVariant value = rows.value(i);
                if (value.isNull()) {
                    buffer += "\\N";
                    continue;
                }
                for (const char c : DisplayText(value).toUtf8()) {
                    switch (c) {
                    case '\\': buffer += "\\\\"; break;
                    case '\t': buffer += "\\t"; break;
                    case '\n': buffer += "\\n"; break;
                    case '\r': buffer += "\\r"; break;
                    default: buffer += c;
                    }
                }
            }
            buffer += '\n';
            if (buffer.size() > (1 << 20)) {
                if (PQputCopyData(server, buffer.constData(), int(buffer.size())) != 1)
                    PgRows::Throw(server, nullptr);
                buffer.clear();
            }
        }
        if (rows.lastError().isValid()) {
            PQputCopyEnd(server, "reading the rows failed");
            Result(PQgetResult(server));
            ThrowQueryError(rows);
        }
        if ((!buffer.isEmpty() && PQputCopyData(server, buffer.constData(), int(buffer.size())) != 1)
            || PQputCopyEnd(server, nullptr) != 1)
            PgRows::Throw(server, nullptr);
        Result ended(PQgetResult(server));
        while (PGresult *more = PQgetResult(server))
            PQclear(more);
        if (PQresultStatus(ended.get()) != PGRES_COMMAND_OK)
            PgRows::Throw(server, ended.get());
        ended.reset();
        moveCountersPast(connection, table, columns);
    }

private:
    // COPY writes the rows' own numbers and leaves an identity's counter
    // where it was: the next row added would take a number already used.
    static void moveCountersPast(Connection &connection, const QString &table, const QStringList &columns)
    {
        QSqlQuery query(connection.database());
        for (const QString &column : columns) {
            ExecOrThrow(query, QStringLiteral("SELECT pg_catalog.pg_get_serial_sequence(?, ?)"), {QuoteName(table), column});
            const QString sequence = query.next() ? query.value(0).toString() : QString();
            if (sequence.isEmpty())
                continue;   // no identity, no sequence
            ExecOrThrow(query,
                        QStringLiteral("SELECT pg_catalog.setval(CAST(? AS regclass), max(%1)) FROM %2 HAVING max(%1) IS NOT NULL")
                            .arg(QuoteName(column), QuoteName(table)),
                        {sequence});
        }
    }
};

const bool kRegistered = Driver::Register(ConnectionTarget::Provider::PostgreSQL, new PostgreSqlDriver);

} // namespace
