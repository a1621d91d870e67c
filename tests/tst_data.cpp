// The data layer: statement runner, recordset writes and conflicts, the
// filter language, connection strings and statements with bound values.

#include "Harness.h"

#include "db/Connection.h"
#include "db/DatabaseRules.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Filter.h"
#include "school/Module1.h"
#include "school/SchoolRules.h"
#include "db/Driver.h"
#include "db/RowReader.h"
#include "db/SqlStatement.h"
#include "db/drivers/sqlite/SqliteDriver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <postgresql/libpq-fe.h>
#include <sqlite3.h>
#include <optional>
#include <sys/types.h>

using Harness::TestDatabase;
using namespace Module1;

// Each private slot is one QTest case. A slot ending in _data adds the rows for the case of the
// same name, and that case reads the current row through QFETCH, so it runs once per row.
class DataTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every case, so each one starts acting as an account with the 管理员 role, whatever
    // an earlier case switched to.
    void init() { Harness::ActAs("zpx", "管理员"); }

    void connectionStringParsing_data();
    void connectionStringParsing();
    void makeConnectionStringNamesProgramFolder();
    void serverConnectionKeys_data();
    void serverConnectionKeys();
    void statementTextAndBinding();

    void runSqlQueryOpensOnFirstRow();
    void runSqlOnEmptyTableIsAtEof();
    void runSqlActionStatements_data();
    void runSqlActionStatements();
    void runSqlMalformedReturnsNothing_data();
    void runSqlMalformedReturnsNothing();
    void runSqlMissingFileThrowsToCaller();
    void runSqlRefusesFilesThatAreNotVarnokDatabases_data();
    void runSqlRefusesFilesThatAreNotVarnokDatabases();
    void foreignFileIsRefusedUntouched_data();
    void foreignFileIsRefusedUntouched();
    void damagedFileIsCalledDamaged_data();
    void damagedFileIsCalledDamaged();
    void twoRecordsetsHaveTwoConnections();
    void readCheckByWordsFailsClosed_data();
    void readCheckByWordsFailsClosed();
    void apostropheIsOnlyEverAValue();

    void addNewStoresTextAndEmptyText();
    void addNewRefusesTextInNumericColumns_data();
    void addNewRefusesTextInNumericColumns();
    void updateAndDeleteCurrentRow();
    void writesAskNoCatalogueAndReadTheRowOnce();
    void updateConflictsWhenRowChangedOrVanished_data();
    void updateConflictsWhenRowChangedOrVanished();
    void fieldsByNameAndPosition();
    void fieldAssignedFromFieldCopiesValue();
    void valueIsTextWhateverTheFetch_data();
    void valueIsTextWhateverTheFetch();
    void addNewUnderFilter_data();
    void addNewUnderFilter();
    void oldFilesRefuseInfiniteNumbersToo();
    void transactionCommitsOrRollsBack();

    void errorKindComesFromEngineCode_data();
    void errorKindComesFromEngineCode();
    void serverErrorKindComesFromSqlState_data();
    void serverErrorKindComesFromSqlState();
    void engineErrorsOfRealWrites_data();
    void engineErrorsOfRealWrites();
    void busyFileIsReportedAsBusy();
    void lockedFileIsCalledLocked();
    void closingAReadOnALockedFileReturnsAtOnce();
    void closingAReadOnAStoppedServerReturnsAtOnce();

    void filterMatching_data();
    void filterMatching();
    void filterLiteralFindsTheTypedText_data();
    void filterLiteralFindsTheTypedText();
    void malformedFilters_data();
    void malformedFilters();
    void filterOnRecordset();
};

void DataTest::readCheckByWordsFailsClosed_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("reads");
    // The word update inside a quoted value must not count, so this statement still reads. The
    // quoted-name row below hides a second statement that writes after a semicolon and must be
    // refused.
    QTest::newRow("select") << "select * from stud where 姓名 = 'update'" << true;
    QTest::newRow("with") << "with a as (select 1) select * from a" << true;
    QTest::newRow("values") << "(values (1))" << true;
    QTest::newRow("replace") << "replace into course values ('C7', '化学', 9)" << false;
    QTest::newRow("with delete") << "with gone as (select 1) delete from score" << false;
    QTest::newRow("quoted name") << R"(select 1 from "x" where 1; update "score" set 分数 = 0)" << false;
    QTest::newRow("pragma") << "pragma writable_schema = 1" << false;
    QTest::newRow("empty") << "" << false;
}

// The check by words alone, for an engine that cannot say whether a
// statement writes: in doubt it refuses.
void DataTest::readCheckByWordsFailsClosed()
{
    QFETCH(QString, sql);
    QFETCH(bool, reads);
    bool refused = false;
    try {
        // Returns normally for a read and throws a Denied DbError otherwise. The flag records
        // which of the two happened, so one comparison covers both outcomes.
        RequireReadStatement(sql);
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Denied);
        refused = true;
    }
    QCOMPARE(refused, !reads);
}

void DataTest::connectionStringParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");   // "" when the string is refused
    // The expected file is "" for a string that must be refused. PROGRAM stands for the program
    // folder and is replaced in the test with the temporary folder's path.
    QTest::newRow("runner") << "provider=Microsoft.Jet.OLEDB.4.0;Data source =/tmp/x/student.mdb" << "/tmp/x/student.mdb";
    QTest::newRow("data control") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=student.mdb;Persist Security Info=False"
                                  << "PROGRAM/student.mdb";
    // Keys and the provider value are matched without regard to letter case, and blanks around
    // names, values and separators are trimmed. A trailing semicolon is accepted.
    QTest::newRow("blanks and case") << "  PROVIDER = microsoft.jet.oledb.4.0 ; DATA SOURCE = a.mdb ;" << "PROGRAM/a.mdb";
    QTest::newRow("unknown provider") << "Provider=SQLOLEDB;Data Source=a.mdb" << "";
    QTest::newRow("no data source") << "Provider=Microsoft.Jet.OLEDB.4.0" << "";
    QTest::newRow("no provider") << "Data Source=a.mdb" << "";
}

void DataTest::connectionStringParsing()
{
    QFETCH(QString, text);
    QFETCH(QString, file);
    // A bare name means the file beside the program, never the current folder.
    QTemporaryDir program;
    // The program folder and the current folder are set to two different places. A bare name
    // resolved against the current folder would then give a path that differs from the expected
    // one.
    Module1::SetProgramFolder(program.path());
    const QString current = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    file.replace(QLatin1String("PROGRAM"), program.path());
    // The guard puts both folders back when the case leaves, even when a QCOMPARE returns early or
    // an exception escapes.
    const auto restore = qScopeGuard([&] {
        Module1::SetProgramFolder({});
        QDir::setCurrent(current);
    });
    try {
        QCOMPARE(ParseConnectionString(text).dataSource, file);
    } catch (const DbError &error) {
        // A refusal is right only for rows that expect "". A parse that succeeds on such a row
        // fails the comparison instead, because its data source is not empty.
        QVERIFY2(file.isEmpty(), qPrintable(error.message()));
    }
}

