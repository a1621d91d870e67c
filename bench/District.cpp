// A district on one PostgreSQL cluster: many schools, each with its own
// database, its four roles and its logins, as the README's "Several desks"
// sets one school up.
//
//   varnok-bench-district "Provider=PostgreSQL;host=…;port=…;user=<role with CREATEDB and CREATEROLE>"
//                         [--schools 100] [--accounts 20] [--runs 9] [--prefix district]
//                         [--markdown <file>] [--keep] [--quick] [--every-login]
//
// --quick (the smoke test): one log-in of each, one look at the memory.
//
// Each school is made as an office's server administrator makes it: CREATE
// DATABASE, then DatabaseFile::CreateOnServer (what `varnok-db create` runs,
// here in this process, so that no process start or password prompt is in
// its time) with the 管理员 zpx; then zpx logs in and adds the other
// accounts (学生) one by one with Logins::Add, as 添加用户 does. Measured:
// those times school by school; the log-in window's server check
// (Logins::LogIn with the typed pair, then the users look-up) at the first
// and at the last school; the cluster's memory (PSS of the postmaster and
// its children, from /proc: the server must run on this machine) and its
// shared catalogue; and every ordered pair of schools (i, j) is checked:
// logins of i try to connect to j's database, and to read j's rows by name
// from their own. Up to 10 schools (or with --every-login) every login of i
// tries; beyond, the 管理员 and a 学生 (one login of each of i's groups),
// since a connection costs some 50 ms of the server's time here and every
// login would take hours; the catalogue then answers for every login: its
// CONNECT right on each other school's database and every role it is a
// member of. Any that gets through makes the exit status 1, as does a
// refusal for another reason than the database's rights (the check would
// then prove nothing).
//
// The databases and roles it made are dropped at the end (not with --keep).

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Recordset.h"
#include "school/DatabaseFile.h"
#include "school/Logins.h"
#include "school/Module1.h"
#include "school/Rights.h"
#include "school/ServerRoles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const QString &why)
{
    std::fprintf(stderr, "varnok-bench-district: %s\n", why.toLocal8Bit().constData());
    std::exit(1);
}

void Progress(const QString &text)
{
    std::fprintf(stderr, "varnok-bench-district: %s\n", text.toLocal8Bit().constData());
}

struct Account {
    QString name;
    QString password;
    QString role;
};

struct School {
    QString database;
    QString folder;   // the program folder of its desks: a varnok.ini naming the database
    std::vector<Account> accounts;
    double createDatabaseMs = 0;
    double createMs = 0;     // CreateOnServer
    double accountsMs = 0;   // the 管理员's log-in and every Logins::Add
};

// --- libpq, for what no desk does: the server administrator's statements,
// and logins trying databases that are not theirs -------------------------------

class Pq {
public:
    // `conninfo` is expanded; `database` and the user and password, when
    // given, take the place of any it names.
    Pq(const QString &conninfo, const QString &database, const QString &user = {}, const QString &password = {})
    {
        const QByteArray info = conninfo.toUtf8(), db = database.toUtf8(), name = user.toUtf8(), secret = password.toUtf8();
        std::vector<const char *> keys{"dbname", "dbname"}, values{info.constData(), db.constData()};
        if (!user.isEmpty())
            keys.push_back("user"), values.push_back(name.constData());
        if (!password.isEmpty())
            keys.push_back("password"), values.push_back(secret.constData());
        keys.push_back(nullptr), values.push_back(nullptr);
        conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    }
    ~Pq() { PQfinish(conn_); }
    Pq(const Pq &) = delete;
    Pq &operator=(const Pq &) = delete;

    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(conn_)).trimmed(); }
    int backendPid() const { return PQbackendPID(conn_); }

    struct Result {
        bool ok = false;
        QString sqlState;
        QString message;
        QList<QStringList> rows;
    };
    Result exec(const QString &sql) const
    {
        PGresult *result = PQexec(conn_, sql.toUtf8().constData());
        Result r;
        const ExecStatusType status = PQresultStatus(result);
        r.ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        if (r.ok) {
            for (int row = 0; row < PQntuples(result); ++row) {
                QStringList values;
                for (int column = 0; column < PQnfields(result); ++column)
                    values << QString::fromUtf8(PQgetvalue(result, row, column));
                r.rows << values;
            }
        } else {
            r.sqlState = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
            r.message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        }
        PQclear(result);
        return r;
    }
    // A statement that must succeed: throws DbError otherwise.
    QList<QStringList> run(const QString &sql) const
    {
        const Result r = exec(sql);
        if (!r.ok)
            throw DbError(DbError::Kind::Statement, sql + QStringLiteral(": ") + r.message);
        return r.rows;
    }

private:
    PGconn *conn_ = nullptr;
};

