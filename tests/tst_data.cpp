// The data layer: statement runner, recordset writes and conflicts, the
// filter language, connection strings and statements with bound values.

#include "Harness.h"

#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DbError.h"
#include "data/Filter.h"
#include "data/Module1.h"
#include "data/SqlStatement.h"

#include <QFile>
#include <QTest>

using Harness::TestDatabase;
using namespace Module1;

class DataTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Harness::ActAs("zpx", "管理员"); }

    void connectionStringParsing_data();
    void connectionStringParsing();
    void makeConnectionStringNamesProgramFolder();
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
    void twoRecordsetsHaveTwoConnections();
    void apostropheIsOnlyEverAValue();

    void addNewStoresTextAndEmptyText();
    void addNewRefusesTextInNumericColumns_data();
    void addNewRefusesTextInNumericColumns();
    void updateAndDeleteCurrentRow();
    void updateConflictsWhenRowChangedOrVanished_data();
    void updateConflictsWhenRowChangedOrVanished();
    void fieldsByNameAndPosition();

    void filterMatching_data();
    void filterMatching();
    void filterLiteralFindsTheTypedText_data();
    void filterLiteralFindsTheTypedText();
    void malformedFilters_data();
    void malformedFilters();
    void filterOnRecordset();
};

void DataTest::connectionStringParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");   // "" when the string is refused
    QTest::newRow("runner") << "provider=Microsoft.Jet.OLEDB.4.0;Data source =/tmp/x/student.mdb" << "/tmp/x/student.mdb";
    QTest::newRow("data control") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=student.mdb;Persist Security Info=False"
                                  << "CWD/student.mdb";
    QTest::newRow("blanks and case") << "  PROVIDER = microsoft.jet.oledb.4.0 ; DATA SOURCE = a.mdb ;" << "CWD/a.mdb";
    QTest::newRow("unknown provider") << "Provider=SQLOLEDB;Data Source=a.mdb" << "";
    QTest::newRow("no data source") << "Provider=Microsoft.Jet.OLEDB.4.0" << "";
    QTest::newRow("no provider") << "Data Source=a.mdb" << "";
}

void DataTest::connectionStringParsing()
{
    QFETCH(QString, text);
    QFETCH(QString, file);
    file.replace(QLatin1String("CWD"), QDir::currentPath());
    try {
        QCOMPARE(ParseConnectionString(text).dataSource, file);
    } catch (const DbError &error) {
        QVERIFY2(file.isEmpty(), qPrintable(error.message()));
    }
}

void DataTest::makeConnectionStringNamesProgramFolder()
{
    TestDatabase db;
    QCOMPARE(MakeConnectionString(),
             "provider=Microsoft.Jet.OLEDB.4.0;Data source =" + db.folder() + "/student.mdb");
}

void DataTest::statementTextAndBinding()
{
    const SqlStatement statement("select * from stud where 学号 = '%1' and 姓名='%2'", {"9'9", "李"});
    QCOMPARE(statement.text(), QString("select * from stud where 学号 = '9''9' and 姓名='李'"));
    QCOMPARE(statement.preparedSql(), QString("select * from stud where 学号 = ? and 姓名=?"));
    QCOMPARE(statement.boundValues(), QStringList({"9'9", "李"}));
    QCOMPARE(SqlStatement("select * from users").text(), QString("select * from users"));
}

void DataTest::runSqlQueryOpensOnFirstRow()
{
    TestDatabase db;
    db.addStudent("2", "乙");
    db.addStudent("1", "甲");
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

void DataTest::runSqlActionStatements_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("studentsLeft");
    QTest::newRow("delete") << "delete from stud where 学号='1'" << 1;
    QTest::newRow("DELETE") << "DELETE from stud" << 0;
    QTest::newRow("Update") << "Update stud set 姓名='x'" << 2;
    QTest::newRow("insert") << "insert into stud values ('3','丙','','','','')" << 3;
}

void DataTest::runSqlActionStatements()
{
    QFETCH(QString, statement);
    QFETCH(int, studentsLeft);
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙");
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
    QVERIFY(!RunSql(SqlStatement(statement)));
    QVERIFY(!LastError().isEmpty());
    QVERIFY(boxes.messages.isEmpty());
}

void DataTest::runSqlMissingFileThrowsToCaller()
{
    TestDatabase db;
    QFile::remove(db.path());
    try {
        RunSql(SqlStatement("select * from users"));
        QFAIL("no error");
    } catch (const DbError &error) {
        QVERIFY(error.message().contains(db.path()));
    }
    QVERIFY2(!QFile::exists(db.path()), "an empty database was created");
}