void DataTest::serverConnectionKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("conninfo");   // "" when refused
    // The accepted keys come back as a libpq conninfo string with each value single-quoted, and
    // connect_timeout='10' appended after the keys that were named.
    QTest::newRow("verified certificate, bound channel")
        << "Provider=PostgreSQL;host=db.school.lan;dbname=varnok;sslmode=verify-full;channel_binding=require"
        << "host='db.school.lan' dbname='varnok' sslmode='verify-full' channel_binding='require' connect_timeout='10'";
    QTest::newRow("a password") << "Provider=PostgreSQL;host=db;password=Very-Secret-1" << "";
    QTest::newRow("a password in other letter case") << "Provider=PostgreSQL;host=db;PassWord=Very-Secret-1" << "";
    // A key outside the accepted set is refused like a password key, and its value must not appear
    // in the refusal's message either.
    QTest::newRow("an unknown key") << "Provider=PostgreSQL;host=db;sslpassword=Very-Secret-1" << "";
}

// The keys a desk may name; a refusal never repeats what a password key held.
void DataTest::serverConnectionKeys()
{
    QFETCH(QString, text);
    QFETCH(QString, conninfo);
    try {
        QCOMPARE(ParseConnectionString(text).conninfo, conninfo);
    } catch (const DbError &error) {
        QVERIFY2(conninfo.isEmpty(), qPrintable(error.message()));
        QVERIFY2(!error.message().contains("Very-Secret"), qPrintable(error.message()));
    }
}

void DataTest::makeConnectionStringNamesProgramFolder()
{
    TestDatabase db;
    // On a server the program's settings name the server, so the generated string must equal the
    // test database's own string and not a file path.
    if (Harness::OnServer()) {   // varnok.ini beside the program names the server
        QCOMPARE(MakeConnectionString(), db.connectionString());
        return;
    }
    QCOMPARE(MakeConnectionString(),
             "provider=Microsoft.Jet.OLEDB.4.0;Data source =" + db.folder() + "/student.mdb");
}

void DataTest::statementTextAndBinding()
{
    // Each '%n' in the template takes one value. text() splices the values in with apostrophes
    // doubled, for example 9'9 becomes '9''9'.
    const SqlStatement statement("select * from stud where 学号 = '%1' and 姓名='%2'", {"9'9", "李"});
    QCOMPARE(statement.text(), QString("select * from stud where 学号 = '9''9' and 姓名='李'"));
    // For the prepared form, each quoted placeholder, quotes included, becomes ?. The raw values
    // are bound in order, so no value is parsed as part of the statement.
    QCOMPARE(statement.preparedSql(), QString("select * from stud where 学号 = ? and 姓名=?"));
    QCOMPARE(statement.boundValues(), QStringList({"9'9", "李"}));
    QCOMPARE(SqlStatement("select * from users").text(), QString("select * from users"));
}

void DataTest::runSqlQueryOpensOnFirstRow()
{
    TestDatabase db;
    db.addStudent("2", "乙");
    db.addStudent("1", "甲");
    // Rows are added out of order, and the order by clause decides which one comes first. The
    // recordset is positioned on that first row before any MoveNext.
    const auto rs = RunSql(SqlStatement("select * from stud order by 学号"));
    QVERIFY(rs);
    QVERIFY(!rs->Eof());
    QCOMPARE(rs->Fields("姓名").Text(), QString("甲"));
    rs->MoveNext();
    QCOMPARE(rs->Fields("姓名").Text(), QString("乙"));
    rs->MoveNext();
    QVERIFY(rs->Eof());
}

void DataTest::runSqlOnEmptyTableIsAtEof()
{
    TestDatabase db;
    const auto rs = RunSql(SqlStatement("select * from stud"));
    QVERIFY(rs);
    QVERIFY(rs->Eof());
}

// Action statements are recognised in any letter case and after leading blanks, tabs or newlines.
// Two students exist before each row runs, so an insert leaves 3.
void DataTest::runSqlActionStatements_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("studentsLeft");
    QTest::newRow("delete") << "delete from stud where 学号='1'" << 1;
    QTest::newRow("DELETE") << "DELETE from stud" << 0;
    QTest::newRow("Update") << "Update stud set 姓名='x'" << 2;
    QTest::newRow("insert") << "insert into stud values ('3','丙','','','','')" << 3;
    QTest::newRow("leading blanks") << "  delete from stud where 学号='1'" << 1;
    QTest::newRow("leading tab and newline") << "\t\nDELETE\nfrom stud" << 0;
}

void DataTest::runSqlActionStatements()
{
    QFETCH(QString, statement);
    QFETCH(int, studentsLeft);
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙");
    // A statement that writes gives no recordset: a null result with an empty LastError means
    // success, unlike the malformed cases below.
    QVERIFY(!RunSql(SqlStatement(statement)));
    QCOMPARE(LastError(), QString());
    QCOMPARE(db.count("stud"), studentsLeft);
}

void DataTest::runSqlMalformedReturnsNothing_data()
{
    QTest::addColumn<QString>("statement");
    QTest::newRow("syntax") << "select * form stud";
    QTest::newRow("missing table") << "select * from nowhere";
    QTest::newRow("missing column") << "select 年龄 from stud";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
}

void DataTest::runSqlMalformedReturnsNothing()
{
    QFETCH(QString, statement);
    TestDatabase db;
    Harness::MessageRecorder boxes;
    // A failing statement gives no recordset and leaves its text in LastError. The recorder checks
    // that no message box was raised on the way.
    QVERIFY(!RunSql(SqlStatement(statement)));
    QVERIFY(!LastError().isEmpty());
    QVERIFY(boxes.messages.isEmpty());
}

void DataTest::runSqlMissingFileThrowsToCaller()
{
    SKIP_ON_SERVER("about a missing database file");
    TestDatabase db;
    // Only the file is removed; the program folder stays, so the path the error must name is still
    // the expected one.
    QFile::remove(db.path());
    try {
        RunSql(SqlStatement("select * from users"));
        QFAIL("no error");
    } catch (const DbError &error) {
        QVERIFY(error.message().contains(db.path()));
    }
    // Opening must not fall back to creating a new empty file at the missing path.
    QVERIFY2(!QFile::exists(db.path()), "an empty database was created");
}

void DataTest::runSqlRefusesFilesThatAreNotVarnokDatabases_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("name,score\n1,2\n");
    QTest::newRow("access") << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20).append(QByteArray(2000, 'x'));
    // A zero-byte file is refused too. The engine would otherwise treat it as a new empty
    // database.
    QTest::newRow("empty") << QByteArray();
}

