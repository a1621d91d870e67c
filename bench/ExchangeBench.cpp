// Import and export on a whole university: 100,000 students and 1,000,000
// scores imported from CSV and from Excel files, against sqlite3's own
// ".import" of the same CSV into the same schema; 2,000,000 score rows
// exported, against sqlite3 writing the same rows as CSV. Each import runs in
// a fresh process of its own, so that its peak memory (VmHWM) is its own.
//
//   varnok-bench-exchange <work folder> [--scores N] [--export <database>] [--no-imports] [--only students]
//                         [--server "Provider=PostgreSQL;host=…;port=…;user=…"]
//   varnok-bench-exchange --import <kind> <file> <database>   (one child run)
//
// With --server every import goes into a fresh database on that server, set
// up as `varnok-db create` does (one login per person: the server's triggers
// write the audit rows), by its first administrator; the reference is psql's
// \copy of the same CSV into a database set up the same way, by the same
// kind of login. The role named (from the password file) makes and drops the
// databases and their roles. --export may then name a server database.

#include "school/DatabaseFile.h"
#include "school/Module1.h"
#include "db/Recordset.h"
#include "school/Rights.h"
#include "school/ServerRoles.h"
#include "exchange/Export.h"
#include "exchange/ImportPlan.h"
#include "db/Connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace {

qint64 PeakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

std::shared_ptr<Connection> OpenFile(const QString &path)
{
    return Module1::Connect(DatabaseFile::ToolConnectionString(path));
}

// A table of generated rows, written as CSV or XLSX by the program's own export.
class Generated : public ExportSource {
public:
    Generated(QStringList headings, qint64 rows, std::function<QString(qint64, int)> cell)
        : headings_(std::move(headings)), rows_(rows), cell_(std::move(cell)) {}
    QStringList headings() const override { return headings_; }
    qint64 rowCount() const override { return rows_; }
    QString cell(qint64 row, int column) const override { return cell_(row, column); }

private:
    QStringList headings_;
    qint64 rows_;
    std::function<QString(qint64, int)> cell_;
};

QString StudentNumber(qint64 i) { return QStringLiteral("%1").arg(2000000 + i, 8, 10, QLatin1Char('0')); }
QString CourseNumber(qint64 i) { return QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')); }

int ImportChild(const QStringList &args)
{
    static const QStringList kinds{QStringLiteral("students"), QStringLiteral("courses"), QStringLiteral("scores")};
    Rights::StartToolSession(QStringLiteral("varnok-bench"));   // writes as the database tool does
    auto connection = OpenFile(args.at(2));
    QElapsedTimer timer;
    timer.start();
    Sheet sheet = ReadSheet(args.at(1));
    const qint64 read = timer.elapsed();
    const ImportPlan plan = ImportPlan::Make(ImportKind(kinds.indexOf(args.at(0))), std::move(sheet), connection);
    const qint64 planned = timer.elapsed();
    const ImportResult result = WriteImport(plan, *connection, false);
    const qint64 reported = timer.elapsed();   // where the program says it is done
    connection.reset();   // the file's log copied into the file
    std::fprintf(stderr, "read %lld ms, preview %lld ms, write %lld ms, then closing %lld ms\n", static_cast<long long>(read),
                 static_cast<long long>(planned - read), static_cast<long long>(reported - planned),
                 static_cast<long long>(timer.elapsed() - reported));
    std::printf("%lld %zu %lld\n", static_cast<long long>(reported), result.added,
                static_cast<long long>(PeakMemoryKb()));
    return result.added == plan.rowCount() ? 0 : 1;
}

struct Run {
    qint64 ms = 0;
    qint64 peakKb = 0;
};

// Each timed run starts with nothing of the run before still to be written:
// otherwise the system's writing back of the last import's tens of MB
// lands in the next run's commit, ours or sqlite3's, whichever comes next.
void SettleWrites()
{
    ::sync();
}

Run Child(const QString &kind, const QString &file, const QString &database)
{
    SettleWrites();
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import"), kind, file, database});
    process.waitForFinished(-1);
    const QList<QByteArray> out = process.readAllStandardOutput().trimmed().split(' ');
    if (process.exitCode() != 0 || out.size() < 3)
        qFatal("import of %s failed: %s", qPrintable(file), process.readAllStandardError().constData());
    return {out.at(0).toLongLong(), out.at(2).toLongLong()};
}

qint64 Sqlite3Import(const QString &file, const QString &table, const QString &database)
{
    SettleWrites();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("-cmd"), QStringLiteral(".mode csv"), database,
                   QStringLiteral(".import --skip 1 %1 %2").arg(file, table)});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        qFatal("sqlite3 .import failed: %s", process.readAllStandardError().constData());
    return timer.elapsed();
}