void DataTest::runSqlRefusesFilesThatAreNotVarnokDatabases_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("name,score\n1,2\n");
    QTest::newRow("access") << QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20).append(QByteArray(2000, 'x'));
    QTest::newRow("empty") << QByteArray();
}

void DataTest::runSqlRefusesFilesThatAreNotVarnokDatabases()
{
    QFETCH(QByteArray, content);
    TestDatabase db;
    QFile::remove(db.path());
    QFile file(db.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    try {
        RunSql(SqlStatement("select * from users"));
        QFAIL("no error");
    } catch (const DbError &error) {
        QVERIFY(error.message().contains(db.path()));
    }
}

void DataTest::twoRecordsetsHaveTwoConnections()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    auto first = RunSql(SqlStatement("select * from stud"));
    auto second = RunSql(SqlStatement("select * from users"));
    QVERIFY(first && second);
    first.reset();
    QVERIFY(!second->Eof());
    QCOMPARE(second->Fields("用户名").Text(), QString("zpx"));
    second->Fields("角色") = "学生";
    second->Update();
    QCOMPARE(db.scalar("select 角色 from users").toString(), QString("学生"));
}

void DataTest::apostropheIsOnlyEverAValue()
{
    TestDatabase db;
    db.addStudent("1", "甲");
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
    QCOMPARE(db.rows("select typeof(分数), 分数 from score"), QList<QStringList>({{"real", "85.5"}}));
    QCOMPARE(score->Fields("分数").Text(), QString("85.5"));
}

void DataTest::addNewRefusesTextInNumericColumns_data()
{
    QTest::addColumn<QString>("credits");
    QTest::addColumn<bool>("stored");
    QTest::newRow("chinese numeral") << "三" << false;
    QTest::newRow("trailing letter") << "3a" << false;
    QTest::newRow("integer") << "3" << true;
    QTest::newRow("decimal") << "2.5" << true;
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
        QVERIFY(error.message().contains("学分"));
    }
    QCOMPARE(db.count("course"), stored ? 1 : 0);
}

void DataTest::updateAndDeleteCurrentRow()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙");
    auto rs = RunSql(SqlStatement("select * from stud where 学号='%1'", {"2"}));
    rs->Fields("姓名") = "丙";
    rs->Update();
    QCOMPARE(db.scalar("select 姓名 from stud where 学号='2'").toString(), QString("丙"));
    rs = RunSql(SqlStatement("select * from stud where 学号='%1'", {"1"}));
    rs->Delete();
    QCOMPARE(db.rows("select 学号 from stud"), QList<QStringList>({{"2"}}));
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
    db.exec(meanwhile);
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
    QVERIFY_THROWS_EXCEPTION(DbError, rs->Fields("年龄"));
    QVERIFY_THROWS_EXCEPTION(DbError, rs->Fields(7).Text());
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
    QTest::newRow("middle wildcard overlap") << "ab*bc" << "abc" << false;
    QTest::newRow("percent") << "%计算机%" << "计算机2101" << true;
    QTest::newRow("letter case") << "*abc*" << "xABCx" << true;
    QTest::newRow("only wildcard") << "*" << "" << true;
    QTest::newRow("empty matches empty") << "" << "" << true;
    QTest::newRow("empty exact") << "" << "x" << false;
    QTest::newRow("bracketed star") << "*[*]*" << "a*b" << true;
    QTest::newRow("bracketed star literal") << "*[*]*" << "ab" << false;
    QTest::newRow("number as shown") << "*85.5*" << "85.5" << true;
}

void DataTest::filterMatching()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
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
    const auto terms = ParseFilter("姓名 like '*" + FilterLiteral(typed) + "*'", {"学号", "姓名"});
    QCOMPARE(terms.size(), std::size_t(1));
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
    rs->SetFilter("学号 like '*01*' AND 班级 LIKE '*计算机*'");
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->Fields("学号").Text(), QString("2021011"));
    rs->SetFilter("姓名 like '*张*'");   // replaces, does not add up
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->CellText(1, 0).toString(), QString("2022011"));
    QVERIFY_THROWS_EXCEPTION(DbError, rs->SetFilter("姓名 like '*张"));
    QCOMPARE(rs->RecordCount(), 2);   // a refused filter changes nothing
    rs->SetFilter("姓名 like '*无*'");
    QVERIFY(rs->Eof());
    rs->SetFilter("");
    QCOMPARE(rs->RecordCount(), 3);
}

QTEST_MAIN(DataTest)
#include "tst_data.moc"
