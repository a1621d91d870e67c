// The PostgreSQL driver: a server shared by several desks, through Qt's
// QPSQL driver for statements and libpq for cursors, COPY and errors.

#include "db/drivers/postgresql/PgRows.h"
#include "db/drivers/postgresql/ServerErrors.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/Recordset.h"

#include <QCryptographicHash>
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
    // The name of an open connection for `key` (PoolKey), or "".
    QString take(const QString &key)
    {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->key != key)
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
            return take(key);
        }
        return {};
    }
    void give(const QString &key, const QString &name)
    {
        if (idle_.size() >= kKept) {
            CloseConnection(idle_.front().name);
            idle_.erase(idle_.begin());
        }
        idle_.push_back({key, name});
    }

private:
    static constexpr std::size_t kKept = 4;
    struct Idle {
        QString key;
        QString name;
    };
    std::vector<Idle> idle_;
};

// Which server, as whom, with which password (as a digest): two persons'
// connections are never mistaken for each other, nor a session that typed a
// wrong password given one that another session opened.
QString PoolKey(const ConnectionTarget &target)
{
    const QByteArray password = QCryptographicHash::hash(target.password.toUtf8(), QCryptographicHash::Sha256);
    return target.conninfo + u'\0' + target.user + u'\0' + QString::fromLatin1(password.toBase64());
}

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

// One value as COPY's text format writes it: a backslash, tab or line end
// escaped ("\\N" alone would be NULL).
void AppendCopyText(QByteArray &buffer, const QByteArray &utf8)
{
    for (const char c : utf8) {
        switch (c) {
        case '\\': buffer += "\\\\"; break;
        case '\t': buffer += "\\t"; break;
        case '\n': buffer += "\\n"; break;
        case '\r': buffer += "\\r"; break;
        default: buffer += c;
        }
    }
}

// A bulk write's inserts as COPY, one statement for each run of inserts
// rather than one per row: the server's statement triggers (the audit rows,
// the per-student totals) then run once for the whole run, not once a row,
// and the rows go over without a round trip each. A row the server refuses
// is known only when the COPY ends (at the next update or at the commit),
// and is found again by the line the server names. Updates run one by one.
class CopyBulk : public BulkStatements {
public:
    CopyBulk(Connection &connection, const QString &insert, const QString &update)
        : conn_(PgRows::Handle(connection.database())), table_(WrittenTable(insert)),
          update_(PgRows::NumberedPlaceholders(update).toUtf8())
    {
        // "INSERT INTO t (a,b) VALUES (?,?)" names the columns COPY takes.
        const qsizetype into = insert.indexOf(QLatin1String("INTO "));
        const qsizetype values = insert.lastIndexOf(QLatin1String(" VALUES ("));
        copy_ = "COPY " + insert.mid(into + 5, values - into - 5).toUtf8() + " FROM STDIN";
    }
    ~CopyBulk() override
    {
        if (copying_) {   // abandoned: the transaction is rolled back after
            PQputCopyEnd(conn_, "abandoned");
            while (PGresult *more = PQgetResult(conn_))
                PQclear(more);
        }
    }