QString Ident(const QString &name)
{
    QString quoted = name;
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

QString Literal(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

// Runs `work` on a thread of its own and waits. The program keeps idle
// server connections per thread (PgDriver's pool): they close when the
// thread ends, so each log-in measured starts as a desk's does, and no
// connection of ours stays open behind a memory figure.
void InThread(const std::function<void()> &work)
{
    std::exception_ptr failure;
    QThread *thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread->start();
    thread->wait();
    delete thread;
    if (failure)
        std::rethrow_exception(failure);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString Ms(double ms)
{
    return ms >= 1000 ? QString::number(ms / 1000, 'f', 2) + QStringLiteral(" s")
                      : QString::number(ms, 'f', ms < 10 ? 1 : 0) + QStringLiteral(" ms");
}

QString Mb(double bytes)
{
    return QString::number(bytes / (1024.0 * 1024.0), 'f', bytes < 10 * 1024 * 1024 ? 1 : 0) + QStringLiteral(" MB");
}

QString Kb(double bytes)
{
    return bytes >= 1024 * 1024 ? Mb(bytes) : QString::number(bytes / 1024.0, 'f', 0) + QStringLiteral(" kB");
}

QString Thousands(qint64 n)
{
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > (n < 0 ? 1 : 0); i -= 3)
        digits.insert(i, u',');
    return digits;
}

// The machine's load (1 minute) now: on a shared machine, what a trend over
// minutes must be read against.
QString Load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').value(0)) : QStringLiteral("—");
}

// --- The cluster's memory, from /proc --------------------------------------------

struct Processes {
    qint64 pss = 0;   // bytes
    qint64 rss = 0;
    qint64 anon = 0;    // of the PSS: the processes' own (heap, catalogue caches)
    qint64 shmem = 0;   // of the PSS: the shared memory (shared_buffers and the like), as far as touched
    int server = 0;   // the postmaster and its own helpers
    int clients = 0;  // backends serving a connection
    int autovacuum = 0;
};

// The postmaster: the parent of the backend serving `connection`.
qint64 Postmaster(const Pq &connection)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(connection.backendPid()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;   // a server on another machine
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

qint64 Kilobytes(const QByteArray &rollup, const char *field)
{
    const int at = rollup.indexOf(QByteArray("\n") + field);
    if (at < 0)
        return 0;
    return rollup.mid(at + 1 + qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
}

Processes ClusterProcesses(qint64 postmaster)
{
    Processes p;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qint64 parent = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        if (pid != postmaster && parent != postmaster)
            continue;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;   // gone meanwhile
        const QByteArray r = '\n' + rollup.readAll();
        p.pss += Kilobytes(r, "Pss:") * 1024;
        p.rss += Kilobytes(r, "Rss:") * 1024;
        p.anon += Kilobytes(r, "Pss_Anon:") * 1024;
        p.shmem += Kilobytes(r, "Pss_Shmem:") * 1024;
        const QByteArray title = cmdline.readAll();
        if (title.contains("autovacuum worker"))
            ++p.autovacuum;
        else if (pid != postmaster && (title.contains("127.0.0.1") || title.contains("[local]") || title.contains('(')))
            ++p.clients;
        else
            ++p.server;
    }
    return p;
}

// The median of several looks a second apart, by PSS: a passing autovacuum
// worker (one a database every naptime) comes and goes.
Processes IdleProcesses(qint64 postmaster, int looksWanted)
{
    std::vector<Processes> looks;
    for (int i = 0; i < looksWanted; ++i) {
        QThread::msleep(1000);
        looks.push_back(ClusterProcesses(postmaster));
    }
    std::sort(looks.begin(), looks.end(), [](const Processes &a, const Processes &b) { return a.pss < b.pss; });
    return looks[looks.size() / 2];
}

QString Described(const Processes &p)
{
    QString what = QStringLiteral("%1 PSS (RSS %2; of the PSS %3 the processes' own, %4 shared memory) in %5 processes: %6 of the server's own")
                       .arg(Mb(double(p.pss)), Mb(double(p.rss)), Mb(double(p.anon)), Mb(double(p.shmem)))
                       .arg(p.server + p.clients + p.autovacuum)
                       .arg(p.server);
    if (p.clients)
        what += QStringLiteral(", %1 client backends").arg(p.clients);
    if (p.autovacuum)
        what += QStringLiteral(", %1 autovacuum worker").arg(p.autovacuum);
    return what;
}

// --- The shared catalogue ----------------------------------------------------------

struct Catalogue {
    qint64 roles = 0;         // pg_authid's rows, through pg_roles
    qint64 memberships = 0;   // pg_auth_members
    qint64 sharedDeps = 0;    // pg_shdepend: what each role owns or is granted
    qint64 authidBytes = 0;   // with its indexes and TOAST
    qint64 membersBytes = 0;
    qint64 shdependBytes = 0;
    qint64 sharedBytes = 0;   // every shared catalogue table
    qint64 databases = 0;
};

Catalogue ReadCatalogue(const Pq &admin)
{
    const QStringList row = admin.run(QStringLiteral(
        "SELECT (SELECT count(*) FROM pg_catalog.pg_roles), (SELECT count(*) FROM pg_catalog.pg_auth_members), "
        "(SELECT count(*) FROM pg_catalog.pg_shdepend), pg_catalog.pg_total_relation_size('pg_catalog.pg_authid'), "
        "pg_catalog.pg_total_relation_size('pg_catalog.pg_auth_members'), pg_catalog.pg_total_relation_size('pg_catalog.pg_shdepend'), "
        "(SELECT sum(pg_catalog.pg_total_relation_size(c.oid)) FROM pg_catalog.pg_class AS c WHERE c.relisshared AND c.relkind = 'r'), "
        "(SELECT count(*) FROM pg_catalog.pg_database)")).value(0);
    return {row.value(0).toLongLong(), row.value(1).toLongLong(), row.value(2).toLongLong(), row.value(3).toLongLong(),
            row.value(4).toLongLong(), row.value(5).toLongLong(), row.value(6).toLongLong(), row.value(7).toLongLong()};
}

// --- A school's desks ---------------------------------------------------------------

// The log-in window's check on a server, as Login::Command1_Click makes it:
// the typed pair to the server, then the account's users row. Milliseconds.
double TimeLogIn(const School &school, const Account &account)
{
    Module1::SetProgramFolder(school.folder);
    double ms = 0;
    InThread([&] {
        QElapsedTimer timer;
        timer.start();
        if (Logins::LogIn(account.name, account.password) != Logins::LogInResult::Accepted)
            throw DbError(DbError::Kind::LogIn, QStringLiteral("%1 refused %2's log-in").arg(school.database, account.name));
        const RecordsetPtr found = Module1::RunSql(SqlStatement(QStringLiteral("select 用户名 from users where 用户名='%1'"),
                                                                 {account.name}));
        if (!found || found->Eof())
            throw DbError(DbError::Kind::Statement, QStringLiteral("%1 has no users row %2").arg(school.database, account.name));
        ms = double(timer.nsecsElapsed()) / 1e6;
        Logins::LogOut();
    });
    return ms;
}

struct LogInFigure {
    double median = 0, fastest = 0, slowest = 0;
};

// `runs` log-ins at each school, in turn, so that a busy machine slows each alike.
std::vector<LogInFigure> TimeLogIns(const std::vector<const School *> &schools, int runs)
{
    std::vector<std::vector<double>> times(schools.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t s = 0; s < schools.size(); ++s)
            times[s].push_back(TimeLogIn(*schools[s], schools[s]->accounts.back()));
    }
    std::vector<LogInFigure> figures;
    for (const std::vector<double> &t : times)
        figures.push_back({Median(t), *std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end())});
    return figures;
}