void DataTest::runSqlRefusesFilesThatAreNotVarnokDatabases()
{
    SKIP_ON_SERVER("about files that are not databases");
    QFETCH(QByteArray, content);
    TestDatabase db;
    QFile::remove(db.path());
    QFile file(db.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes replace the database that TestDatabase made, under the same path that RunSql
    // opens.
    file.write(content);
    file.close();
    try {
        RunSql(SqlStatement("select * from users"));
        QFAIL("no error");
    } catch (const DbError &error) {
        QVERIFY(error.message().contains(db.path()));
        QCOMPARE(error.kind(), DbError::Kind::NotVarnok);
    }
}

namespace {

QByteArray Bytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so a comparison of two reads of an
    // unreadable file still holds.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens the program's database the way every window does; the error, if any.
std::optional<DbError> OpenError()
{
    try {
        RunSql(SqlStatement("select * from users"));
    } catch (const DbError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

void DataTest::foreignFileIsRefusedUntouched_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QString>("named");   // what the message names as missing
    QTest::newRow("same table names, other columns")
        << QStringList({"create table users (name, pw)", "create table stud (id)", "create table course (id)",
                        "create table score (id)"})
        << "用户名";
    QTest::newRow("one column short") << QStringList({"create table users (用户名, 密码)"}) << "角色";
    // Here the first statement is a drop, so neither branch below removes users. Only score goes,
    // and the message must name it.
    QTest::newRow("one table short") << QStringList({"drop table score"}) << "score";
}

void DataTest::foreignFileIsRefusedUntouched()
{
    SKIP_ON_SERVER("about files of other programs");
    QFETCH(QStringList, tables);
    QFETCH(QString, named);
    TestDatabase db;
    // Another program's file: rollback journal, some of our names.
    db.exec("pragma journal_mode = delete");
    // The first row's users table takes the name of ours, so all four tables are dropped before
    // their foreign versions are created. The second row only replaces users with one column
    // missing.
    if (tables.first().startsWith("create table users (name")) {
        for (const char *table : {"users", "stud", "course", "score"})
            db.exec(QString("drop table %1").arg(table));
    } else if (tables.first().startsWith("create table users")) {
        db.exec("drop table users");
    }
    for (const QString &statement : tables)
        db.exec(statement);
    // The whole file is read before and after the refusal. Equal bytes show that nothing was
    // written to it, not even a header change.
    const QByteArray before = Bytes(db.path());
    const std::optional<DbError> error = OpenError();
    QVERIFY(error);
    QCOMPARE(error->kind(), DbError::Kind::NotVarnok);
    QVERIFY2(error->message().contains(db.path()) && error->message().contains(named)
                 && error->message().contains("不是 Varnok 数据库文件"),
             qPrintable(error->message()));
    QVERIFY2(Bytes(db.path()) == before, "the file was changed before it was refused");
    QVERIFY(!QFile::exists(db.path() + "-wal"));
}

void DataTest::damagedFileIsCalledDamaged_data()
{
    QTest::addColumn<int>("keptBytes");   // the Varnok file cut to this size
    QTest::newRow("cut inside the header") << 60;
    QTest::newRow("cut after the first page") << 4096;
    QTest::newRow("last page missing") << -4096;
}

void DataTest::damagedFileIsCalledDamaged()
{
    SKIP_ON_SERVER("about damaged files");
    QFETCH(int, keptBytes);
    TestDatabase db;
    // Two hundred rows with forty-character names make the file span several pages. That way both
    // cuts below leave a file that is too short in different places.
    for (int i = 0; i < 200; ++i)   // a file of some pages
        db.addStudent(QString::number(i), QString(40, QChar(u'名')));
    // Switching back to a rollback journal moves every page into the main file. Cutting it then
    // really removes data rather than leaving pages in a -wal file.
    db.exec("pragma journal_mode = delete");
    QFile file(db.path());
    // A negative size counts from the end: with a file of 40960 bytes and keptBytes -4096, the
    // file is cut to 36864 bytes.
    QVERIFY(file.resize(keptBytes > 0 ? keptBytes : file.size() + keptBytes));
    const std::optional<DbError> error = OpenError();
    QVERIFY(error);
    QCOMPARE(error->kind(), DbError::Kind::Damaged);
    QVERIFY2(error->message().contains(db.path()) && error->message().contains("备份"), qPrintable(error->message()));
}

void DataTest::twoRecordsetsHaveTwoConnections()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    // Another account's row: on a server, taking 管理员 from the own account
    // takes, within that write, the rights it needs, and it is refused.
    db.addUser("amy", "pw", "学生");
    // Both recordsets are open at once. Releasing the first must leave the second readable and
    // writable, which can only hold if each has its own connection.
    auto first = RunSql(SqlStatement("select * from stud"));
    auto second = RunSql(SqlStatement("select * from users order by 用户名"));
    QVERIFY(first && second);
    first.reset();
    QVERIFY(!second->Eof());
    QCOMPARE(second->Fields("用户名").Text(), QString("amy"));
    second->Fields("角色") = "管理员";
    second->Update();
    QCOMPARE(db.scalar("select 角色 from users where 用户名 = 'amy'").toString(), QString("管理员"));
}

void DataTest::apostropheIsOnlyEverAValue()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    // The injected text is bound as one value, so it matches no 学号 and the result is empty rather
    // than every row.
    const auto none = RunSql(SqlStatement("select * from stud where 学号='%1'", {"' or '1'='1"}));
    QVERIFY(none);
    QVERIFY(none->Eof());
    db.addStudent("o'neil", "乙");
    const auto found = RunSql(SqlStatement("select * from stud where 学号='%1'", {"o'neil"}));
    QVERIFY(found && !found->Eof());
}

void DataTest::addNewStoresTextAndEmptyText()
{
    TestDatabase db;
    const auto rs = RunSql(SqlStatement("select * from stud"));
    rs->AddNew();
    rs->Fields("学号") = "1";
    rs->Fields("姓名") = "甲";
    // A null QString from an untouched box is stored as empty text, not as NULL; the typeof column
    // in the check below proves it.
    rs->Fields("性别") = QString();   // a box never typed into
    rs->Fields("班级") = "";
    rs->Update();
    QCOMPARE(db.rows("select 学号, 姓名, 性别, typeof(性别), 班级 from stud"),
             QList<QStringList>({{"1", "甲", "", "text", ""}}));

    db.addCourse("C1", "数学", 4);
    const auto score = RunSql(SqlStatement("select * from score"));
    score->AddNew();
    score->Fields("学号") = "1";
    score->Fields("课程编号") = "C1";
    score->Fields("分数") = "85.5";
    score->Fields("开课学期") = "2023-1";
    score->Update();
    // Decimal text in a numeric column is stored as a real number. The recordset's field still
    // shows the text as it was typed.
    QCOMPARE(db.rows("select typeof(分数), 分数 from score"), QList<QStringList>({{"real", "85.5"}}));
    QCOMPARE(score->Fields("分数").Text(), QString("85.5"));
}

void DataTest::addNewRefusesTextInNumericColumns_data()
{
    QTest::addColumn<QString>("credits");
    QTest::addColumn<bool>("stored");
    QTest::newRow("chinese numeral") << "三" << false;
    QTest::newRow("trailing letter") << "3a" << false;
    // Text that overflows a double to infinity is refused, just like inf, NaN, hexadecimal and
    // negative values. Plain, decimal, exponent and zero forms are stored.
    QTest::newRow("infinity by overflow") << "1e309" << false;
    QTest::newRow("minus infinity by overflow") << "-1e309" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("inf") << "inf" << false;
    QTest::newRow("NaN") << "NaN" << false;
    QTest::newRow("hexadecimal") << "0x10" << false;
    QTest::newRow("integer") << "3" << true;
    QTest::newRow("decimal") << "2.5" << true;
    QTest::newRow("exponent") << "1e1" << true;
    QTest::newRow("zero") << "0" << true;
}

void DataTest::addNewRefusesTextInNumericColumns()
{
    QFETCH(QString, credits);
    QFETCH(bool, stored);
    TestDatabase db;
    const auto rs = RunSql(SqlStatement("select * from course"));
    rs->AddNew();
    rs->Fields("课程编号") = "C1";
    rs->Fields("课程名称") = "数学";
    rs->Fields("学分") = credits;
    try {
        rs->Update();
        QVERIFY(stored);
    } catch (const DbError &error) {
        QVERIFY(!stored);
        QCOMPARE(error.field(), QString("学分"));
        QCOMPARE(error.message(), QString("学分必须是数字！"));
    }
    // A refused Update writes nothing, so the table is left with no course at all.
    QCOMPARE(db.count("course"), stored ? 1 : 0);
}

void DataTest::updateAndDeleteCurrentRow()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙");
    // The recordset holds only student 2, so Update changes that row and leaves student 1 alone.
    auto rs = RunSql(SqlStatement("select * from stud where 学号='%1'", {"2"}));
    rs->Fields("姓名") = "丙";
    rs->Update();
    QCOMPARE(db.scalar("select 姓名 from stud where 学号='2'").toString(), QString("丙"));
    // Assigning a new recordset releases the earlier one. Delete then removes the current row of
    // the new one, which is student 1.
    rs = RunSql(SqlStatement("select * from stud where 学号='%1'", {"1"}));
    rs->Delete();
    QCOMPARE(db.rows("select 学号 from stud"), QList<QStringList>({{"2"}}));
}

