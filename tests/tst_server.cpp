// Several desks on one PostgreSQL server: the views give the same rows as on
// a file, two desks writing one row or one key, the server going away and
// coming back, the database tool, and log-ins the server refuses. These run
// in the PostgreSQL pass of the suite only.

#include "Harness.h"

#include "app/MDIForm1.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "school/DatabaseFile.h"
#include "school/Passwords.h"
#include "school/ServerRoles.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "school/Module1.h"
#include "db/Recordset.h"
#include "students/S_m21.h"
#include "students/S_m22.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <optional>
#include <thread>

using Harness::MessageRecorder;
using Harness::TestDatabase;

// Qt Test calls init before each slot and cleanup after it. So every test starts on the server
// pass, logged in as the administrator, and ends with no windows and no user.
class ServerTest : public QObject {
    Q_OBJECT

private slots:
    // Skips the whole test before any database is made when the suite is not in its PostgreSQL
    // pass. Otherwise it sets the current user, so recordset saves and their audit rows are made
    // in that administrator's name.
    void init();
    void cleanup();
    void viewsGiveTheSameRowsAsOnAFile();
    void secondDeskEditingOneRowIsRefused_data();
    void secondDeskEditingOneRowIsRefused();
    void keyAddedAtTheSameMomentFromTwoDesks();
    void serverStoppedAndStartedDuringARun();
    void createRefusesADatabaseWithTables();
    void copyMovesEveryRowAndChecksCounts();
    void copyRefusesADatabaseWithTables();
    void copyMovesIdentitiesPastTheCopiedRows();
    void logInRefusedByTheServer_data();
    void logInRefusedByTheServer();
};