// --- Every ordered pair of schools ---------------------------------------------------

struct Isolation {
    std::atomic<qint64> ownIn{0};              // a login into its own school's database
    std::atomic<qint64> ownRefused{0};         // must stay 0, or the pairs prove nothing
    std::atomic<qint64> attempts{0};           // a login of i connecting to j's database
    std::atomic<qint64> connectedElsewhere{0}; // got in: must stay 0
    std::atomic<qint64> refusedOtherwise{0};   // refused, but not for the database's rights
    std::atomic<qint64> crossReads{0};         // from i's own database, j's rows named
    std::atomic<qint64> crossReadsThrough{0};
    std::atomic<qint64> extensionsMade{0};     // dblink or postgres_fdw made by a school's login
    std::atomic<qint64> pairsThrough{0};       // pairs (i, j) where any login of i got into j
    std::atomic<qint64> otherLoginsSeen{0};    // other schools' login names in pg_roles, for one login of each school
    std::atomic<qint64> intoPostgres{0};       // schools whose 管理员 may connect to the cluster's postgres database
    std::mutex mutex;
    QStringList samples;                       // one message of each unexpected kind

    void note(const QString &what)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (samples.size() < 10)
            samples << what;
    }
};

// Every login of school i into its own database (the passwords work, so a
// refusal elsewhere means something); then `trying` of them (the 管理员 and
// the last 学生: one of each of i's groups, or every login) at every other
// school: connecting to its database, and naming its rows from i's own.
void CheckSchool(const QString &conninfo, const std::vector<School> &schools, std::size_t i, bool everyLogin, Isolation &out)
{
    const School &mine = schools[i];
    std::vector<char> through(schools.size(), 0);
    for (std::size_t a = 0; a < mine.accounts.size(); ++a) {
        const Account &account = mine.accounts[a];
        const QString login = ServerRoles::LoginName(mine.database, account.name);
        const bool trying = everyLogin || a == 0 || a + 1 == mine.accounts.size();
        {
            const Pq own(conninfo, mine.database, login, account.password);
            if (!own.ok()) {
                ++out.ownRefused;
                out.note(QStringLiteral("%1 into its own %2: %3").arg(login, mine.database, own.error()));
                continue;
            }
            ++out.ownIn;
            if (!trying)
                continue;
            // The one way to name another database in a statement: refused by the server itself.
            for (std::size_t j = 0; j < schools.size(); ++j) {
                if (j == i)
                    continue;
                ++out.crossReads;
                const Pq::Result read = own.exec(QStringLiteral("SELECT count(*) FROM %1.public.stud").arg(Ident(schools[j].database)));
                if (read.ok) {
                    ++out.crossReadsThrough;
                    through[j] = 1;
                    out.note(QStringLiteral("%1 read %2's stud from %3").arg(login, schools[j].database, mine.database));
                }
            }
            // The extensions that reach other databases: not a school login's to make.
            for (const char *extension : {"dblink", "postgres_fdw"}) {
                const Pq::Result made = own.exec(QStringLiteral("CREATE EXTENSION %1").arg(QLatin1String(extension)));
                if (made.ok) {
                    ++out.extensionsMade;
                    out.note(QStringLiteral("%1 made the extension %2 in %3").arg(login, QLatin1String(extension), mine.database));
                }
            }
            if (a == 0) {
                const Pq::Result seen = own.exec(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_roles WHERE rolname LIKE '%.%' "
                                                                "AND left(rolname, %1) <> %2")
                                                     .arg(mine.database.size() + 1)
                                                     .arg(Literal(mine.database + u'.')));
                out.otherLoginsSeen += seen.rows.value(0).value(0).toLongLong();
                // The database every cluster has: its CONNECT is PUBLIC's unless the administrator took it.
                out.intoPostgres += Pq(conninfo, QStringLiteral("postgres"), login, account.password).ok() ? 1 : 0;
            }
        }
        for (std::size_t j = 0; j < schools.size() && trying; ++j) {
            if (j == i)
                continue;
            ++out.attempts;
            const Pq other(conninfo, schools[j].database, login, account.password);
            if (other.ok()) {
                ++out.connectedElsewhere;
                through[j] = 1;
                const Pq::Result read = other.exec(QStringLiteral("SELECT count(*) FROM public.stud"));
                out.note(QStringLiteral("%1 connected to %2%3").arg(login, schools[j].database,
                                                                     read.ok ? QStringLiteral(" and read its stud") : QString()));
            } else if (!other.error().contains(QLatin1String("permission denied for database"))) {
                ++out.refusedOtherwise;
                out.note(QStringLiteral("%1 into %2: %3").arg(login, schools[j].database, other.error()));
            }
        }
    }
    out.pairsThrough += std::count(through.begin(), through.end(), 1);
}