namespace {

// The statements one engine connection runs meanwhile, as its engine sees
// them (triggers' statements included), through the engine's own trace.
class StatementLog {
public:
    // The handle is the driver's native connection, held in a QVariant whose type name tells
    // SQLite from PostgreSQL. Any type other than sqlite3* is taken as a PGconn.
    explicit StatementLog(Connection &connection)
        : handle_(connection.database().driver()->handle())
    {
        // SQLITE_TRACE_STMT calls Traced as each statement starts running, including statements
        // run inside triggers.
        if (qstrcmp(handle_.typeName(), "sqlite3*") == 0) {
            sqlite3_trace_v2(*static_cast<sqlite3 *const *>(handle_.constData()), SQLITE_TRACE_STMT, &StatementLog::Traced, this);
        } else {
            // libpq writes its protocol trace to a FILE. A temporary file keeps that trace until
            // stop() reads it.
            trace_ = std::tmpfile();
            PQtrace(*static_cast<PGconn *const *>(handle_.constData()), trace_);
            // Without timestamps each frontend line starts with F and a tab; the filter in stop()
            // also accepts a line where F follows a timestamp.
            PQsetTraceFlags(*static_cast<PGconn *const *>(handle_.constData()), PQTRACE_SUPPRESS_TIMESTAMPS);
        }
    }
    ~StatementLog() { stop(); }

    // Ends the trace and returns every statement seen so far. For PostgreSQL the file is read once
    // and then closed, so a second call, such as the one from the destructor, adds nothing.
    QStringList stop()
    {
        if (qstrcmp(handle_.typeName(), "sqlite3*") == 0) {
            sqlite3_trace_v2(*static_cast<sqlite3 *const *>(handle_.constData()), 0, nullptr, nullptr);
        } else if (trace_) {
            PQuntrace(*static_cast<PGconn *const *>(handle_.constData()));
            // The trace was written through the same FILE, so it must be rewound before QFile
            // reads it from the start.
            std::rewind(trace_);
            QFile file;
            file.open(trace_, QIODevice::ReadOnly);
            // The frontend's messages that carry a statement: Query and Parse.
            for (const QByteArray &line : file.readAll().split('\n')) {
                // Of the lines the frontend sent, only Query and Parse messages carry statement
                // text. Backend replies and the other message types are dropped.
                if ((line.startsWith("F\t") || line.contains("\tF\t")) && (line.contains("\tQuery\t") || line.contains("\tParse\t")))
                    statements_ << QString::fromUtf8(line);
            }
            file.close();
            std::fclose(trace_);
            trace_ = nullptr;
        }
        return statements_;
    }

private:
    // SQLite calls this as a plain C function, so it is static and finds its log through the
    // context pointer. For this trace kind, the last argument is the statement's text and the
    // return value is ignored.
    static int Traced(unsigned, void *self, void *, void *sql)
    {
        static_cast<StatementLog *>(self)->statements_ << QString::fromUtf8(static_cast<const char *>(sql));
        return 0;
    }

    // Kept as the QVariant from the driver, so stop() can test the same type name that the
    // constructor tested.
    QVariant handle_;
    std::FILE *trace_ = nullptr;
    QStringList statements_;
};

} // namespace

// A window's save: no question to the catalogue (what the database does for
// itself is known from when the recordset opened), and the row read at most
// once around its write (the write gives the row back).
void DataTest::writesAskNoCatalogueAndReadTheRowOnce()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addCourse("C1", "数学", 2);
    db.exec("INSERT INTO score (学号, 课程编号, 分数, 开课学期) VALUES ('1', 'C1', 70, '2021-2022-1')");
    const auto connection = Module1::Connect(MakeConnectionString());
    // The recordset is opened on an explicit connection so the log below can trace exactly the
    // connection that its writes use.
    const auto rs = Recordset::Open(connection, SqlStatement("select * from score"));
    const auto check = [](const QStringList &statements) {
        // Any statement naming a catalogue table or function of either engine counts as asking the
        // catalogue.
        static const QRegularExpression catalogue("sqlite_master|sqlite_schema|pg_catalog|pg_class|pg_trigger|to_regclass",
                                                  QRegularExpression::CaseInsensitiveOption);
        // Matches a SELECT from score with a WHERE clause, with the table name quoted or not. At
        // most one such read is allowed per save.
        static const QRegularExpression readsTheRow("SELECT[^\"]*FROM \"?score\"? WHERE", QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(statements.filter(catalogue).isEmpty(), qPrintable(statements.join('\n')));
        // A failed QVERIFY inside the lambda returns only from the lambda. QTest still records the
        // failure, and the case carries on to the next step.
        QVERIFY2(statements.filter(readsTheRow).size() <= 1, qPrintable(statements.join('\n')));
        // Guards against a trace that caught nothing, which would let both checks above pass
        // without proving anything.
        QVERIFY2(!statements.isEmpty(), "nothing was traced");
    };

    // Tracing starts only after the recordset is open, so what it learned while opening is left
    // out of the checked statements.
    StatementLog update(*connection);
    rs->Fields("分数") = "80";
    rs->Update();
    check(update.stop());
    QCOMPARE(rs->Fields("分数").Text(), QString("80"));

    StatementLog remove(*connection);
    rs->Delete();
    check(remove.stop());
    QCOMPARE(db.count("score"), 0);
}