namespace {

// The tool is looked for one folder above the test binary's own folder, so the tests expect the
// two to be built side by side.
QString ToolPath()
{
    return QCoreApplication::applicationDirPath() + "/../varnok-db";
}

// An empty database on the test server, dropped again when done.
class EmptyServerDatabase {
public:
    // The name joins the process id and a per-process counter, so two instances in one run, or two
    // runs at once, never ask for the same name. For example, the second instance in process 4242
    // is varnok_empty_4242_2. CREATE DATABASE takes no bound parameters, so the name is formatted
    // into the statement; it holds only the prefix, digits and underscores.
    EmptyServerDatabase()
        : name_(QString("varnok_empty_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial_))
    {
        // A failing CREATE throws out of the constructor, so no object exists and its destructor
        // never tries to drop the database.
        maintenance(QString("CREATE DATABASE %1").arg(name_));
    }
    // Its roles outlive it: those a create or copy made go with it.
    ~EmptyServerDatabase() { Harness::DropServerDatabase(name_); }
    // The server administrator's (the test server's role).
    QString connectionString() const { return "Provider=PostgreSQL;" + Harness::ServerPairs() + ";dbname=" + name_; }
    // Used where a login name is derived from the database, as ServerRoles::LoginName does in
    // createRefusesADatabaseWithTables.
    QString name() const { return name_; }

private:
    // Runs through the server's postgres database, because the database being created cannot be
    // connected to yet. A new connection is opened for each statement and released when the
    // function returns.
    static void maintenance(const QString &statement)
    {
        auto connection = Module1::Connect("Provider=PostgreSQL;" + Harness::ServerPairs() + ";dbname=postgres",
                                           Connection::Check::None);
        QSqlQuery query(connection->database());
        ExecOrThrow(query, statement);
    }
    // Shared by every instance in the process and only ever incremented, so numbers are not reused
    // while the process runs.
    static inline int serial_ = 0;
    QString name_;
};

// Opens a new connection for every statement. So a caller that loops, such as FillSchool, makes
// one connection per row, and nothing it writes is left in an open transaction. The binds fill the
// ? marks in order.
void Exec(const QString &connectionString, const QString &sql, const QVariantList &binds = {})
{
    auto connection = Module1::Connect(connectionString, Connection::Check::None);
    QSqlQuery query(connection->database());
    ExecOrThrow(query, sql, binds);
}

// A school with the cases where engines could differ: fractional scores,
// band edges, an average that ends in 5 at the third decimal (3.125), a
// course of zero credits, a deleted student and a deleted course.
void FillSchool(const QString &connectionString)
{
    // "a" and "A" are two separate keys. O'Neil's apostrophe goes in as a bind, never as statement
    // text.
    const QList<QStringList> students = {{"1", "张三"}, {"2", "O'Neil"}, {"3", "李四"}, {"a", "小写"}, {"A", "大写"}};
    for (const QStringList &s : students)
        Exec(connectionString, "INSERT INTO stud VALUES (?, ?, '', '', '', '')", {s[0], s[1]});
    // Credits of 0 and 2.5 test a zero divisor and a fractional weight in the views. C9 exists
    // only so that it can be deleted after its score is in.
    const QList<QVariantList> courses = {{"C1", "数学", 1}, {"C2", "英语", 3}, {"C3", "讲座", 0}, {"C4", "体育", 2.5}, {"C9", "已删", 4}};
    for (const QVariantList &c : courses)
        Exec(connectionString, "INSERT INTO course VALUES (?, ?, ?)", c);
    const QList<QVariantList> scores = {
        {"1", "C1", 85, "2023-1"}, {"1", "C2", 80, "2023-1"},      // (3.5 + 3 × 3) / 4 = 3.125
        {"1", "C3", 95, "2023-2"},                                  // zero credits: no average
        {"2", "C1", 59.5, "2023-1"}, {"2", "C4", 64.5, "2023-1"}, {"2", "C2", 90, "2023-2"},
        {"3", "C9", 77, "2023-1"}, {"3", "C1", 100, "2023-1"},     // C9 deleted below
        {"9", "C2", 61, "2023-1"},                                  // student never added
        {"a", "C1", 70, "2023-1"}, {"A", "C1", 75, "2023-1"},
    };
    // All scores go in before the deletes, so the score table keeps rows whose course or student
    // is gone. The views on both engines must then treat those rows the same way.
    for (const QVariantList &s : scores)
        Exec(connectionString, "INSERT INTO score VALUES (?, ?, ?, ?)", s);
    Exec(connectionString, "DELETE FROM course WHERE 课程编号 = 'C9'");
    Exec(connectionString, "DELETE FROM stud WHERE 学号 = '3'");
}

// Reads as a bound grid would, and turns each cell into the text CellText gives. So two engines
// agree only if they also show numbers and nulls alike: a null average comes out as "". Rows and
// columns keep the order of the statement.
QList<QStringList> GridOf(const QString &connectionString, const QString &sql)
{
    RecordsetPtr rows = Recordset::ReadAll(Module1::SessionOn(connectionString), SqlStatement(sql));   // as a data control reads
    QList<QStringList> result;
    for (int r = 0; r < rows->RecordCount(); ++r) {
        QStringList row;
        for (int c = 0; c < rows->ColumnCount(); ++c)
            row << rows->CellText(r, c).toString();
        result << row;
    }
    return result;
}

// Runs pg_ctl on the test server's cluster, as its owner.
bool ServerControl(const QStringList &arguments)
{
    // -w makes pg_ctl wait until the server has really stopped or accepts connections, so the next
    // step sees the new state.
    const QString pgCtl = qEnvironmentVariable("VARNOK_PG_BIN") + "/pg_ctl";
    QStringList command = QStringList{pgCtl, "-D", qEnvironmentVariable("VARNOK_PG_DATA"), "-w"} + arguments;
    // As root the command becomes runuser -u postgres -- pg_ctl ..., which runs pg_ctl as the
    // cluster's owner.
    if (geteuid() == 0)
        command = QStringList{"-u", "postgres", "--"} + command;
    QProcess process;
    process.setWorkingDirectory(qEnvironmentVariable("VARNOK_PG_DATA"));   // one its owner may enter
    // The program is chosen after the root prefix is added. As root every entry of the list is an
    // argument to runuser. Otherwise takeFirst removes pg_ctl from the list and runs it.
    const QString program = geteuid() == 0 ? QString("runuser") : command.takeFirst();
    process.start(program, command);
    // True only when pg_ctl ended within 60 seconds, was not killed, and returned 0. A timeout
    // counts as failure.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

void ServerTest::init()
{
    if (!Harness::OnServer())
        QSKIP("runs in the PostgreSQL pass of the suite");
    // The desks here write through the data layer as a logged-in administrator.
    Module1::SetCurrentUser("zpx", "管理员");
}

void ServerTest::cleanup()
{
    // Clearing the user as well as the windows keeps the next test from starting logged in.
    Harness::CloseAllWindows();
    Module1::SetCurrentUser({}, {});
}

void ServerTest::viewsGiveTheSameRowsAsOnAFile()
{
    TestDatabase server;
    QTemporaryDir dir;
    // The file database is made with the pair zpx/946 and filled with the same rows as the server,
    // so every difference in the grids comes from the engine.
    const QString file = dir.filePath("student.mdb");
    DatabaseFile::Create(file, "zpx", "946");
    const QString fileConnection = DatabaseFile::ToolConnectionString(file);
    FillSchool(fileConnection);
    FillSchool(server.connectionString());
    for (const QString &sql : {QString("select * from Q_score order by 学号, 开课学期, 课程编号"),
                               QString("select * from Q_score_Avg_JD order by 学号, 开课学期"),
                               QString("select * from score order by 学号, 课程编号"),
                               QString("select * from course order by 课程编号")}) {
        const QList<QStringList> onServer = GridOf(server.connectionString(), sql);
        QCOMPARE(onServer, GridOf(fileConnection, sql));
        // Checked after the comparison, so two empty grids can never pass as equal.
        QVERIFY(!onServer.isEmpty());
    }
    // Semester 2023-1 for student 1 gives (3.5 × 1 + 3 × 3) / (1 + 3) = 12.5 / 4 = 3.125, which
    // must show as 3.13. Semester 2023-2 has only the zero-credit course, so its average is null
    // and its cell reads "".
    QCOMPARE(GridOf(server.connectionString(), "select 平均绩点 from Q_score_Avg_JD where 学号 = '1' order by 开课学期"),
             QList<QStringList>({{"3.13"}, {""}}));
    // Upper and lower case keys are two students, in byte order.
    QCOMPARE(GridOf(server.connectionString(), "select 学号 from stud order by 学号"),
             QList<QStringList>({{"1"}, {"2"}, {"A"}, {"a"}}));
}

void ServerTest::secondDeskEditingOneRowIsRefused_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("modify after modify") << false;
    QTest::newRow("delete after modify") << true;
}

void ServerTest::secondDeskEditingOneRowIsRefused()
{
    QFETCH(bool, deleting);
    TestDatabase db;
    db.addCourse("C1", "数学", 4);
    const SqlStatement byNumber("select * from course where 课程编号='%1'", {"C1"});
    // Each recordset has its own connection, and both read C1 before either writes, as two desks
    // would.
    RecordsetPtr first = Recordset::Open(Module1::Connect(db.connectionString()), byNumber);
    RecordsetPtr second = Recordset::Open(Module1::Connect(db.connectionString()), byNumber);
    QVERIFY(!first->Eof() && !second->Eof());
    first->Fields("学分") = "5";
    // After this write, the row the second recordset read no longer matches what is stored. Both
    // its update and its delete must then fail.
    first->Update();
    try {
        if (deleting) {
            second->Delete();
        } else {
            second->Fields("课程名称") = "高等数学";
            second->Update();
        }
        QFAIL("the second desk's write went through");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Conflict);
        QCOMPARE(error.message(), QString("该记录已被删除或修改，请重新查询后再操作。"));
    }
    // Only the first desk's credit of 5 is stored, and the row still exists after the refused
    // delete.
    QCOMPARE(db.rows("select * from course"), QList<QStringList>({{"C1", "数学", "5"}}));
    // The first desk's recordset still names its row after its own write.
    first->Fields("课程名称") = "数学一";
    first->Update();
    QCOMPARE(db.rows("select 课程名称 from course"), QList<QStringList>({{"数学一"}}));
}

void ServerTest::keyAddedAtTheSameMomentFromTwoDesks()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addCourse("C1", "数学", 4);
    // Desk one has written the score but not yet committed it.
    auto deskOne = Module1::Connect(db.connectionString());
    QSqlQuery one(deskOne->database());
    // The explicit BEGIN keeps desk one's row uncommitted. While it stays open, PostgreSQL's
    // unique check makes a second insert of the same key wait.
    ExecOrThrow(one, "BEGIN");
    ExecOrThrow(one, "INSERT INTO score VALUES (?, ?, ?, ?)", {"1", "C1", "90", "2023-1"});