// What the server itself would decide for every login, from its catalogue:
// the CONNECT right (the test a connection start makes) of each school login
// on each other school's database, and every role each login is a member
// of, directly or through its group, outside its own school.
struct CatalogueCheck {
    qint64 logins = 0;
    qint64 pairs = 0;          // (login, another school's database)
    qint64 mayConnect = 0;     // must stay 0
    qint64 memberships = 0;    // (login, role it is a member of)
    qint64 foreign = 0;        // of those, a role of another school or of the cluster: must stay 0
    qint64 powerful = 0;       // logins with more than LOGIN: must stay 0
};

CatalogueCheck CheckCatalogue(const Pq &admin, const QString &prefix)
{
    const QString ours = QStringLiteral("left(%2, %1) = %3").arg(prefix.size() + 1).arg(QStringLiteral("%1"), Literal(prefix + u'_'));
    const QString logins = QStringLiteral("SELECT r.oid, r.rolname, split_part(r.rolname, '.', 1) AS school, "
                                          "r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR r.rolbypassrls AS powerful "
                                          "FROM pg_catalog.pg_roles AS r WHERE r.rolname LIKE '%.%' AND %1")
                               .arg(ours.arg(QStringLiteral("r.rolname")));
    const QStringList row = admin.run(QStringLiteral(
        "WITH RECURSIVE login AS (%1), "
        "held(login, role) AS (SELECT m.member, m.roleid FROM pg_catalog.pg_auth_members AS m JOIN login AS l ON l.oid = m.member "
        "  UNION SELECT h.login, m.roleid FROM held AS h JOIN pg_catalog.pg_auth_members AS m ON m.member = h.role) "
        "SELECT (SELECT count(*) FROM login), (SELECT count(*) FILTER (WHERE powerful) FROM login), "
        "  (SELECT count(*) FROM login AS l JOIN pg_catalog.pg_database AS d ON %2 AND d.datname <> l.school), "
        "  (SELECT count(*) FROM login AS l JOIN pg_catalog.pg_database AS d ON %2 AND d.datname <> l.school "
        "     WHERE pg_catalog.has_database_privilege(l.oid, d.oid, 'CONNECT')), "
        "  (SELECT count(*) FROM held), "
        "  (SELECT count(*) FROM held AS h JOIN login AS l ON l.oid = h.login JOIN pg_catalog.pg_roles AS g ON g.oid = h.role "
        "     WHERE g.rolname NOT IN (l.school || '_admin', l.school || '_staff'))")
        .arg(logins, ours.arg(QStringLiteral("d.datname")))).value(0);
    return {row.value(0).toLongLong(), row.value(2).toLongLong(), row.value(3).toLongLong(), row.value(4).toLongLong(),
            row.value(5).toLongLong(), row.value(1).toLongLong()};
}

// --- The run ------------------------------------------------------------------------

struct Options {
    QString server;
    int schools = 100;
    int accounts = 20;
    int runs = 9;
    QString prefix = QStringLiteral("district");
    QString markdown;
    bool keep = false;
    int looks = 5;   // at the memory, a second apart
    // Every login of a school tries every other school; otherwise one of
    // each group does, the catalogue answering for the rest.
    bool everyLogin = false;
};

Options Parse(const QStringList &args)
{
    Options o;
    const auto usage = [] {
        Fail(QStringLiteral("usage: varnok-bench-district \"Provider=PostgreSQL;host=…;port=…;user=…\" [--schools N] "
                            "[--accounts N] [--runs N] [--prefix NAME] [--markdown FILE] [--keep] [--quick] [--every-login]"));
    };
    for (int i = 0; i < args.size(); ++i) {
        const bool value = i + 1 < args.size();
        if (args[i] == QLatin1String("--schools") && value)
            o.schools = args[++i].toInt();
        else if (args[i] == QLatin1String("--accounts") && value)
            o.accounts = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && value)
            o.runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--prefix") && value)
            o.prefix = args[++i];
        else if (args[i] == QLatin1String("--markdown") && value)
            o.markdown = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            o.keep = true;
        else if (args[i] == QLatin1String("--every-login"))
            o.everyLogin = true;
        else if (args[i] == QLatin1String("--quick"))
            o.runs = 1, o.looks = 1;
        else if (o.server.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            o.server = args[i];
        else
            usage();
    }
    if (!DatabaseFile::IsServerConnection(o.server) || o.schools < 2 || o.accounts < 2 || o.runs < 1)
        usage();
    return o;
}

// The connection string without its user: what a desk's varnok.ini names.
QString DeskConnection(const QString &server, const QString &database)
{
    QStringList pairs;
    for (const QString &pair : server.split(u';', Qt::SkipEmptyParts)) {
        const QString key = pair.section(u'=', 0, 0).trimmed();
        if (key.compare(QLatin1String("user"), Qt::CaseInsensitive) != 0 && key.compare(QLatin1String("dbname"), Qt::CaseInsensitive) != 0)
            pairs << pair;
    }
    return pairs.join(u';') + QStringLiteral(";dbname=") + database;
}