QString FreshDatabase(const QString &folder, const QString &name)
{
    const QString path = folder + u'/' + name;
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    DatabaseFile::Create(path, QStringLiteral("bench"), QStringLiteral("bench"));
    return path;
}

QString Ms(qint64 ms)
{
    return ms >= 1000 ? QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s") : QString::number(ms) + QStringLiteral(" ms");
}

// Fresh databases on a server, each with its own first administrator, all
// dropped (with the roles they made) when the bench is done.
class ServerDatabases {
public:
    static constexpr const char *kPassword = "bench-import";
    static constexpr const char *kClerk = "clerk";   // each database's first administrator

    explicit ServerDatabases(const QString &server) : server_(server) {}
    ~ServerDatabases()
    {
        for (const QString &name : made_)
            Drop(name);
    }
    // A new, empty school database; its administrator's connection string.
    QString Fresh()
    {
        const QString name = QStringLiteral("varnok_xbench_%1_%2").arg(QCoreApplication::applicationPid()).arg(made_.size());
        Maintenance({QStringLiteral("CREATE DATABASE %1").arg(name)});
        made_ << name;
        DatabaseFile::CreateOnServer(server_ + QStringLiteral(";dbname=") + name, QLatin1String(kClerk), QString::fromLatin1(kPassword));
        // A tool names the school's login itself, as the server knows it.
        return AsLogin(server_, ServerRoles::LoginName(name, QLatin1String(kClerk))) + QStringLiteral(";dbname=") + name;
    }
    // libpq's conninfo of a connection string.
    static QString Conninfo(const QString &connection)
    {
        QStringList words;
        for (const QString &pair : connection.split(u';', Qt::SkipEmptyParts)) {
            if (!pair.trimmed().startsWith(QLatin1String("Provider="), Qt::CaseInsensitive))
                words << pair.trimmed();
        }
        return words.join(u' ');
    }

private:
    static QString AsLogin(const QString &server, const QString &user)
    {
        QStringList pairs;
        for (const QString &pair : server.split(u';', Qt::SkipEmptyParts)) {
            if (!pair.trimmed().startsWith(QLatin1String("user="), Qt::CaseInsensitive))
                pairs << pair;
        }
        return pairs.join(u';') + QStringLiteral(";user=") + user;
    }
    void Maintenance(const QStringList &statements) const
    {
        QStringList args{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                         QStringLiteral("-d"), Conninfo(server_) + QStringLiteral(" dbname=postgres")};
        for (const QString &statement : statements)
            args << QStringLiteral("-c") << statement;
        QProcess psql;
        psql.start(QStringLiteral("psql"), args);
        psql.waitForFinished(-1);
        if (psql.exitCode() != 0)
            qFatal("psql failed: %s", psql.readAllStandardError().constData());
    }
    void Drop(const QString &name) const
    {
        QStringList statements{QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name),
                               QStringLiteral("DROP ROLE IF EXISTS %1").arg(QuoteName(ServerRoles::LoginName(name, QLatin1String(kClerk))))};
        for (const char *role : {"_admin", "_staff", "_logins", "_owner"})
            statements << QStringLiteral("DROP ROLE IF EXISTS %1%2").arg(name, QLatin1String(role));
        Maintenance(statements);
    }

    QString server_;
    QStringList made_;
};

// psql's \copy of a CSV file (heading line included) into a table of a
// server database, as that database's login; milliseconds.
qint64 PsqlCopy(const QString &file, const QString &table, const QString &database)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("psql"),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                   QStringLiteral("-d"), ServerDatabases::Conninfo(database), QStringLiteral("-c"),
                   QStringLiteral("\\copy %1 from '%2' with (format csv, header true)").arg(table, file)});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        qFatal("psql \\copy failed: %s", process.readAllStandardError().constData());
    return timer.elapsed();
}