    void Insert(const std::vector<QStringView> &values) override
    {
        if (!copying_)
            begin();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                buffer_ += '\t';
            AppendCopyText(buffer_, values[i].toUtf8());   // empty text stays empty text, never NULL
        }
        buffer_ += '\n';
        ++inserts_;
        if (buffer_.size() >= kSendAt)
            send();
    }

    int Update(const std::vector<QStringView> &values) override
    {
        Flush();
        std::vector<QByteArray> utf8;
        std::vector<const char *> params;
        utf8.reserve(values.size());
        for (const QStringView value : values) {
            utf8.push_back(value.toUtf8());
            params.push_back(utf8.back().constData());   // empty text, never NULL
        }
        Result result(PQexecParams(conn_, update_.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            PgRows::Throw(conn_, result.get(), table_);
        return QByteArray(PQcmdTuples(result.get())).toInt();
    }

    void Flush() override
    {
        if (!copying_)
            return;
        send();
        copying_ = false;
        if (PQputCopyEnd(conn_, nullptr) != 1)
            PgRows::Throw(conn_, nullptr);
        Result ended(PQgetResult(conn_));
        while (PGresult *more = PQgetResult(conn_))
            PQclear(more);
        if (PQresultStatus(ended.get()) == PGRES_COMMAND_OK)
            return;
        // "COPY score, line 12, column 分数: …": the twelfth row of this COPY.
        static const QRegularExpression line(QStringLiteral("^COPY [^,]+, line (\\d+)"));
        const char *context = PQresultErrorField(ended.get(), PG_DIAG_CONTEXT);
        const QRegularExpressionMatch found = line.match(QString::fromUtf8(context ? context : ""));
        if (found.hasMatch())
            failed_ = firstOfCopy_ + found.captured(1).toLongLong() - 1;
        PgRows::Throw(conn_, ended.get(), table_);
    }

    qint64 FailedInsert() const override { return failed_; }

private:
    static constexpr qsizetype kSendAt = 1 << 20;

    void begin()
    {
        Result started(PQexec(conn_, copy_.constData()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN)
            PgRows::Throw(conn_, started.get(), table_);
        copying_ = true;
        firstOfCopy_ = inserts_;
    }
    void send()
    {
        if (!buffer_.isEmpty() && PQputCopyData(conn_, buffer_.constData(), int(buffer_.size())) != 1)
            PgRows::Throw(conn_, nullptr);
        buffer_.clear();
    }

    PGconn *conn_;
    QString table_;
    QByteArray update_;
    QByteArray copy_;
    QByteArray buffer_;
    bool copying_ = false;
    qint64 inserts_ = 0;
    qint64 firstOfCopy_ = 0;
    qint64 failed_ = -1;
};

class PostgreSqlDriver : public Driver {
public:
    const DriverBehavior &behavior() const override
    {
        static const DriverBehavior facts = [] {
            DriverBehavior b;
            b.qtDriver = QStringLiteral("QPSQL");
            b.dbmsType = int(QSqlDriver::PostgreSQL);
            b.rowIdColumn = QStringLiteral("ctid");
            b.rowIdIs = QStringLiteral("ctid = CAST(? AS tid)");
            b.returningRow = QStringLiteral(" RETURNING ctid, *");
            b.foldsNames = true;
            // The values read are the server's own text of each value, so
            // that a number compares exactly as it was read.
            b.sameValue = QStringLiteral(" AND CAST(%1 AS text) IS NOT DISTINCT FROM ?");
            b.tableNames = QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c "
                                          "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid)");
            // From the catalogue rather than information_schema, which shows
            // only the columns the account may read (no users.密码 for a 学生).
            b.tableColumns = QStringLiteral(
                "SELECT c.relname, a.attname FROM pg_catalog.pg_class AS c "
                "JOIN pg_catalog.pg_attribute AS a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                "WHERE c.relnamespace = pg_catalog.to_regnamespace(current_schema()) AND c.relkind IN ('r', 'p', 'v', 'm') "
                "ORDER BY c.relname, a.attnum");
            b.objectNames = QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c "
                                           "WHERE c.relkind IN ('r', 'p', 'v', 'm') AND pg_catalog.pg_table_is_visible(c.oid)");
            b.triggerNames = QStringLiteral("SELECT t.tgname FROM pg_catalog.pg_trigger AS t "
                                            "JOIN pg_catalog.pg_class AS c ON c.oid = t.tgrelid "
                                            "WHERE NOT t.tgisinternal AND c.relnamespace = pg_catalog.to_regnamespace(current_schema())");
            return b;
        }();
        return facts;
    }

    bool hasFeature(DriverFeature feature) const override
    {
        return feature == DriverFeature::ServerAccounts;
    }

    QSqlDatabase open(const ConnectionTarget &target, const QString &name, bool) override
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isValid())
            throw DbError(DbError::Kind::Open, QStringLiteral("本机缺少 PostgreSQL 数据库驱动（Qt 的 QPSQL）。"));
        db.setConnectOptions(target.conninfo);
        // Quoted by the driver as one value: a name holding ";" or a blank
        // reaches the server as it is.
        db.setUserName(target.user);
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

    QString reuse(const ConnectionTarget &target) override { return Pool().take(PoolKey(target)); }

    void release(const QString &name, const ConnectionTarget &target, bool reusable) override
    {
        if (reusable) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            PGconn *conn = PgRows::Handle(db);
            if (conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
                Pool().give(PoolKey(target), name);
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

    QString databaseName(const ConnectionTarget &target) const override
    {
        if (!target.database.isEmpty())
            return target.database;
        // A service file or PGDATABASE names it: libpq reads them as a
        // connection starts. Without either, libpq would take the user's
        // name, here one nobody has.
        static const char kNobody[] = "\x01";
        const QByteArray conninfo = target.conninfo.toUtf8();
        const char *const keys[] = {"dbname", "user", nullptr};
        const char *const values[] = {conninfo.constData(), kNobody, nullptr};
        PGconn *conn = PQconnectStartParams(keys, values, 1);
        const QString name = conn && PQdb(conn) ? QString::fromUtf8(PQdb(conn)) : QString();
        PQfinish(conn);
        return name == QLatin1String(kNobody) ? QString() : name;
    }

    std::unique_ptr<RowSource> rowSource() const override { return PgRows::Source(); }

    std::unique_ptr<BulkStatements> heldBulkStatements(Connection &connection, const QString &insert,
                                                       const QString &update) const override
    {
        return std::make_unique<CopyBulk>(connection, insert, update);
    }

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
                AppendCopyText(buffer, DisplayText(value).toUtf8());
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