void DataTest::updateConflictsWhenRowChangedOrVanished_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("deleting");
    QTest::newRow("changed, update") << "update stud set 姓名='别人' where 学号='1'" << false;
    QTest::newRow("vanished, update") << "delete from stud where 学号='1'" << false;
    QTest::newRow("changed, delete") << "update stud set 班级='x' where 学号='1'" << true;
    QTest::newRow("vanished, delete") << "delete from stud where 学号='1'" << true;
}

void DataTest::updateConflictsWhenRowChangedOrVanished()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, deleting);
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙");
    const auto rs = RunSql(SqlStatement("select * from stud where 学号='%1'", {"1"}));
    QVERIFY(!rs->Eof());
    // db.exec works outside the recordset, as another desk would, after the recordset has read its
    // row.
    db.exec(meanwhile);
    // The snapshot is taken after the meanwhile change, so the final comparison shows that the
    // refused write added nothing of its own.
    const auto before = db.rows("select * from stud order by 学号");
    try {
        if (deleting) {
            rs->Delete();
        } else {
            rs->Fields("姓名") = "我";
            rs->Update();
        }
        QFAIL("no conflict");
    } catch (const DbError &error) {
        QVERIFY2(error.kind() == DbError::Kind::Conflict, qPrintable(error.message()));
    }
    QCOMPARE(db.rows("select * from stud order by 学号"), before);
}

void DataTest::fieldsByNameAndPosition()
{
    TestDatabase db;
    db.addCourse("C1", "数学", 4);
    const auto rs = RunSql(SqlStatement("select * from course"));
    QCOMPARE(rs->ColumnNames(), QStringList({"课程编号", "课程名称", "学分"}));
    QCOMPARE(rs->Fields(0).Text(), QString("C1"));
    QCOMPARE(rs->Fields(2).Text(), QString("4"));
    QCOMPARE(rs->Fields("学分").Value().toInt(), 4);
    // An unknown name throws at once, when the field is looked up.
    QVERIFY_THROWS_EXCEPTION(DbError, rs->Fields("年龄"));
    // Position 7 is beyond the three columns; this check does not tell whether the lookup or
    // Text() throws, only that the expression does.
    QVERIFY_THROWS_EXCEPTION(DbError, rs->Fields(7).Text());
}

void DataTest::fieldAssignedFromFieldCopiesValue()
{
    TestDatabase db;
    db.addStudent("1", "甲", "一班");
    const auto rs = RunSql(SqlStatement("select * from stud"));
    // Assigning one field from another stores the source's current value in the target, so Update
    // writes 一班 into 年级.
    rs->Fields("年级") = rs->Fields("班级");
    rs->Update();
    QCOMPARE(db.rows("select 班级, 年级 from stud"), QList<QStringList>({{"一班", "一班"}}));
}

void DataTest::valueIsTextWhateverTheFetch_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("read as reached") << false;
    QTest::newRow("read whole") << true;
}

void DataTest::valueIsTextWhateverTheFetch()
{
    QFETCH(bool, whole);
    TestDatabase db;
    db.addCourse("C1", "数学", 2.5);
    const SqlStatement statement("select * from course");
    // ReadAll fetches every row up front on a session, while Open reads rows as they are reached.
    // Both paths must hand back the stored number as text.
    const auto rs = whole ? Recordset::ReadAll(SessionOn(MakeConnectionString()), statement)
                          : Recordset::Open(Module1::Connect(MakeConnectionString()), statement);
    const QVariant value = rs->Fields("学分").Value();
    QCOMPARE(value.typeId(), int(QMetaType::QString));
    QCOMPARE(value.toString(), QString("2.5"));
    QCOMPARE(rs->Fields("学分").Text(), QString("2.5"));
}

void DataTest::addNewUnderFilter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");
    QTest::newRow("matches the filter") << "张新" << true;
    QTest::newRow("does not match") << "李新" << false;
}

void DataTest::addNewUnderFilter()
{
    QFETCH(QString, name);
    QFETCH(bool, shown);
    TestDatabase db;
    db.addStudent("1", "张一");
    db.addStudent("2", "李二");
    const auto rs = RunSql(SqlStatement("select * from stud order by 学号"));
    // The * in the filter is a wildcard, so only 张一 passes. The added row either joins the one
    // visible row or stays hidden.
    rs->SetFilter("姓名 like '*张*'");
    rs->AddNew();
    rs->Fields("学号") = "9";
    rs->Fields("姓名") = name;
    rs->Update();
    QCOMPARE(db.count("stud"), 3);
    // The table always gains the row. Only the filtered view depends on the name: 2 rows when it
    // matches, otherwise still 1, with the current row back on student 1.
    QCOMPARE(rs->RecordCount(), shown ? 2 : 1);
    // A new row that passes the filter is the current row.
    QVERIFY(!rs->Eof());
    QCOMPARE(rs->Fields("学号").Text(), QString(shown ? "9" : "1"));
}

void DataTest::oldFilesRefuseInfiniteNumbersToo()
{
    SKIP_ON_SERVER("about files made by older versions");
    TestDatabase db;
    // A file made before its checks knew of infinity and negative credits.
    db.exec("drop table course");
    // This check tests only the stored type, so infinity and -1 pass it. The program's own check
    // has to refuse them before the write.
    db.exec("create table course (课程编号 TEXT NOT NULL PRIMARY KEY, 课程名称 TEXT NOT NULL, "
            "学分 NUMERIC NOT NULL CONSTRAINT 学分 CHECK (typeof(学分) IN ('integer', 'real')))");
    // A fresh recordset for each value keeps one refused AddNew from carrying into the next try.
    for (const char *credits : {"1e309", "-1e309", "-1"}) {
        const auto rs = RunSql(SqlStatement("select * from course"));
        rs->AddNew();
        rs->Fields("课程编号") = "C1";
        rs->Fields("课程名称") = "数学";
        rs->Fields("学分") = credits;
        try {
            rs->Update();
            QFAIL(qPrintable(QString("%1 was stored").arg(credits)));
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), DbError::Kind::NotNumber);
            QCOMPARE(error.message(), QString("学分必须是数字！"));
        }
    }
    QCOMPARE(db.count("course"), 0);
}

