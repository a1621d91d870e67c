// Several desks adding scores at once to one database, as a school office
// does: each desk a process of its own adding scores through the data layer
// the way the add-score window does (three look-ups, a recordset on
// "select * from score", AddNew, Update). One add in ten is a pair that
// another desk also adds. Afterwards every score a desk was told was saved
// must be there, each contested pair stored once, and every loser told.
//
//   varnok-bench-desks <new-file.mdb | "Provider=PostgreSQL;…;dbname=<empty database>">
//                      [--desks 10] [--adds 1000] [--school <student.mdb>]
//
// With --school the desks start from that school's rows (the benchmark's
// large school: a copy of the file, or its rows copied onto the server);
// otherwise from an empty database. On a server each desk logs in as an
// account of its own (a 管理员 made for the run), as an office's desks do;
// the connection string's user sets the school up and checks it afterwards. Prints one table row: adds per second,
// the median and 99th percentile of one add, and how durable the engine was
// set (SQLite's synchronous, the server's fsync and synchronous_commit), as
// the engine itself reports it.

#include "db/Connection.h"
#include "school/DatabaseFile.h"
#include "db/DbError.h"
#include "school/Logins.h"
#include "school/Module1.h"
#include "db/Recordset.h"
#include "school/Rights.h"
#include "school/ServerRoles.h"
#include "school/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const QString &why)
{
    std::fprintf(stderr, "varnok-bench-desks: %s\n", why.toLocal8Bit().constData());
    std::exit(1);
}

const QString kCourse = QStringLiteral("B001");
const QString kTerm = QStringLiteral("2024-2025-1");

// The student of desk `desk`'s add number `add`. Every tenth add of an even
// desk and of the odd desk after it name the same student: a contested pair.
QString StudentOf(int desk, int add)
{
    if (add % 10 == 0)
        return QStringLiteral("C%1-%2").arg(desk / 2).arg(add);
    return QStringLiteral("D%1-%2").arg(desk).arg(add);
}

QString DeskName(int desk)
{
    return QStringLiteral("desk%1").arg(desk);
}

// The connection string without its user: what a desk's varnok.ini names.
QString DeskConnection(const QString &target)
{
    QStringList pairs;
    for (const QString &pair : target.split(u';', Qt::SkipEmptyParts)) {
        if (pair.section(u'=', 0, 0).trimmed().compare(QLatin1String("user"), Qt::CaseInsensitive) != 0)
            pairs << pair;
    }
    return pairs.join(u';');
}

// How an add ended, as the desk was told.
enum class Told { Saved, AlreadyThere, Refused };

// One add the way the add-score window makes it.
Told AddScore(const QString &student, const QString &score)
{
    const auto exists = [](const SqlStatement &lookUp) {
        RecordsetPtr found = Module1::RunSql(lookUp);
        if (!found)
            throw DbError(DbError::Kind::Statement, Module1::LastError());
        return !found->Eof();
    };
    if (!exists(SqlStatement(QStringLiteral("select * from stud where 学号='%1'"), {student}))
        || !exists(SqlStatement(QStringLiteral("select * from course where 课程编号='%1'"), {kCourse})))
        throw DbError(DbError::Kind::Statement, QStringLiteral("missing student or course"));
    if (exists(SqlStatement(QStringLiteral("select * from score where 学号='%1' and 课程编号='%2'"), {student, kCourse})))
        return Told::AlreadyThere;
    RecordsetPtr scores = Module1::RunSql(SqlStatement(QStringLiteral("select * from score")));
    if (!scores)
        throw DbError(DbError::Kind::Statement, Module1::LastError());
    scores->AddNew();
    scores->Fields(QStringLiteral("学号")) = student;
    scores->Fields(QStringLiteral("课程编号")) = kCourse;
    scores->Fields(QStringLiteral("分数")) = score;
    scores->Fields(QStringLiteral("开课学期")) = kTerm;
    scores->Update();
    return Told::Saved;
}

// A desk: prints "<student> saved|there|refused <ms>" per add.
int RunDesk(int desk, int adds)
{
    for (int add = 0; add < adds; ++add) {
        const QString student = StudentOf(desk, add);
        QElapsedTimer timer;
        timer.start();
        const char *told = "saved";
        try {
            told = AddScore(student, QString::number(60 + desk)) == Told::Saved ? "saved" : "there";
        } catch (const DbError &error) {
            told = error.kind() == DbError::Kind::Duplicate || error.kind() == DbError::Kind::Busy ? "refused" : "failed";
            if (qstrcmp(told, "failed") == 0)
                std::fprintf(stderr, "desk %d: %s\n", desk, error.message().toLocal8Bit().constData());
        }
        std::printf("%s %s %.3f\n", qPrintable(student), told, timer.nsecsElapsed() / 1e6);
    }
    return 0;
}