// psql writing the same rows as CSV; milliseconds.
qint64 PsqlExport(const QString &database, const QString &file)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("psql"),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), ServerDatabases::Conninfo(database),
                   QStringLiteral("-c"),
                   QStringLiteral("\\copy (select * from score) to '%1' with (format csv, header true)").arg(file)});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        qFatal("psql \\copy out failed: %s", process.readAllStandardError().constData());
    return timer.elapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args.at(0) == QLatin1String("--import"))
        return ImportChild(args.mid(1));
    if (args.isEmpty()) {
        std::fputs("usage: varnok-bench-exchange <work folder> [--scores N] [--export <database>]\n", stderr);
        return 2;
    }
    const QString folder = args.at(0);
    QDir().mkpath(folder);
    qint64 students = 100000, scores = 1000000, courses = 1000;
    QString exportDatabase;
    QString server;
    const bool imports = !args.contains(QStringLiteral("--no-imports"));   // the export alone
    // The students' imports alone: quicker turns while working on them.
    const qsizetype only = args.indexOf(QStringLiteral("--only"));
    const bool scoresToo = only < 0 || args.value(only + 1) != QLatin1String("students");
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--scores"))
            scores = args.at(i + 1).toLongLong(), students = std::max<qint64>(100, scores / 10);
        else if (args.at(i) == QLatin1String("--export"))
            exportDatabase = DatabaseFile::IsServerConnection(args.at(i + 1)) ? args.at(i + 1) : QFileInfo(args.at(i + 1)).absoluteFilePath();
        else if (args.at(i) == QLatin1String("--server"))
            server = args.at(i + 1);
    }

    const Generated studentRows({"学号", "姓名", "性别", "班级", "年级", "联系电话"}, students, [](qint64 r, int c) {
        switch (c) {
        case 0: return StudentNumber(r);
        case 1: return QStringLiteral("学生%1").arg(r);
        case 2: return QString::fromUtf8(r % 2 ? "女" : "男");
        case 3: return QStringLiteral("计算机%1").arg(2101 + r / 50 % 400);
        case 4: return QStringLiteral("20%1").arg(20 + r % 4);
        default: return QStringLiteral("138%1").arg(10000000 + r);
        }
    });
    const Generated courseRows({"课程编号", "课程名称", "学分"}, courses, [](qint64 r, int c) {
        return c == 0 ? CourseNumber(r) : c == 1 ? QStringLiteral("课程%1").arg(r) : QString::number(1 + r % 5);
    });
    const Generated scoreRows({"学号", "课程编号", "分数", "开课学期"}, scores, [students, courses](qint64 r, int c) {
        const qint64 student = r % students, course = (r / students * 7 + student) % courses;
        switch (c) {
        case 0: return StudentNumber(student);
        case 1: return CourseNumber(course);
        case 2: return QString::number(40 + (r * 37) % 61);
        default: return QStringLiteral("2021-2022-%1").arg(1 + r % 2);
        }
    });
    for (const char *suffix : {"csv", "xlsx"}) {
        if (!imports)
            break;
        ExportFile(studentRows, QStringLiteral("%1/students.%2").arg(folder, suffix));
        if (!scoresToo)
            continue;
        ExportFile(courseRows, QStringLiteral("%1/courses.%2").arg(folder, suffix));
        ExportFile(scoreRows, QStringLiteral("%1/scores.%2").arg(folder, suffix));
    }

    QTextStream out(stdout);
    out << "| figure | size | ours | compared with | its time | ratio | target | | peak memory |\n"
           "| --- | --- | ---: | --- | ---: | ---: | --- | --- | ---: |\n";
    // sqlite3 reads the CSV without its byte order mark.
    for (const char *name : {"students", "courses", "scores"}) {
        if (!imports || (!scoresToo && name != std::string_view("students")))
            break;
        QFile in(QStringLiteral("%1/%2.csv").arg(folder, name));
        in.open(QIODevice::ReadOnly);
        QFile plain(QStringLiteral("%1/%2-plain.csv").arg(folder, name));
        plain.open(QIODevice::WriteOnly);
        plain.write(in.readAll().mid(3));
    }
    // Rounds in turn (the reference, ours from CSV, ours from XLSX), so that
    // a busy machine slows all alike; the median of each is reported.
    const bool onServer = !server.isEmpty();
    std::unique_ptr<ServerDatabases> serverDatabases;
    if (onServer) {
        // The fresh databases' administrators log in as a desk's tool does,
        // their password from the password file (after the given one's lines).
        QFile given(qEnvironmentVariable("PGPASSFILE"));
        QFile passwords(folder + QStringLiteral("/pgpass"));
        if (!passwords.open(QIODevice::WriteOnly) || !passwords.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            qFatal("cannot write %s", qPrintable(passwords.fileName()));
        if (given.open(QIODevice::ReadOnly))
            passwords.write(given.readAll());
        passwords.write(QByteArray("\n*:*:*:*:") + ServerDatabases::kPassword + "\n");
        passwords.close();
        qputenv("PGPASSFILE", QFile::encodeName(passwords.fileName()));
        serverDatabases = std::make_unique<ServerDatabases>(server);
    }
    const auto fresh = [&](const QString &name) { return onServer ? serverDatabases->Fresh() : FreshDatabase(folder, name); };
    const auto reference = [&](const char *name, const QString &table, const QString &database) {
        return onServer ? PsqlCopy(QStringLiteral("%1/%2.csv").arg(folder, QLatin1String(name)), table, database)
                        : Sqlite3Import(QStringLiteral("%1/%2-plain.csv").arg(folder, QLatin1String(name)), table, database);
    };
    const QString referenceName = onServer ? QStringLiteral("psql \\copy of the CSV") : QStringLiteral("sqlite3 .import of the CSV");
    const int kRounds = imports ? 3 : 0;
    std::vector<qint64> sqliteStudents, sqliteScores;
    std::map<QString, std::vector<Run>> ours;   // "csv students", ...
    for (int round = 0; round < kRounds; ++round) {
        const QString sqliteDb = fresh(QStringLiteral("sqlite3.mdb"));
        sqliteStudents.push_back(reference("students", QStringLiteral("stud"), sqliteDb));
        if (scoresToo) {
            reference("courses", QStringLiteral("course"), sqliteDb);
            sqliteScores.push_back(reference("scores", QStringLiteral("score"), sqliteDb));
        }
        for (const char *suffix : {"csv", "xlsx"}) {
            const QString db = fresh(QStringLiteral("ours.mdb"));
            ours[QStringLiteral("%1 students").arg(suffix)].push_back(
                Child(QStringLiteral("students"), QStringLiteral("%1/students.%2").arg(folder, suffix), db));
            if (!scoresToo)
                continue;
            Child(QStringLiteral("courses"), QStringLiteral("%1/courses.%2").arg(folder, suffix), db);
            ours[QStringLiteral("%1 scores").arg(suffix)].push_back(
                Child(QStringLiteral("scores"), QStringLiteral("%1/scores.%2").arg(folder, suffix), db));
        }
    }
    auto median = [](std::vector<qint64> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    for (const char *suffix : {"csv", "xlsx"}) {
        for (const char *what : {"students", "scores"}) {
            if (!imports || (!scoresToo && what != std::string_view("students")))
                break;
            const std::vector<Run> &runs = ours[QStringLiteral("%1 %2").arg(suffix, what)];
            std::vector<qint64> times;
            qint64 peak = 0;
            for (const Run &run : runs) {
                times.push_back(run.ms);
                peak = std::max(peak, run.peakKb);
            }
            const qint64 ms = median(times);
            const qint64 theirs = median(QLatin1String(what) == QLatin1String("students") ? sqliteStudents : sqliteScores);
            out << QStringLiteral("| import %1 from %2 (preview and write)%9 | %3 rows | %4 | %10 | %5 | %6 × | ≤ 2 × | %7 | %8 MB |\n")
                       .arg(QString::fromLatin1(what), QString::fromLatin1(suffix).toUpper())
                       .arg(QLatin1String(what) == QLatin1String("students") ? students : scores)
                       .arg(Ms(ms), Ms(theirs))
                       .arg(double(ms) / theirs, 0, 'f', 2)
                       .arg(ms <= 2 * theirs ? QStringLiteral("met") : QStringLiteral("not met"))
                       .arg(peak / 1024)
                       .arg(onServer ? QStringLiteral(" on a server") : QString(), referenceName);
            out.flush();
        }
    }

    if (!exportDatabase.isEmpty()) {
        const bool fromServer = DatabaseFile::IsServerConnection(exportDatabase);
        const RecordsetPtr rows = Recordset::ReadAll(OpenFile(exportDatabase)->session(), SqlStatement("select * from score"));
        QElapsedTimer timer;
        qint64 referenceMs = 0;
        if (fromServer) {
            referenceMs = PsqlExport(exportDatabase, folder + QStringLiteral("/psql-export.csv"));
        } else {
            QProcess sqlite;
            timer.start();
            sqlite.setStandardOutputFile(folder + QStringLiteral("/sqlite3-export.csv"));
            sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), QStringLiteral("-header"), exportDatabase,
                                                     QStringLiteral("select * from score")});
            sqlite.waitForFinished(-1);
            referenceMs = timer.elapsed();
        }
        const QString referenceTool = fromServer ? QStringLiteral("psql \\copy (select * from score) to CSV")
                                                 : QStringLiteral("sqlite3 -csv of the same rows");
        for (const char *suffix : {"csv", "xlsx"}) {
            timer.restart();
            ExportFile(RecordsetSource(*rows), QStringLiteral("%1/export.%2").arg(folder, suffix));
            const qint64 ms = timer.elapsed();
            out << QStringLiteral("| export the score rows to %1%6 | %2 rows | %3 | %7 | %4 | %5 × | | | — |\n")
                       .arg(QString::fromLatin1(suffix).toUpper()).arg(rows->RecordCount()).arg(Ms(ms), Ms(referenceMs))
                       .arg(double(ms) / referenceMs, 0, 'f', 2)
                       .arg(fromServer ? QStringLiteral(" (rows read from a server)") : QString(), referenceTool);
            out.flush();
        }
    }
    return 0;
}