void DataTest::transactionCommitsOrRollsBack()
{
    TestDatabase db;
    const auto connection = Module1::Connect(MakeConnectionString());
    const auto insert = [&](const QString &number) {
        QSqlQuery query(connection->database());
        // The number is bound as a value, and a failed statement throws a DbError out of the
        // transaction's function.
        ExecOrThrow(query, "insert into stud (学号, 姓名) values (?, '甲')", {number});
    };
    connection->inTransaction([&] { insert("1"); });
    // The duplicate key throws inside the function. inTransaction rolls back the whole write,
    // taking the insert of 2 with it, and lets the DbError reach the caller.
    QVERIFY_THROWS_EXCEPTION(DbError, connection->inTransaction([&] {
        insert("2");
        insert("1");   // the key is taken: the whole write goes
    }));
    // Only the first committed row remains.
    QCOMPARE(db.rows("select 学号 from stud"), QList<QStringList>({{"1"}}));
}

void DataTest::errorKindComesFromEngineCode_data()
{
    // Codes as SQLite reports them, with wording that no classifier by
    // text would understand.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("field");
    QTest::newRow("check") << 275 << int(DbError::Kind::NotNumber) << "学分";
    QTest::newRow("check without a name") << 275 << int(DbError::Kind::Statement) << "";
    QTest::newRow("not null") << 1299 << int(DbError::Kind::Required) << "学分";
    QTest::newRow("primary key") << 1555 << int(DbError::Kind::Duplicate) << "";
    QTest::newRow("unique") << 2067 << int(DbError::Kind::Duplicate) << "";
    QTest::newRow("busy") << 5 << int(DbError::Kind::Busy) << "";
    QTest::newRow("busy snapshot") << 517 << int(DbError::Kind::Busy) << "";
    QTest::newRow("locked") << 6 << int(DbError::Kind::Busy) << "";
    QTest::newRow("read-only") << 8 << int(DbError::Kind::ReadOnly) << "";
    QTest::newRow("read-only folder") << 1544 << int(DbError::Kind::ReadOnly) << "";
    QTest::newRow("corrupt") << 11 << int(DbError::Kind::Damaged) << "";
    QTest::newRow("full") << 13 << int(DbError::Kind::Full) << "";
    QTest::newRow("syntax") << 1 << int(DbError::Kind::Statement) << "";
}

void DataTest::errorKindComesFromEngineCode()
{
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(QString, field);
    // The case without a name gets wording with no column name in it, so the check cannot be tied
    // to a field and is classified as a statement error instead.
    const QString wording = QString(QTest::currentDataTag()).contains("without a name") ? "échec: typeof(学分) IN (1)" : "échec: course.学分";
    // The engine's code travels as the QSqlError's native code, in text form, which is where the
    // classifier reads it.
    const QSqlError error("driver", wording, QSqlError::StatementError, QString::number(code));
    try {
        ThrowStatementError(error, "/data/student.mdb");
    } catch (const DbError &thrown) {
        QCOMPARE(int(thrown.kind()), kind);
        QCOMPARE(thrown.field(), field);
        // Whatever is wrong with the file names the file; a busy file keeps its short message.
        const bool aboutFile = kind == int(DbError::Kind::ReadOnly) || kind == int(DbError::Kind::Damaged)
            || kind == int(DbError::Kind::Full) || code == 1;
        QCOMPARE(thrown.message().contains("/data/student.mdb"), aboutFile);
        if (kind == int(DbError::Kind::Busy))
            QCOMPARE(thrown.message(), QString("数据库正忙，请稍后再试。"));
    }
}

void DataTest::serverErrorKindComesFromSqlState_data()
{
    // As Qt's PostgreSQL driver reports a refusal: the SQLSTATE as its code,
    // the server's message as its text. No server is needed to classify them.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("field");
    const QString addScore = "INSERT INTO score (学号, 课程编号, 分数, 开课学期) VALUES ($1, $2, $3, $4)";
    const QString changeCourse = "UPDATE course SET 学分 = $1 WHERE 课程编号 = $2";
    QTest::newRow("key taken") << "23505" << "duplicate key value violates unique constraint \"score_pkey\""
                               << addScore << int(DbError::Kind::Duplicate) << "";
    QTest::newRow("serialization") << "40001" << "could not serialize access due to concurrent update" << changeCourse
                                   << int(DbError::Kind::Busy) << "";
    QTest::newRow("deadlock") << "40P01" << "deadlock detected" << changeCourse << int(DbError::Kind::Busy) << "";
    QTest::newRow("lock not available") << "55P03" << "canceling statement due to lock timeout" << changeCourse
                                        << int(DbError::Kind::Busy) << "";
    QTest::newRow("check with its name")
        << "23514" << "new row for relation \"course\" violates check constraint \"学分\"" << changeCourse
        << int(DbError::Kind::NotNumber) << "学分";
    QTest::newRow("check without a name") << "23514" << "new row violates a check" << addScore
                                          << int(DbError::Kind::NotNumber) << "分数";
    QTest::newRow("not a number") << "22P02" << "invalid input syntax for type double precision: \"x\"" << changeCourse
                                  << int(DbError::Kind::NotNumber) << "学分";
    QTest::newRow("connection failure") << "08006" << "server closed the connection unexpectedly" << addScore
                                        << int(DbError::Kind::Lost) << "";
    QTest::newRow("write in a read") << "25006" << "cannot execute UPDATE in a read-only transaction" << changeCourse
                                     << int(DbError::Kind::Denied) << "";
    QTest::newRow("no privilege") << "42501" << "permission denied for table score" << addScore
                                  << int(DbError::Kind::ReadOnly) << "";
}

void DataTest::serverErrorKindComesFromSqlState()
{
    QFETCH(QString, state);
    QFETCH(QString, message);
    QFETCH(QString, sql);
    QFETCH(int, kind);
    QFETCH(QString, field);
    // Built as the driver reports a server error: the server's text, then the SQLSTATE in
    // parentheses, and the SQLSTATE again as the native code.
    const QSqlError error("QPSQL: Unable to create query", "ERROR:  " + message + "\n(" + state + ")",
                          QSqlError::StatementError, state);
    // The driver knows no table's columns: the school's rules name a refused number's.
    const DbError thrown = NamedByRules(Driver::For(ConnectionTarget::Provider::PostgreSQL).classify(error, nullptr, sql),
                                        *SchoolRules());
    QCOMPARE(int(thrown.kind()), kind);
    QCOMPARE(thrown.field(), field);
    // Every message is the program's own Chinese, never the server's English.
    QVERIFY2(!thrown.message().contains(message), qPrintable(thrown.message()));
}