QString ToolConnection(const QString &server, const QString &database)
{
    return server + QStringLiteral(";dbname=") + database;
}

// Every database first: a role is dropped only once nothing of it is left in any.
void Drop(const Pq &admin, const std::vector<School> &schools)
{
    for (const School &school : schools)
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(Ident(school.database)));
    for (const School &school : schools) {
        for (const Account &account : school.accounts)
            admin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(Ident(ServerRoles::LoginName(school.database, account.name))));
        for (const char *suffix : {"_admin", "_staff", "_logins", "_owner"})
            admin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(Ident(school.database + QLatin1String(suffix))));
    }
}

// The median of schools [from, to) of `value`.
double RangeMedian(const std::vector<School> &schools, std::size_t from, std::size_t to, double School::*value)
{
    std::vector<double> v;
    for (std::size_t i = from; i < std::min(to, schools.size()); ++i)
        v.push_back(schools[i].*value);
    return Median(v);
}

// The slowest of `value` and which school (1-based) it was.
std::pair<double, std::size_t> Slowest(const std::vector<School> &schools, double School::*value)
{
    std::size_t at = 0;
    for (std::size_t i = 1; i < schools.size(); ++i) {
        if (schools[i].*value > schools[at].*value)
            at = i;
    }
    return {schools[at].*value, at + 1};
}