    // Desk two adds the same pair the way the add-score window does; it
    // waits for desk one's transaction and is then refused.
    const QString connectionString = db.connectionString();
    std::optional<DbError> refusal;
    bool saved = false;
    // Desk two runs on its own thread, because its Update blocks until desk one ends its
    // transaction. saved and refusal are captured by reference and read only after the join.
    std::thread deskTwo([&] {
        try {
            RecordsetPtr scores = Recordset::Open(Module1::Connect(connectionString), SqlStatement("select * from score"));
            scores->AddNew();
            scores->Fields("学号") = "1";
            scores->Fields("课程编号") = "C1";
            scores->Fields("分数") = "60";
            scores->Fields("开课学期") = "2023-1";
            scores->Update();
            saved = true;
        } catch (const DbError &error) {
            refusal = error;
        }
    });
    // The pause gives desk two time to reach its waiting insert before the commit. Had it started
    // later, it would meet the committed row and end with the same Duplicate.
    QThread::msleep(300);
    ExecOrThrow(one, "COMMIT");
    // Joining before the checks makes the thread's writes to saved and refusal visible here.
    deskTwo.join();
    QVERIFY(!saved);
    QVERIFY(refusal);
    QCOMPARE(refusal->kind(), DbError::Kind::Duplicate);
    QCOMPARE(refusal->message(), QString("该记录已经存在，未保存。"));
    // Only desk one's score of 90 is stored: the refused add left nothing behind.
    QCOMPARE(db.rows("select 分数 from score"), QList<QStringList>({{"90"}}));
}

void ServerTest::serverStoppedAndStartedDuringARun()
{
    if (qEnvironmentVariableIsEmpty("VARNOK_PG_DATA"))
        QSKIP("needs the test server's own cluster (scripts/test.sh starts one)");
    TestDatabase db;
    db.addStudent("1", "甲");
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    // Both windows are opened while the server is up, so later failures come from their next
    // database use, not from opening them.
    S_m21 *list = Harness::Open<S_m21>(main->ui.cxxsjbxx_m21);
    S_m22 *add = Harness::Open<S_m22>(main->ui.tjxsjbxx_m22);
    QCOMPARE(Harness::GridRows(list->ui.DataGrid1).size(), 1);

    const QString log = qEnvironmentVariable("VARNOK_PG_DATA") + "/../server.log";
    QVERIFY(ServerControl({"-m", "fast", "stop"}));
    bool stopped = true;
    // If a check fails while the server is down, the guard starts it again so later tests still
    // have a server. stopped is cleared once the test restarts the server itself, so the guard
    // never starts it twice.
    const auto restart = qScopeGuard([&] {
        if (stopped)
            ServerControl({"-l", log, "start"});
    });
    const QString server = ParseConnectionString(db.connectionString()).server;

    // Re-reading the list and adding a student both say which server is gone.
    Harness::Click(list->ui.Command1);
    QCOMPARE(boxes.messages.size(), 1);
    // Only the text before the first '/' of the server part must appear in the message.
    QVERIFY2(boxes.lastText().contains(server.section('/', 0, 0)), qPrintable(boxes.lastText()));
    Harness::TypeAll(add, {"2", "乙"});
    Harness::Click(add->ui.Command1);
    QCOMPARE(boxes.messages.size(), 2);
    QVERIFY2(boxes.lastText().contains(server.section('/', 0, 0)), qPrintable(boxes.lastText()));
    // A failed add must not also claim that it succeeded, and neither window may close.
    QVERIFY(!boxes.lastText().contains("成功"));
    QVERIFY(add->isVisible() && list->isVisible());

    QVERIFY(ServerControl({"-l", log, "start"}));
    stopped = false;
    boxes.clear();
    // The typed fields survived the failed click, so the same click now adds student 2 without
    // retyping.
    Harness::Click(add->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 学生添加成功！"}));
    Harness::Click(list->ui.Command1);
    QCOMPARE(Harness::GridColumn(list->ui.DataGrid1, 0), QStringList({"1", "2"}));
}

void ServerTest::createRefusesADatabaseWithTables()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    QTemporaryDir dir;
    QFile ini(dir.filePath("varnok.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Logins are the school's own ("<database>.boss"): no other school's
    // boss stands in the way.
    const QString boss = "boss";
    // The ini file's password differs from the one sent on stdin. The later checks show which of
    // the two the server login got.
    ini.write(QString("[login]\nuser=%1\npassword=s3cret\n").arg(boss).toUtf8());
    ini.close();
    QProcess tool;
    tool.start(ToolPath(), {"create", db.toolConnectionString(), "--ini", ini.fileName(), "--password-stdin"});
    tool.write("other-pw\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    // The database already holds the program's tables, so the tool must end with a failure and
    // leave the student and the users row as they were.
    QVERIFY(tool.exitCode() != 0);
    QVERIFY(QString::fromLocal8Bit(tool.readAllStandardError()).contains("不会改动"));
    QCOMPARE(db.count("stud"), 1);
    QCOMPARE(db.rows("select 用户名 from users"), QList<QStringList>({{"zpx"}}));

    // One table of the program is enough to refuse.
    EmptyServerDatabase other;
    Exec(other.connectionString(), "CREATE TABLE course (x text)");
    // A single table with one of the program's names is enough for CreateOnServer to throw, even
    // though its columns differ.
    QVERIFY_THROWS_EXCEPTION(DbError, DatabaseFile::CreateOnServer(other.connectionString(), "a", "b"));

    // A server never gets the pair varnok.ini ships: without a terminal to
    // ask on, nothing is made.
    EmptyServerDatabase empty;
    // The same QProcess is started again only after it finished. Without --password-stdin, the
    // tool must end with code 1, name that option, and make no users table.
    tool.start(ToolPath(), {"create", empty.connectionString(), "--ini", ini.fileName(), "--sample"});
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains("--password-stdin"));
    QCOMPARE(Harness::RowsOf(empty.connectionString(), "select count(*) from pg_tables where tablename = 'users'"),
             QList<QStringList>({{"0"}}));

    tool.start(ToolPath(), {"create", empty.connectionString(), "--ini", ini.fileName(), "--sample", "--password-stdin"});
    tool.write("other-pw\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    // The administrator is a login of the server, which alone keeps its password.
    const QList<QStringList> users = Harness::RowsOf(empty.connectionString(), "select 用户名, 角色, 密码 from users");
    // The users row keeps no password for the server's administrator.
    QCOMPARE(users, QList<QStringList>({{boss, "管理员", ""}}));
    const ConnectionTarget target = ParseConnectionString(empty.connectionString());
    const QString login = ServerRoles::LoginName(empty.name(), boss);
    // The password sent on stdin opens the derived server login, and the password in the ini file
    // does not.
    QVERIFY(Driver::For(target.provider).acceptsLogIn(target, login, "other-pw"));
    QVERIFY(!Driver::For(target.provider).acceptsLogIn(target, login, "s3cret"));
    // --sample also filled the score table, with more than 20 rows.
    QVERIFY(Harness::RowsOf(empty.connectionString(), "select count(*) from score").first().first().toInt() > 20);
}

void ServerTest::copyMovesEveryRowAndChecksCounts()
{
    QTemporaryDir dir;
    // A file name with a space and Chinese characters checks that the tool takes the path as one
    // argument.
    const QString file = dir.filePath("学生 档案.mdb");
    DatabaseFile::Create(file, "zpx", "946");
    DatabaseFile::AddSample(file);
    const QString fileConnection = DatabaseFile::ToolConnectionString(file);
    // Text COPY must carry as it is: tabs, new lines, backslashes, quotes.
    Exec(fileConnection, "INSERT INTO stud VALUES (?, ?, ?, ?, ?, ?)",
         {"X1", "欧阳\t娜娜", "女", "班\\级", "line\nbreak", "'quoted'"});
    Exec(fileConnection, "INSERT INTO course VALUES ('C9', '空', 2.5)");

    EmptyServerDatabase server;
    QProcess tool;
    tool.start(ToolPath(), {"copy", file, server.connectionString()});
    QVERIFY(tool.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    QVERIFY2(tool.exitCode() == 0, qPrintable(QString::fromLocal8Bit(tool.readAllStandardError())));
    // For each table, the tool's line "table: N rows copied" and the server's count must both
    // equal the file's count.
    for (const QString table : {"users", "stud", "course", "score"}) {
        const QString count = Harness::RowsOf(file, "select count(*) from " + table).first().first();
        QVERIFY2(output.contains(QString("%1: %2 rows copied").arg(table, count)), qPrintable(output));
        QCOMPARE(Harness::RowsOf(server.connectionString(), "select count(*) from " + table).first().first(), count);
    }
    for (const QString &sql : {QString("select * from stud order by 学号"), QString("select * from course order by 课程编号"),
                               QString("select * from Q_score_Avg_JD order by 学号, 开课学期")})
        QCOMPARE(GridOf(server.connectionString(), sql), GridOf(fileConnection, sql));
    // Planned from statistics at once, not after autovacuum's next round.
    QCOMPARE(Harness::RowsOf(server.connectionString(),
                             "select count(*) from pg_stat_user_tables where relname in ('stud', 'course', 'score') "
                             "and last_analyze is not null"),
             QList<QStringList>({{"3"}}));
}

void ServerTest::copyMovesIdentitiesPastTheCopiedRows()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("student.mdb");
    DatabaseFile::Create(file, "zpx", "946");
    DatabaseFile::AddSample(file);   // leaves audit rows numbered 1, 2, 3, ...
    const int auditRows = Harness::RowsOf(file, "select count(*) from audit").first().first().toInt();
    QVERIFY(auditRows > 0);
    EmptyServerDatabase server;
    // execute returns the tool's exit code, so 0 means the copy ended without error.
    QCOMPARE(QProcess::execute(ToolPath(), {"copy", file, server.connectionString()}), 0);

    // The program's next audited save takes a number after the copied ones.
    Harness::ActAs("zpx", "管理员");
    RecordsetPtr students = Recordset::Open(Module1::Connect(server.connectionString()), SqlStatement("select * from stud"));
    students->AddNew();
    students->Fields("学号") = "NEW1";
    students->Fields("姓名") = "新生";
    students->Update();
    // One audited save adds exactly one audit row. The row with the highest 编号 must be the new
    // student's, so its number came after every copied number.
    QCOMPARE(Harness::RowsOf(server.connectionString(), "select count(*) from audit").first().first().toInt(), auditRows + 1);
    QCOMPARE(Harness::RowsOf(server.connectionString(), "select 键 from audit order by 编号 desc limit 1"),
             QList<QStringList>({{"NEW1"}}));
}

void ServerTest::copyRefusesADatabaseWithTables()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    QTemporaryDir dir;
    const QString file = dir.filePath("student.mdb");
    DatabaseFile::Create(file, "zpx", "946");
    DatabaseFile::AddSample(file);
    // The target already has the program's tables, so the copy must fail. Its student stays, and
    // none of the sample's scores arrive.
    QVERIFY(QProcess::execute(ToolPath(), {"copy", file, db.toolConnectionString()}) != 0);
    QCOMPARE(db.count("stud"), 1);
    QCOMPARE(db.count("score"), 0);
}

void ServerTest::logInRefusedByTheServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("passwordFile");   // "wrong": one with a wrong password
    QTest::addColumn<QString>("expected");
    QTest::newRow("wrong password") << "" << "wrong" << "服务器拒绝了用户 varnok 的密码";
    QTest::newRow("no password file") << "" << "/nonexistent/pgpass" << "里没有用户 varnok 的密码";
    QTest::newRow("unknown host") << "no-such-host.invalid" << "" << "找不到这台服务器";
}

void ServerTest::logInRefusedByTheServer()
{
    QFETCH(QString, host);
    QFETCH(QString, passwordFile);
    QFETCH(QString, expected);
    TestDatabase db;
    QString connection = db.connectionString();
    // The server's own password file is read only where varnok.ini names one
    // role for every desk: a school still in that older layout.
    std::optional<EmptyServerDatabase> older;
    // Both password-file cases need a database in the shared-role layout, because only that layout
    // reads the server's password file. The unknown-host case keeps the test database.
    if (!passwordFile.isEmpty()) {
        older.emplace();
        Harness::CreateSharedRoleDatabase(older->connectionString(), "zpx", "946");
        connection = older->connectionString();
    }
    if (!host.isEmpty())
        connection.replace(QRegularExpression("host=[^;]*"), "host=" + host);
    QTemporaryDir dir;
    const QByteArray previous = qgetenv("PGPASSFILE");
    // PGPASSFILE is set back to its earlier value when the test ends, on failure too.
    const auto restore = qScopeGuard([&] { qputenv("PGPASSFILE", previous); });
    if (passwordFile == "wrong") {
        const QString wrong = dir.filePath("pgpass");
        QFile file(wrong);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("*:*:*:varnok:not-the-password\n");
        file.close();
        // Owner-only rights are needed, because libpq ignores a password file that group or others
        // can read. The wrong password would then never be sent.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", wrong.toLocal8Bit());
    } else if (!passwordFile.isEmpty()) {
        qputenv("PGPASSFILE", passwordFile.toLocal8Bit());
    }
    QFile ini(db.folder() + "/varnok.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(("[database]\nconnection=" + connection + "\n").toUtf8());
    ini.close();
    // Without the reload, the program would keep the connection it read earlier and ignore the new
    // varnok.ini.
    Module1::ReloadSettings();   // the program reads its settings once

    MessageRecorder boxes;
    QVERIFY(!Harness::LogIn());
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY2(boxes.lastText().contains(expected), qPrintable(boxes.lastText()));
    QVERIFY2(boxes.lastText().contains(ParseConnectionString(connection).server), qPrintable(boxes.lastText()));
    // The refusal message names the server and the reason but never shows the password from the
    // file.
    QVERIFY(!boxes.lastText().contains("not-the-password"));
}

QTEST_MAIN(ServerTest)
#include "tst_server.moc"