void DataTest::engineErrorsOfRealWrites_data()
{
    QTest::addColumn<QStringList>("assign");   // column=value pairs for a new course
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("key taken") << QStringList({"课程编号=C1", "课程名称=语文", "学分=2"}) << int(DbError::Kind::Duplicate)
                               << "该记录已经存在，未保存。";
    QTest::newRow("name missing") << QStringList({"课程编号=C2", "学分=2"}) << int(DbError::Kind::Required)
                                  << "课程名称不能为空！";
    QTest::newRow("credits text") << QStringList({"课程编号=C2", "课程名称=语文", "学分=两"})
                                  << int(DbError::Kind::NotNumber) << "学分必须是数字！";
}

void DataTest::engineErrorsOfRealWrites()
{
    QFETCH(QStringList, assign);
    QFETCH(int, kind);
    QFETCH(QString, message);
    TestDatabase db;
    db.addCourse("C1", "数学", 4);
    const auto rs = RunSql(SqlStatement("select * from course"));
    rs->AddNew();
    for (const QString &pair : assign)
        rs->Fields(pair.section('=', 0, 0)) = pair.section('=', 1);
    try {
        rs->Update();
        QFAIL("stored");
    } catch (const DbError &error) {
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.message(), message);
    }
    // Only the course added before the write remains, so every refused write left the table as it
    // was.
    QCOMPARE(db.count("course"), 1);
}

namespace {

// Another desk's own connection to the same file, holding its lock for as
// long as the object lives.
class OtherDesk {
public:
    // The fixed connection name lets only one OtherDesk exist at a time. A failed QVERIFY here
    // returns from the constructor and leaves the desk half set up.
    OtherDesk(const QString &path, const QStringList &statements)
    {
        // A connection of its own, separate from the program's, so the file's locks are contended
        // as two desks would contend them.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kName);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const QString &statement : statements)
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
    ~OtherDesk()
    {
        {
            // The handle lives in its own block so it is gone before removeDatabase. Qt warns when
            // a connection is removed while a handle to it still exists.
            QSqlDatabase db = QSqlDatabase::database(kName);
            // The rollback ends the transaction the statements began, which releases the lock that
            // the other connection has been waiting on.
            QSqlQuery(db).exec("rollback");
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }

private:
    static constexpr const char *kName = "other desk";
};

// SQLite's file system as the default, with its sleeps counted: a
// connection waiting for another's lock sleeps between its tries, and
// nothing else in these tests sleeps through SQLite. The count is how a test
// knows a read is waiting for a lock, however slowly the machine got there.
class CountedSleeps {
public:
    // The copy keeps every method of the default VFS but has a name of its own, and only xSleep is
    // replaced. The lambda captures nothing, so it converts to SQLite's C function pointer; that
    // is why base_ and sleeps_ are static.
    CountedSleeps()
    {
        base_ = sqlite3_vfs_find(nullptr);
        counted_ = *base_;   // the same methods and data, by another name
        counted_.zName = "varnok-counted-sleeps";
        counted_.xSleep = [](sqlite3_vfs *vfs, int microseconds) {
            sleeps_.fetch_add(1);
            return base_->xSleep(vfs, microseconds);
        };
        // The count is reset here, so each test that makes a CountedSleeps counts only the sleeps
        // after it was made.
        sleeps_.store(0);
        // Registering with makeDflt set to 1 makes the counted VFS the default, so connections
        // opened from now on sleep through it.
        sqlite3_vfs_register(&counted_, 1);
    }
    // Restores the base VFS as the default for connections opened later. The counted copy has
    // static storage, so it outlives every connection still using it.
    ~CountedSleeps()
    {
        // Connections opened meanwhile keep using it: it stays registered.
        sqlite3_vfs_register(base_, 1);
    }
    static int count() { return sleeps_.load(); }

private:
    static inline sqlite3_vfs *base_ = nullptr;
    static inline sqlite3_vfs counted_{};
    static inline std::atomic<int> sleeps_{0};
};

} // namespace

void DataTest::lockedFileIsCalledLocked()
{
    SKIP_ON_SERVER("about file locks; a server's are tested with several desks");
    TestDatabase db;
    // Another program keeps the file to itself for longer than the wait.
    OtherDesk other(db.path(), {"pragma locking_mode = exclusive", "begin exclusive"});
    const std::optional<DbError> error = OpenError();
    QVERIFY(error);
    QCOMPARE(error->kind(), DbError::Kind::Busy);
    QVERIFY2(error->message().contains(db.path()) && error->message().contains("锁定"), qPrintable(error->message()));
}

// Closing a window ends its read: the window's thread never waits out a
// lock's wait or a server that stopped answering.
void DataTest::closingAReadOnALockedFileReturnsAtOnce()
{
    SKIP_ON_SERVER("about file locks");
    TestDatabase db;
    db.addStudent("1", "甲");
    OtherDesk other(db.path(), {"pragma locking_mode = exclusive", "begin exclusive"});
    // Made after the other desk opened, so only the reader's connection, opened later, sleeps
    // through the counted VFS.
    const CountedSleeps sleeps;
    // A heap object, so the test chooses the moment it is destroyed and can time that destruction
    // on its own.
    auto reader = std::make_unique<RowReader>(SessionOn(MakeConnectionString()), SqlStatement("select * from stud"));
    // Until the read waits for the lock: a bound on a hang, not a speed.
    QTRY_VERIFY_WITH_TIMEOUT(CountedSleeps::count() > 0, 60000);
    QElapsedTimer closing;
    closing.start();
    reader.reset();
    // Not a speed check: a reader that waited out the lock would take the
    // ten seconds of the busy timeout; half of that leaves room for any load.
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
}

void DataTest::closingAReadOnAStoppedServerReturnsAtOnce()
{
    if (!Harness::OnServer())
        QSKIP("about a server that stops answering");
    TestDatabase db;
    db.addStudent("1", "甲");
    // pg_sleep keeps the query running for thirty seconds. That gives the search below an active
    // session to find.
    auto reader = std::make_unique<RowReader>(SessionOn(db.connectionString()), SqlStatement("select pg_sleep(30) as s, 学号 from stud"));
    // The server process that runs the read, stopped as a hung machine would be.
    // Looked for as the login the read runs as: the server shows what another
    // role's sessions are doing to no one else.
    const auto desk = Module1::Connect(db.connectionString());
    QSqlQuery sessions(desk->database());
    qint64 pid = 0;
    // Polls every 50 ms for up to a minute for an active session in this database other than this
    // query's own. When the poll leaves, pid is still 0 only if none was found in time.
    for (QDeadlineTimer started(60000); pid == 0 && !started.hasExpired();) {
        ExecOrThrow(sessions, "select pid from pg_stat_activity where state = 'active' "
                              "and datname = current_database() and pid <> pg_backend_pid()");
        if (sessions.next())
            pid = sessions.value(0).toLongLong();
        else
            QThread::msleep(50);
    }
    QVERIFY(pid > 0);
    // SIGSTOP freezes the backend the way a hung machine would. kill works only on a process this
    // machine may signal, so a refusal skips the case instead of failing it.
    if (::kill(pid_t(pid), SIGSTOP) != 0)
        QSKIP("the test may not stop the server's process");
    // The guard sends SIGCONT however the case ends, so the server process is never left stopped.
    const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    QElapsedTimer closing;
    closing.start();
    reader.reset();
    // A reader that waited for the stopped process would never return.
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
}

void DataTest::busyFileIsReportedAsBusy()
{
    SKIP_ON_SERVER("about file locks; a server's are tested with several desks");
    TestDatabase db;
    db.addStudent("1", "甲");
    const auto rs = RunSql(SqlStatement("select * from stud"));
    {
        // Another desk holds the write lock for longer than the wait.
        OtherDesk other(db.path(), {"begin immediate"});
        rs->Fields("姓名") = "乙";
        try {
            rs->Update();
            QFAIL("written under another desk's lock");
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), DbError::Kind::Busy);
            QCOMPARE(error.message(), QString("数据库正忙，请稍后再试。"));
        }
    }
    // After the desk rolled back and released its lock, the row still holds its old name, so the
    // refused write left no trace.
    QCOMPARE(db.scalar("select 姓名 from stud").toString(), QString("甲"));
}