// The least-squares slope of `value` over the schools' order, per 100 schools.
double SlopePer100(const std::vector<School> &schools, double School::*value)
{
    const double n = double(schools.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < schools.size(); ++i) {
        const double x = double(i), y = schools[i].*value;
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d * 100 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Rights::StartToolSession(QStringLiteral("varnok-bench-district"));
    const Options options = Parse(app.arguments().mid(1));
    ConnectionTarget target;
    try {
        target = ParseConnectionString(options.server);
    } catch (const DbError &error) {
        Fail(error.message());
    }
    const QString conninfo = target.conninfo;

    QTemporaryDir dir;
    if (!dir.isValid())
        Fail(QStringLiteral("cannot make a temporary folder"));
    std::vector<School> schools(std::size_t(options.schools));
    const int width = int(QString::number(options.schools).size());
    for (int s = 0; s < options.schools; ++s) {
        School &school = schools[std::size_t(s)];
        school.database = QStringLiteral("%1_%2").arg(options.prefix).arg(s + 1, std::max(3, width), 10, QLatin1Char('0'));
        school.folder = dir.filePath(school.database);
        QDir().mkpath(school.folder);
        QFile ini(school.folder + QStringLiteral("/varnok.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            Fail(QStringLiteral("cannot write %1").arg(ini.fileName()));
        ini.write(("[database]\nconnection=" + DeskConnection(options.server, school.database) + "\n").toUtf8());
        // Each account its own password, known to this run only.
        const auto password = [&](int a) { return QStringLiteral("d%1-%2-%3").arg(QCoreApplication::applicationPid()).arg(s + 1).arg(a); };
        school.accounts.push_back({QStringLiteral("zpx"), password(0), QStringLiteral("管理员")});
        for (int a = 1; a < options.accounts; ++a)
            school.accounts.push_back({QStringLiteral("s%1").arg(a, 2, 10, QLatin1Char('0')), password(a), QStringLiteral("学生")});
    }

    auto admin = std::make_unique<Pq>(conninfo, QStringLiteral("postgres"), target.user);
    if (!admin->ok())
        Fail(QStringLiteral("cannot connect to the server's postgres database: %1").arg(admin->error()));
    const qint64 postmaster = Postmaster(*admin);
    QString version, maxConnections, sharedBuffers;
    Catalogue catalogueBefore;
    try {
        version = admin->run(QStringLiteral("SHOW server_version")).value(0).value(0);
        maxConnections = admin->run(QStringLiteral("SHOW max_connections")).value(0).value(0);
        sharedBuffers = admin->run(QStringLiteral("SHOW shared_buffers")).value(0).value(0);
        catalogueBefore = ReadCatalogue(*admin);
    } catch (const DbError &error) {
        Fail(error.message());
    }
    admin.reset();   // nothing of ours open while the idle cluster is looked at
    const Processes idleBefore = postmaster ? IdleProcesses(postmaster, options.looks) : Processes{};
    admin = std::make_unique<Pq>(conninfo, QStringLiteral("postgres"), target.user);

    int exitCode = 0;
    std::vector<LogInFigure> logIns;
    LogInFigure firstAlone;
    Processes idleAfter, withDesks;
    Catalogue catalogueAfter;
    double schoolBytes = 0;
    Isolation isolation;
    double checkSeconds = 0;
    CatalogueCheck catalogueCheck;
    const bool everyLogin = options.everyLogin || options.schools <= 10;
    std::size_t made = 0;
    QString loads[4];   // at the first school, the middle, the last, the log-ins
    try {
        // --- The schools, one after another.
        for (School &school : schools) {
            QElapsedTimer timer;
            timer.start();
            admin->run(QStringLiteral("CREATE DATABASE %1").arg(Ident(school.database)));
            school.createDatabaseMs = double(timer.nsecsElapsed()) / 1e6;
            ++made;
            if (made == 1)
                loads[0] = Load();
            if (made == schools.size() / 2 + 1)
                loads[1] = Load();
            if (made == schools.size())
                loads[2] = Load();
            const Account &first = school.accounts.front();
            InThread([&] {
                QElapsedTimer t;
                t.start();
                DatabaseFile::CreateOnServer(ToolConnection(options.server, school.database), first.name, first.password);
                school.createMs = double(t.nsecsElapsed()) / 1e6;
            });
            Module1::SetProgramFolder(school.folder);
            InThread([&] {
                QElapsedTimer t;
                t.start();
                if (Logins::LogIn(first.name, first.password) != Logins::LogInResult::Accepted)
                    throw DbError(DbError::Kind::LogIn, QStringLiteral("%1 refused its 管理员").arg(school.database));
                for (std::size_t a = 1; a < school.accounts.size(); ++a)
                    Logins::Add(school.accounts[a].name, school.accounts[a].password, school.accounts[a].role);
                school.accountsMs = double(t.nsecsElapsed()) / 1e6;
                // A row of the school's own, which a read of another school would find.
                const std::shared_ptr<Connection> connection = Module1::Connect(Module1::MakeConnectionString());
                connection->inTransaction([&] {
                    QSqlQuery query(connection->database());
                    ExecOrThrow(query, QStringLiteral("INSERT INTO stud VALUES (?, ?, '', '', '', '')"),
                                {school.database, QStringLiteral("学生")});
                });
                Logins::LogOut();
            });
            if (made == 1)
                firstAlone = TimeLogIns({&schools.front()}, options.runs).front();
            if (made % 10 == 0 || made == schools.size())
                Progress(QStringLiteral("%1 of %2 schools made (the last: create %3, %4 accounts %5)")
                             .arg(made)
                             .arg(schools.size())
                             .arg(Ms(school.createMs))
                             .arg(school.accounts.size() - 1)
                             .arg(Ms(school.accountsMs)));
        }

        // --- The cluster, idle, then with one desk connected per school.
        catalogueAfter = ReadCatalogue(*admin);
        schoolBytes = admin->run(QStringLiteral("SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY pg_catalog.pg_database_size(datname)) "
                                                "FROM pg_catalog.pg_database WHERE left(datname, %1) = %2")
                                     .arg(options.prefix.size() + 1)
                                     .arg(Literal(options.prefix + u'_')))
                          .value(0)
                          .value(0)
                          .toDouble();
        admin.reset();
        if (postmaster) {
            Progress(QStringLiteral("the cluster's memory"));
            idleAfter = IdleProcesses(postmaster, options.looks);
            std::vector<std::unique_ptr<Pq>> desks;
            for (const School &school : schools) {
                const Account &student = school.accounts.back();
                desks.push_back(std::make_unique<Pq>(conninfo, school.database, ServerRoles::LoginName(school.database, student.name),
                                                     student.password));
                if (!desks.back()->ok())
                    throw DbError(DbError::Kind::LogIn, QStringLiteral("a desk of %1: %2").arg(school.database, desks.back()->error()));
                desks.back()->run(QStringLiteral("SELECT 用户名 FROM users WHERE 用户名 = %1").arg(Literal(student.name)));
            }
            withDesks = IdleProcesses(postmaster, options.looks);
        }
        admin = std::make_unique<Pq>(conninfo, QStringLiteral("postgres"), target.user);

        // --- Log-ins at the first, middle and last school, the district made.
        Progress(QStringLiteral("log-ins"));
        loads[3] = Load();
        logIns = TimeLogIns({&schools.front(), &schools[schools.size() / 2], &schools.back()}, options.runs);

        // --- Every ordered pair.
        Progress(QStringLiteral("%1 of each school against every other school (%2 pairs)")
                     .arg(everyLogin ? QStringLiteral("every login") : QStringLiteral("the 管理员 and a 学生"))
                     .arg(schools.size() * (schools.size() - 1)));
        QElapsedTimer timer;
        timer.start();
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < schools.size(); i = next++)
                    CheckSchool(conninfo, schools, i, everyLogin, isolation);
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        checkSeconds = double(timer.nsecsElapsed()) / 1e9;
        catalogueCheck = CheckCatalogue(*admin, options.prefix);
    } catch (const DbError &error) {
        Progress(error.message());
        exitCode = 1;
    }
    if (!options.keep) {
        if (!admin || !admin->ok())
            admin = std::make_unique<Pq>(conninfo, QStringLiteral("postgres"), target.user);
        schools.resize(std::min(schools.size(), made));
        Drop(*admin, schools);
    }
    if (exitCode != 0)
        return exitCode;

    // --- The table.
    const std::size_t n = schools.size();
    const std::size_t tenth = (n + 9) / 10;
    const QString district = QStringLiteral("%1 schools × %2 accounts").arg(n).arg(options.accounts);
    const double perDesk = withDesks.clients ? double(withDesks.pss - idleAfter.pss) / withDesks.clients : 0;
    const double perDeskOwn = withDesks.clients ? double(withDesks.anon - idleAfter.anon) / withDesks.clients : 0;
    const qint64 pairs = qint64(n) * qint64(n - 1);
    const bool clean = isolation.pairsThrough == 0 && isolation.connectedElsewhere == 0 && isolation.crossReadsThrough == 0
                    && isolation.extensionsMade == 0 && catalogueCheck.mayConnect == 0 && catalogueCheck.foreign == 0
                    && catalogueCheck.powerful == 0;
    const bool proven = isolation.ownRefused == 0 && isolation.refusedOtherwise == 0
                     && catalogueCheck.logins == qint64(n) * options.accounts;
    QString t;
    const auto row = [&t](const QString &figure, const QString &size, const QString &value, const QString &how) {
        t += QStringLiteral("| %1 | %2 | %3 | %4 |\n").arg(figure, size, value, how);
    };
    t += QStringLiteral("PostgreSQL %1, max_connections %2, shared_buffers %3. The machine's load (1 minute, %4 cores) at the "
                        "first, middle and last school made: %5; at the log-ins: %6.\n\n")
             .arg(version, maxConnections, sharedBuffers)
             .arg(QThread::idealThreadCount())
             .arg(QStringList{loads[0], loads[1], loads[2]}.join(QStringLiteral(", ")), loads[3]);
    t += QStringLiteral("| figure | size | value | how |\n| --- | --- | ---: | --- |\n");
    for (std::pair<const char *, double School::*> part : {std::pair<const char *, double School::*>{"create a school (CreateOnServer)", &School::createMs},
                                                           {"add the other accounts (log in as 管理员, then Logins::Add each)", &School::accountsMs},
                                                           {"CREATE DATABASE, before the create", &School::createDatabaseMs}}) {
        const auto [slowest, at] = Slowest(schools, part.second);
        row(QString::fromUtf8(part.first), district,
            QStringLiteral("median %1, slowest %2 (school %3)").arg(Ms(RangeMedian(schools, 0, n, part.second)), Ms(slowest)).arg(at),
            QStringLiteral("1st school %1; median of schools 1–%2 %3, of %4–%5 %6; %7th %8; trend %9 per 100 schools")
                .arg(Ms(schools.front().*part.second))
                .arg(tenth)
                .arg(Ms(RangeMedian(schools, 0, tenth, part.second)))
                .arg(n - tenth + 1)
                .arg(n)
                .arg(Ms(RangeMedian(schools, n - tenth, n, part.second)))
                .arg(n)
                .arg(Ms(schools.back().*part.second))
                .arg((SlopePer100(schools, part.second) >= 0 ? QStringLiteral("+") : QStringLiteral("−"))
                     + Ms(std::abs(SlopePer100(schools, part.second)))));
    }
    const auto logInText = [](const LogInFigure &f) {
        return QStringLiteral("%1 (%2–%3)").arg(Ms(f.median), Ms(f.fastest), Ms(f.slowest));
    };
    const QString logInHow = QStringLiteral("Logins::LogIn (SCRAM) and the users look-up, each in a fresh thread (no pooled "
                                            "connection); median (fastest–slowest) of %1, schools in turn").arg(options.runs);
    row(QStringLiteral("log in at school 1, alone on the cluster"), QStringLiteral("1 school"), logInText(firstAlone), logInHow);
    row(QStringLiteral("log in at school 1"), district, logInText(logIns[0]), logInHow);
    row(QStringLiteral("log in at school %1").arg(n / 2 + 1), district, logInText(logIns[1]), logInHow);
    row(QStringLiteral("log in at school %1").arg(n), district, logInText(logIns[2]), logInHow);
    if (postmaster) {
        const QString procHow = QStringLiteral("summed from /proc/<pid>/smaps_rollup of the postmaster and its children; %1")
                                  .arg(options.looks > 1 ? QStringLiteral("median of %1 looks a second apart").arg(options.looks)
                                                         : QStringLiteral("one look"));
        row(QStringLiteral("server memory, idle, before the schools"), QStringLiteral("no school"), Mb(double(idleBefore.pss)),
            Described(idleBefore) + QStringLiteral("; ") + procHow);
        row(QStringLiteral("server memory, idle, the district made"), district, Mb(double(idleAfter.pss)),
            Described(idleAfter) + QStringLiteral("; ") + procHow);
        row(QStringLiteral("server memory, one desk connected per school"), QStringLiteral("%1 connections").arg(withDesks.clients),
            Mb(double(withDesks.pss)),
            Described(withDesks) + QStringLiteral("; a connection (a 学生 logged in, users read once) adds %1 PSS, %2 of it its own")
                                       .arg(Kb(perDesk), Kb(perDeskOwn)));
    }
    row(QStringLiteral("roles (pg_authid rows)"), district, QStringLiteral("%1 → %2").arg(Thousands(catalogueBefore.roles), Thousands(catalogueAfter.roles)),
        QStringLiteral("%1 a school; pg_authid with its indexes %2 → %3").arg(double(catalogueAfter.roles - catalogueBefore.roles) / double(n), 0, 'f', 1)
            .arg(Kb(double(catalogueBefore.authidBytes)), Kb(double(catalogueAfter.authidBytes))));
    row(QStringLiteral("role memberships (pg_auth_members rows)"), district,
        QStringLiteral("%1 → %2").arg(Thousands(catalogueBefore.memberships), Thousands(catalogueAfter.memberships)),
        QStringLiteral("%1 a school; %2 → %3 on disk").arg(double(catalogueAfter.memberships - catalogueBefore.memberships) / double(n), 0, 'f', 1)
            .arg(Kb(double(catalogueBefore.membersBytes)), Kb(double(catalogueAfter.membersBytes))));
    row(QStringLiteral("shared dependencies (pg_shdepend rows)"), district,
        QStringLiteral("%1 → %2").arg(Thousands(catalogueBefore.sharedDeps), Thousands(catalogueAfter.sharedDeps)),
        QStringLiteral("%1 a school (owners and grants of each school's objects); %2 → %3 on disk")
            .arg(double(catalogueAfter.sharedDeps - catalogueBefore.sharedDeps) / double(n), 0, 'f', 1)
            .arg(Kb(double(catalogueBefore.shdependBytes)), Kb(double(catalogueAfter.shdependBytes))));
    row(QStringLiteral("shared catalogue on disk"), district, QStringLiteral("%1 → %2").arg(Kb(double(catalogueBefore.sharedBytes)), Kb(double(catalogueAfter.sharedBytes))),
        QStringLiteral("every table with relisshared, its indexes and TOAST (pg_total_relation_size); %1 databases")
            .arg(catalogueAfter.databases));
    row(QStringLiteral("a school's database on disk"), district, Mb(schoolBytes), QStringLiteral("median pg_database_size, the empty school with its accounts"));
    row(QStringLiteral("logins into another school's database"), QStringLiteral("%1 ordered pairs").arg(Thousands(pairs)),
        QStringLiteral("%1 of %2 got through").arg(Thousands(isolation.connectedElsewhere)).arg(Thousands(isolation.attempts)),
        QStringLiteral("%5 of i, its own password, to j's database; %1 refused for no CONNECT right, %2 for another reason; "
                       "every login got into its own school's database %3 of %4 times")
            .arg(Thousands(isolation.attempts - isolation.connectedElsewhere - isolation.refusedOtherwise))
            .arg(Thousands(isolation.refusedOtherwise))
            .arg(Thousands(isolation.ownIn))
            .arg(Thousands(isolation.ownIn + isolation.ownRefused))
            .arg(everyLogin ? QStringLiteral("every login") : QStringLiteral("the 管理员 and one 学生 (one login of each group)")));
    row(QStringLiteral("CONNECT right on another school's database, every login"),
        QStringLiteral("%1 logins").arg(Thousands(catalogueCheck.logins)),
        QStringLiteral("%1 of %2").arg(Thousands(catalogueCheck.mayConnect), Thousands(catalogueCheck.pairs)),
        QStringLiteral("has_database_privilege(login, database, 'CONNECT'), the test the server makes as a connection starts, "
                       "for every school login and every other school's database"));
    row(QStringLiteral("memberships outside the login's own school"), QStringLiteral("%1 logins").arg(Thousands(catalogueCheck.logins)),
        QStringLiteral("%1 of %2").arg(Thousands(catalogueCheck.foreign), Thousands(catalogueCheck.memberships)),
        QStringLiteral("every role a login is a member of, directly or through its group (pg_auth_members followed); "
                       "logins with more than LOGIN: %1").arg(catalogueCheck.powerful));
    row(QStringLiteral("another school's rows read from one's own database"), QStringLiteral("%1 ordered pairs").arg(Thousands(pairs)),
        QStringLiteral("%1 of %2 got through").arg(Thousands(isolation.crossReadsThrough)).arg(Thousands(isolation.crossReads)),
        QStringLiteral("SELECT … FROM \"<j>\".public.stud, by %2 of i, from its own database (refused: "
                       "no cross-database names); CREATE EXTENSION dblink / postgres_fdw: %1 made")
            .arg(isolation.extensionsMade.load())
            .arg(everyLogin ? QStringLiteral("every login") : QStringLiteral("the 管理员 and one 学生")));
    row(QStringLiteral("pairs that got through"), QStringLiteral("%1 ordered pairs").arg(Thousands(pairs)),
        QString::number(isolation.pairsThrough.load()),
        QStringLiteral("checked in %1 s, %2 connection attempts a second").arg(checkSeconds, 0, 'f', 0)
            .arg(double(isolation.attempts + isolation.ownIn + isolation.ownRefused) / std::max(checkSeconds, 1e-9), 0, 'f', 0));
    row(QStringLiteral("other schools' login names a login sees"), district, Thousands(isolation.otherLoginsSeen / qint64(n)),
        QStringLiteral("pg_roles, as the 管理员 of each school (the catalogue is the cluster's: names, never rows)"));
    row(QStringLiteral("schools whose 管理员 may connect to the cluster's postgres database"), district,
        QStringLiteral("%1 of %2").arg(isolation.intoPostgres.load()).arg(n),
        QStringLiteral("CONNECT there is PUBLIC's unless the server's administrator takes it; it holds no school's rows"));

    t += QStringLiteral("\nThe create time by tenth of the district (median of each tenth, in the order made):\n\n"
                        "| schools | CREATE DATABASE | CreateOnServer | %1 accounts added |\n| --- | ---: | ---: | ---: |\n")
             .arg(options.accounts - 1);
    for (std::size_t from = 0; from < n; from += tenth) {
        const std::size_t to = std::min(n, from + tenth);
        t += QStringLiteral("| %1–%2 | %3 | %4 | %5 |\n")
                 .arg(from + 1)
                 .arg(to)
                 .arg(Ms(RangeMedian(schools, from, to, &School::createDatabaseMs)), Ms(RangeMedian(schools, from, to, &School::createMs)),
                      Ms(RangeMedian(schools, from, to, &School::accountsMs)));
    }
    std::fputs(t.toUtf8().constData(), stdout);
    if (!options.markdown.isEmpty()) {
        QFile file(options.markdown);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fail(QStringLiteral("cannot write %1").arg(options.markdown));
        file.write(t.toUtf8());
    }
    for (const QString &sample : isolation.samples)
        Progress(sample);
    if (!clean)
        Progress(QStringLiteral("a login got into another school"));
    if (!proven)
        Progress(QStringLiteral("some refusals were not for the database's rights: the pairs prove nothing there"));
    return clean && proven ? 0 : 1;
}