void Setup(const QString &connectionString, int desks, int adds)
{
    std::shared_ptr<Connection> connection = Module1::Connect(connectionString);
    connection->inTransaction([&] {
        QSqlQuery query(connection->database());
        ExecOrThrow(query, QStringLiteral("INSERT INTO course VALUES (?, ?, ?)"), {kCourse, QStringLiteral("并发课程"), 2});
        std::set<QString> students;
        for (int desk = 0; desk < desks; ++desk) {
            for (int add = 0; add < adds; ++add)
                students.insert(StudentOf(desk, add));
        }
        for (const QString &student : students)
            ExecOrThrow(query, QStringLiteral("INSERT INTO stud VALUES (?, ?, '', '', '', '')"), {student, student});
    });
}

// How durable a commit is, as the engine says.
QString Durability(const QString &connectionString, bool server)
{
    std::shared_ptr<Connection> connection = Module1::Connect(connectionString);
    QSqlQuery query(connection->database());
    const auto ask = [&query](const QString &sql) {
        ExecOrThrow(query, sql);
        return query.next() ? query.value(0).toString() : QString();
    };
    if (server)
        return QStringLiteral("fsync %1, synchronous_commit %2")
            .arg(ask(QStringLiteral("SHOW fsync")), ask(QStringLiteral("SHOW synchronous_commit")));
    static const QStringList levels{QStringLiteral("OFF"), QStringLiteral("NORMAL"), QStringLiteral("FULL"),
                                    QStringLiteral("EXTRA")};
    return QStringLiteral("synchronous=%1, journal_mode=%2")
        .arg(levels.value(ask(QStringLiteral("PRAGMA synchronous")).toInt()), ask(QStringLiteral("PRAGMA journal_mode")));
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Rights::StartToolSession(QStringLiteral("varnok-bench-desks"));
    QStringList args = app.arguments().mid(1);
    int desks = 10;
    int adds = 1000;
    int desk = -1;
    QString target;
    QString folder;
    QString school;
    for (int i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--desks") && hasValue)
            desks = args[++i].toInt();
        else if (args[i] == QLatin1String("--adds") && hasValue)
            adds = args[++i].toInt();
        else if (args[i] == QLatin1String("--desk") && hasValue)
            desk = args[++i].toInt();
        else if (args[i] == QLatin1String("--folder") && hasValue)
            folder = args[++i];
        else if (args[i] == QLatin1String("--school") && hasValue)
            school = args[++i];
        else if (target.isEmpty())
            target = args[i];
        else
            Fail(QStringLiteral("usage: varnok-bench-desks <new file | connection string> [--desks N] [--adds N]"));
    }
    if (target.isEmpty() || desks < 2 || adds < 10)
        Fail(QStringLiteral("usage: varnok-bench-desks <new file | connection string> [--desks N] [--adds N]"));

    const bool server = DatabaseFile::IsServerConnection(target);
    if (desk >= 0) {   // one desk, in the program folder its parent made, its clerk an administrator
        Module1::SetProgramFolder(folder);
        QDir::setCurrent(folder);
        if (server) {   // the clerk's log-in, the password from the parent on standard input
            std::string password;
            std::getline(std::cin, password);
            try {
                if (Logins::LogIn(DeskName(desk), QString::fromStdString(password)) != Logins::LogInResult::Accepted)
                    Fail(QStringLiteral("%1 could not log in").arg(DeskName(desk)));
            } catch (const DbError &error) {
                Fail(error.message());
            }
        }
        Module1::SetCurrentUser(DeskName(desk), QStringLiteral("管理员"));   // after the log-in, which starts the session
        return RunDesk(desk, adds);
    }

    // The program folder every desk shares: the file, or varnok.ini naming the server.
    QTemporaryDir dir;
    // Each desk's password, known to this run only.
    const auto password = [](int d) { return QStringLiteral("desk-%1-%2").arg(QCoreApplication::applicationPid()).arg(d); };
    // Where the run sets up and checks the school: on a server the role named, not a desk.
    const QString tool = server ? target : QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dir.filePath(QStringLiteral("student.mdb"));
    try {
        if (server && !school.isEmpty()) {
            DatabaseFile::CopyToServer(school, target);
        } else if (server) {
            DatabaseFile::CreateOnServer(target, QStringLiteral("zpx"), password(-1));
        } else if (!school.isEmpty()) {
            if (!QFile::copy(school, dir.filePath(QStringLiteral("student.mdb"))))
                Fail(QStringLiteral("cannot copy %1").arg(school));
        } else {
            DatabaseFile::Create(dir.filePath(QStringLiteral("student.mdb")), QStringLiteral("zpx"), QStringLiteral("946"));
        }
        if (server) {   // the program's varnok.ini names the server, and no user; each desk is an account
            QFile ini(dir.filePath(QStringLiteral("varnok.ini")));
            if (!ini.open(QIODevice::WriteOnly))
                Fail(QStringLiteral("cannot write varnok.ini"));
            ini.write(("[database]\nconnection=" + DeskConnection(target) + "\n").toUtf8());
            std::shared_ptr<Connection> connection = Module1::Connect(tool);
            connection->inTransaction([&] {
                for (int d = 0; d < desks; ++d)
                    ServerRoles::CreateAccount(*connection, DeskName(d), password(d), QStringLiteral("管理员"));
            });
        }
        Module1::SetProgramFolder(dir.path());
        Setup(tool, desks, adds);
    } catch (const DbError &error) {
        Fail(error.message());
    }
    QString durability;
    qint64 scoresBefore = 0;
    try {
        durability = Durability(tool, server);
        const RecordsetPtr count = Recordset::ReadAll(Module1::SessionOn(tool), SqlStatement(QStringLiteral("select count(*) from score")));
        scoresBefore = count->CellText(0, 0).toString().toLongLong();
    } catch (const DbError &error) {
        Fail(error.message());
    }

    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < desks; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(QCoreApplication::applicationFilePath(),
                       {target, QStringLiteral("--desk"), QString::number(i), QStringLiteral("--adds"), QString::number(adds),
                        QStringLiteral("--folder"), dir.path()});
        if (server) {   // written now: nothing here runs an event loop that would write it later
            if (!process->waitForStarted(-1))
                Fail(QStringLiteral("cannot start a desk"));
            process->write((password(i) + u'\n').toUtf8());
            process->waitForBytesWritten(-1);
            process->closeWriteChannel();
        }
        processes.push_back(std::move(process));
    }
    std::map<QString, std::vector<QString>> told;   // student → what each desk that added it was told
    std::vector<double> times;
    int failed = 0;
    for (auto &process : processes) {
        if (!process->waitForFinished(-1) || process->exitCode() != 0)
            Fail(QStringLiteral("a desk failed: %1").arg(QString::fromLocal8Bit(process->readAllStandardError())));
        const QString err = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        if (!err.isEmpty())
            std::fprintf(stderr, "%s\n", err.toLocal8Bit().constData());
        for (const QByteArray &line : process->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3)
                continue;
            told[QString::fromUtf8(parts[0])].push_back(QString::fromUtf8(parts[1]));
            times.push_back(parts[2].toDouble());
            failed += parts[1] == "failed";
        }
    }
    const double seconds = wall.nsecsElapsed() / 1e9;

    // What the database holds afterwards.
    std::map<QString, int> stored;
    {
        std::shared_ptr<Connection> connection = Module1::Connect(tool);
        QSqlQuery query(connection->database());
        ExecOrThrow(query, QStringLiteral("SELECT 学号, count(*) FROM score GROUP BY 学号"));
        while (query.next())
            stored[query.value(0).toString()] = query.value(1).toInt();
    }
    int savedMissing = 0;
    int contestedWrong = 0;
    int contested = 0;
    int losersTold = 0;
    for (const auto &[student, answers] : told) {
        const int saved = int(std::count(answers.begin(), answers.end(), QStringLiteral("saved")));
        if (saved > 0 && stored[student] != 1)
            ++savedMissing;
        if (answers.size() > 1) {
            ++contested;
            const int lost = int(answers.size()) - saved;
            losersTold += lost;
            if (saved != 1 || stored[student] != 1)
                ++contestedWrong;
        }
    }
    const int attempts = int(times.size());
    std::printf("| %s (%s) | %lld scores | %d desks × %d adds | %.0f adds/s | %.1f ms | %.1f ms | %d contested pairs: %d stored "
                "twice or lost, %d losers told | %d saved scores missing | %d other failures |\n",
                server ? "PostgreSQL" : "SQLite", qPrintable(durability), static_cast<long long>(scoresBefore), desks, adds,
                attempts / seconds, Percentile(times, 0.5), Percentile(times, 0.99), contested, contestedWrong, losersTold,
                savedMissing, failed);
    return savedMissing == 0 && contestedWrong == 0 && failed == 0 ? 0 : 1;
}