void DataTest::filterMatching_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("contains") << "*101*" << "2021010" << true;
    QTest::newRow("contains at start") << "*01*" << "0123" << true;
    QTest::newRow("not contained") << "*101*" << "2021" << false;
    QTest::newRow("prefix") << "20*" << "2021" << true;
    QTest::newRow("prefix missing") << "21*" << "2021" << false;
    QTest::newRow("suffix") << "*21" << "2021" << true;
    QTest::newRow("exact") << "2021" << "2021" << true;
    QTest::newRow("exact longer") << "2021" << "20210" << false;
    QTest::newRow("middle wildcard") << "a*c" << "abbbc" << true;
    // The prefix and the suffix may not share characters, so abc is too short for ab*bc.
    QTest::newRow("middle wildcard overlap") << "ab*bc" << "abc" << false;
    QTest::newRow("percent") << "%计算机%" << "计算机2101" << true;
    QTest::newRow("letter case") << "*abc*" << "xABCx" << true;
    // A lone wildcard matches even the empty text. An empty pattern matches only empty text, as
    // the two rows after this one show.
    QTest::newRow("only wildcard") << "*" << "" << true;
    QTest::newRow("empty matches empty") << "" << "" << true;
    QTest::newRow("empty exact") << "" << "x" << false;
    // A star inside brackets stands for itself, so *[*]* matches only text that contains a real
    // asterisk.
    QTest::newRow("bracketed star") << "*[*]*" << "a*b" << true;
    QTest::newRow("bracketed star literal") << "*[*]*" << "ab" << false;
    QTest::newRow("number as shown") << "*85.5*" << "85.5" << true;
}

void DataTest::filterMatching()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    // The pattern is matched against the cell's text as shown, which is why 85.5 is found by
    // *85.5*.
    QCOMPARE(LikePattern(pattern).matches(text), matches);
}

void DataTest::filterLiteralFindsTheTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("matches");
    QTest::newRow("apostrophe") << "o'n" << "o'neil" << true;
    QTest::newRow("asterisk") << "a*b" << "xa*bx" << true;
    QTest::newRow("asterisk is no wildcard") << "a*b" << "axxb" << false;
    QTest::newRow("percent") << "50%" << "50%以上" << true;
    QTest::newRow("percent is no wildcard") << "5%" << "59" << false;
    QTest::newRow("bracket") << "[x]" << "a[x]" << true;
}

void DataTest::filterLiteralFindsTheTypedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, cell);
    QFETCH(bool, matches);
    // FilterLiteral escapes what the user typed, so apostrophes, *, % and brackets match
    // themselves inside the surrounding wildcards.
    const auto terms = ParseFilter("姓名 like '*" + FilterLiteral(typed) + "*'", {"学号", "姓名"});
    QCOMPARE(terms.size(), std::size_t(1));
    // The term's column is the index into the column list given to ParseFilter, where 姓名 is at
    // position 1.
    QCOMPARE(terms[0].column, 1);
    QCOMPARE(terms[0].pattern.matches(cell), matches);
}

void DataTest::malformedFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("unclosed quote") << "学号 like '*1*";
    QTest::newRow("broken by apostrophe") << "学号 like '*o'n*'";
    QTest::newRow("unknown column") << "年龄 like '*1*'";
    QTest::newRow("no like") << "学号 '*1*'";
    QTest::newRow("no and") << "学号 like '*1*' 姓名 like '*2*'";
    QTest::newRow("dangling and") << "学号 like '*1*' and";
    // A bracket holding two characters is refused, while the bracketed single star above is
    // accepted.
    QTest::newRow("bad bracket") << "学号 like '[ab]'";
}

void DataTest::malformedFilters()
{
    QFETCH(QString, filter);
    QVERIFY_THROWS_EXCEPTION(DbError, ParseFilter(filter, {"学号", "姓名"}));
}

void DataTest::filterOnRecordset()
{
    TestDatabase db;
    db.addStudent("2021011", "张三", "计算机2101");
    db.addStudent("2021012", "李四", "计算机2102");
    db.addStudent("2022011", "张五", "软件2101");
    const auto rs = RunSql(SqlStatement("select * from stud order by 学号"));
    // AND and LIKE are accepted in capitals, and both terms must hold, so 2022011 is left out by
    // its 学号.
    rs->SetFilter("学号 like '*01*' AND 班级 LIKE '*计算机*'");
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->Fields("学号").Text(), QString("2021011"));
    // Two rows again, but now 张三 and 张五, so row 1 of the view is 2022011 rather than a row of the
    // earlier filter.
    rs->SetFilter("姓名 like '*张*'");   // replaces, does not add up
    QCOMPARE(rs->RecordCount(), 2);
    // CellText takes the row and column of the filtered view.
    QCOMPARE(rs->CellText(1, 0).toString(), QString("2022011"));
    QVERIFY_THROWS_EXCEPTION(DbError, rs->SetFilter("姓名 like '*张"));
    // The refused filter leaves the earlier one in force, so the same two rows stay visible.
    QCOMPARE(rs->RecordCount(), 2);   // a refused filter changes nothing
    rs->SetFilter("姓名 like '*无*'");
    QVERIFY(rs->Eof());
    // An empty filter removes filtering and shows every row.
    rs->SetFilter("");
    QCOMPARE(rs->RecordCount(), 3);
}

// Expands to a main that builds the application object and runs each DataTest slot as a test.
QTEST_MAIN(DataTest)
#include "tst_data.moc"
