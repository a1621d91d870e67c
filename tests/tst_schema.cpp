// The database file: tables in their column order, keys, numeric columns, the
// grade point views, and the database tool that makes new files.

#include "Harness.h"

#include "school/DatabaseFile.h"
#include "school/Installation.h"
#include "db/DbError.h"
#include "school/Passwords.h"
#include "school/Rights.h"
#include "school/Tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Harness::TestDatabase;

// Checks the database schema, the grade point views and the varnok-db tool against SQLite and,
// when Harness::OnServer() is true, a server engine. Each slot builds its own TestDatabase, and
// each `_data` function feeds its slot one row per case. Schema slots read the engine's catalogue
// or query plans. View slots insert students, courses and scores and compare the view rows with
// hand-worked numbers. Tool slots run the varnok-db binary through QProcess or a pseudo-terminal,
// then open the file it made with Harness::RowsOf and check the users, audit and sample rows.
class SchemaTest : public QObject {
    Q_OBJECT

private slots:
    void columnsInOrder_data();
    void columnsInOrder();
    void catalogueMatchesTheTablesDescription();
    void keysRefuseDuplicates_data();
    void keysRefuseDuplicates();
    void numericColumnsRefuseText_data();
    void numericColumnsRefuseText();

    void gradePointBands_data();
    void gradePointBands();
    void weightedAveragePerStudentAndSemester();
    void zeroCreditsGiveEmptyAverage();
    void scoresOfDeletedStudentsAndCoursesStillList();
    void semesterAveragesAsGroupedOverScores();
    void gridListingsWalkAnIndex_data();
    void gridListingsWalkAnIndex();

    void versionNamesTheLicence_data();
    void versionNamesTheLicence();
    void toolCreatesDatabaseWithHashedAdministrator();
    void toolNeverOverwrites();
    void newFileInASharedFolderIsTheGroups_data();
    void newFileInASharedFolderIsTheGroups();
    void toolAddsSampleSchool();
    void toolUpgradesAnOlderDatabase();
    void toolReadsThePasswordFromStandardInput_data();
    void toolReadsThePasswordFromStandardInput();
    void toolAsksForThePasswordOnTheTerminal_data();
    void toolAsksForThePasswordOnTheTerminal();
};

void SchemaTest::columnsInOrder_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("users") << "users" << QStringList({"用户名", "密码", "角色"});
    QTest::newRow("stud") << "stud" << QStringList({"学号", "姓名", "性别", "班级", "年级", "联系电话"});
    QTest::newRow("course") << "course" << QStringList({"课程编号", "课程名称", "学分"});
    QTest::newRow("score") << "score" << QStringList({"学号", "课程编号", "分数", "开课学期"});
    QTest::newRow("Q_score") << "Q_score" << QStringList({"学号", "姓名", "课程编号", "课程名称", "学分", "开课学期", "分数", "绩点"});
    QTest::newRow("Q_score_Avg_JD") << "Q_score_Avg_JD" << QStringList({"学号", "姓名", "开课学期", "平均绩点"});
    QTest::newRow("Q_score_Total_JD") << "Q_score_Total_JD"
        << QStringList({"学号", "姓名", "班级", "年级", "修读学分", "获得学分", "累计平均绩点", "不及格门数", "班级排名", "年级排名"});
    QTest::newRow("audit") << "audit" << QStringList({"编号", "时间", "用户名", "操作", "表", "键", "原值", "新值"});
}

void SchemaTest::columnsInOrder()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    TestDatabase db;
    QStringList actual;
    const QString sql = Harness::OnServer()
        ? "select column_name from information_schema.columns where table_name = lower(?) order by ordinal_position"
        : "select name from pragma_table_info(?) order by cid";
    // Only the first field of each row, the column name, is kept, so the comparison covers both
    // the names and their order.
    for (const QStringList &row : db.rows(sql, {table}))
        actual << row.first();
    QCOMPARE(actual, columns);
}

// Each engine's schema file against the one description of the tables that
// the program checks, imports and audits by: columns in order, the key, and
// the number columns stored as numbers.
void SchemaTest::catalogueMatchesTheTablesDescription()
{
    TestDatabase db;
    const bool server = Harness::OnServer();
    const QString columns = server
        ? "select column_name, data_type from information_schema.columns where table_schema = current_schema() "
          "and table_name = ? order by ordinal_position"
        : "select name, type from pragma_table_info(?) order by cid";
    const QString key = server
        ? "select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid "
          "and a.attnum = any(i.indkey) where i.indrelid = to_regclass(?) and i.indisprimary "
          "order by array_position(i.indkey, a.attnum)"
        : "select name from pragma_table_info(?) where pk > 0 order by pk";
    // A described number column must show up as this engine's floating type. Any other type name
    // counts as a text column.
    const QStringList numberTypes = server ? QStringList{"double precision"} : QStringList{"NUMERIC"};
    for (const TableDescription &table : Tables::All()) {
        QStringList names, keyNames;
        for (const QStringList &row : db.rows(columns, {table.name})) {
            names << row.at(0);
            // Every column in the engine's file must be in the description. A column the
            // description does not know fails here, with table.column as the message.
            const ColumnDescription *described = table.column(row.at(0));
            QVERIFY2(described, qPrintable(table.name + "." + row.at(0)));
            // A column is a number in the engine exactly when the description says it is. This
            // catches both a number column stored as text and the reverse.
            QCOMPARE(numberTypes.contains(row.at(1)), described->number);
        }
        QCOMPARE(names, table.columnNames());
        // Both key queries list a composite key in key order, not name order, so (学号, 课程编号) and
        // (课程编号, 学号) compare as different.
        for (const QStringList &row : db.rows(key, {table.name}))
            keyNames << row.at(0);
        QCOMPARE(keyNames, table.keyColumns());
    }
}

void SchemaTest::keysRefuseDuplicates_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Each pair shares only the key value and differs in every other column. A refused second
    // insert therefore shows which columns make up the key.
    QTest::newRow("users") << "insert into users values ('a', 'x', '学生')" << "insert into users values ('a', 'y', '管理员')";
    QTest::newRow("stud") << "insert into stud values ('1', '甲', '', '', '', '')" << "insert into stud values ('1', '乙', '', '', '', '')";
    QTest::newRow("course") << "insert into course values ('C1', '数学', 4)" << "insert into course values ('C1', '语文', 2)";
    // The two score rows differ in 开课学期 as well. Because the second must still be refused, the
    // term is not part of the score key: only 学号 with 课程编号 are.
    QTest::newRow("score") << "insert into score values ('1', 'C1', 80, 't1')" << "insert into score values ('1', 'C1', 90, 't2')";
}

void SchemaTest::keysRefuseDuplicates()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    TestDatabase db;
    db.exec(first);
    // Both engines' duplicate-key messages contain "unique" in some letter case, so a
    // case-insensitive match covers both without depending on the exact wording.
    QVERIFY(db.tryExec(second).contains("UNIQUE", Qt::CaseInsensitive));
}

void SchemaTest::numericColumnsRefuseText_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("stored");   // "" when refused
    // Text that reads as a number is stored as a number, and `stored` gives typeof and value
    // joined by a space. For example, '2.5' is stored as "real 2.5" and ' 4 ' as "integer 4" once
    // its blanks are trimmed.
    QTest::newRow("credits 3") << "insert into course values ('C1', '数学', '3')" << "integer 3";
    QTest::newRow("credits 2.5") << "insert into course values ('C1', '数学', '2.5')" << "real 2.5";
    QTest::newRow("credits blanks") << "insert into course values ('C1', '数学', ' 4 ')" << "integer 4";
    QTest::newRow("credits 三") << "insert into course values ('C1', '数学', '三')" << "";
    QTest::newRow("credits 3a") << "insert into course values ('C1', '数学', '3a')" << "";
    QTest::newRow("credits empty") << "insert into course values ('C1', '数学', '')" << "";
    QTest::newRow("score 85") << "insert into score values ('1', 'C1', '85', 't')" << "integer 85";
    QTest::newRow("score 85.5") << "insert into score values ('1', 'C1', '85.5', 't')" << "real 85.5";
    QTest::newRow("score 优") << "insert into score values ('1', 'C1', '优', 't')" << "";
    // 1e309 lies beyond the double range and would become infinity, so it is refused just like
    // 'inf'. Negative credits are refused too, while 0 is accepted.
    QTest::newRow("credits 1e309") << "insert into course values ('C1', '数学', '1e309')" << "";
    QTest::newRow("credits -1e309") << "insert into course values ('C1', '数学', '-1e309')" << "";
    QTest::newRow("credits -1") << "insert into course values ('C1', '数学', '-1')" << "";
    QTest::newRow("credits 0") << "insert into course values ('C1', '数学', '0')" << "integer 0";
    QTest::newRow("score 1e309") << "insert into score values ('1', 'C1', '1e309', 't')" << "";
    QTest::newRow("score -1e309") << "insert into score values ('1', 'C1', '-1e309', 't')" << "";
    QTest::newRow("score inf") << "insert into score values ('1', 'C1', 'inf', 't')" << "";
    QTest::newRow("score 0x10") << "insert into score values ('1', 'C1', '0x10', 't')" << "";
}

void SchemaTest::numericColumnsRefuseText()
{
    // Only this one row is skipped, and only on the server. Every other row runs on both engines.
    if (Harness::OnServer() && QTest::currentDataTag() == QLatin1String("score 0x10"))
        QSKIP("a server reads 0x10 as the number 16; the program refuses it before it is written");
    QFETCH(QString, statement);
    QFETCH(QString, stored);
    TestDatabase db;
    // The statement text alone picks the table and its number column: course rows check 学分 and
    // score rows check 分数.
    const QString table = statement.contains("course") ? "course" : "score";
    const QString column = table == "course" ? "学分" : "分数";
    const QString error = db.tryExec(statement);
    // An insert succeeds exactly when the row expects a stored value. When it is refused, the
    // message must name the column's check or, on the server, the double precision type that
    // rejected the cast.
    QCOMPARE(error.isEmpty(), !stored.isEmpty());
    // The column's check is named after the column; a server's type names itself.
    if (stored.isEmpty())
        QVERIFY2(error.contains(column) || (Harness::OnServer() && error.contains("double precision")), qPrintable(error));
    if (!stored.isEmpty()) {
        // The table holds only the row just inserted, so the first row of the result is that
        // value.
        const QStringList row = db.rows(QString("select typeof(%1), %1 from %2").arg(column, table)).first();
        QCOMPARE(row.join(' '), stored);
    } else {
        // A refused insert must leave nothing behind, not even a row with an empty or default
        // value.
        QCOMPARE(db.count(table), 0);
    }
}

void SchemaTest::gradePointBands_data()
{
    QTest::addColumn<double>("score");
    QTest::addColumn<double>("gradePoint");
    // Each pair is a score and its expected 绩点 at a band edge or just inside one. For example,
    // 59.9 gives 0, 60 and 64.5 give 1, 65 gives 1.5, 89.5 gives 3.5, and 90 through 100 give 4.
    const QList<QPair<double, double>> bands = {
        {0, 0}, {59, 0}, {59.9, 0}, {60, 1}, {64, 1}, {64.5, 1}, {65, 1.5}, {69.5, 1.5}, {70, 2}, {74.5, 2},
        {75, 2.5}, {80, 3}, {84, 3}, {85, 3.5}, {89, 3.5}, {89.5, 3.5}, {90, 4}, {100, 4},
    };
    // Rows are named by the score as QString::number prints it, such as "59.9", so a failing band
    // can be found by its score.
    for (const auto &[score, point] : bands)
        QTest::newRow(qPrintable(QString::number(score))) << score << point;
}

void SchemaTest::gradePointBands()
{
    QFETCH(double, score);
    QFETCH(double, gradePoint);
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addCourse("C1", "数学", 4);
    db.addScore("1", "C1", score, "2023-1");
    // One score in one course, so the view gives that score's 绩点 directly.
    QCOMPARE(db.scalar("select 绩点 from Q_score").toDouble(), gradePoint);
    // With a single course, the semester average is that same 绩点 printed with two decimals. For
    // example, 2.5 gives "2.50".
    QCOMPARE(db.scalar("select 平均绩点 from Q_score_Avg_JD").toString(), QString::number(gradePoint, 'f', 2));
}

void SchemaTest::weightedAveragePerStudentAndSemester()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addStudent("2", "乙");
    db.addStudent("3", "丙");   // no scores: no row
    db.addCourse("C1", "数学", 4);
    db.addCourse("C2", "体育", 2);
    db.addCourse("C3", "英语", 3);
    db.addScore("1", "C1", 92, "2023-1");
    db.addScore("1", "C2", 61, "2023-1");
    db.addScore("1", "C3", 75, "2023-2");
    db.addScore("2", "C1", 50, "2023-1");
    // The averages are weighted by 学分. Student 1 in 2023-1 has 92→4 over 4 credits and 61→1 over 2
    // credits, so (16+2)/6 = 3.00. In 2023-2, 75→2.5 over 3 credits gives 2.50, and student 2's
    // 50→0 gives 0.00.
    QCOMPARE(db.rows("select * from Q_score_Avg_JD order by 学号,开课学期"),
             QList<QStringList>({{"1", "甲", "2023-1", "3.00"}, {"1", "甲", "2023-2", "2.50"}, {"2", "乙", "2023-1", "0.00"}}));
    // Q_score lists every score with its 绩点 as a plain number ("4", "2.5"), unlike the two-decimal
    // text in the averages view.
    QCOMPARE(db.rows("select 学号, 姓名, 课程名称, 开课学期, 分数, 绩点 from Q_score order by 学号,开课学期,课程编号"),
             QList<QStringList>({{"1", "甲", "数学", "2023-1", "92", "4"},
                                 {"1", "甲", "体育", "2023-1", "61", "1"},
                                 {"1", "甲", "英语", "2023-2", "75", "2.5"},
                                 {"2", "乙", "数学", "2023-1", "50", "0"}}));
}

void SchemaTest::zeroCreditsGiveEmptyAverage()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addCourse("C0", "讲座", 0);
    db.addScore("1", "C0", 88, "2023-1");
    // The case expression turns NULL into "1", so an empty average can be told apart from a zero
    // one in the string rows.
    const QList<QStringList> rows = db.rows("select 学号, case when 平均绩点 is null then 1 else 0 end from Q_score_Avg_JD");
    QCOMPARE(rows, QList<QStringList>({{"1", "1"}}));
}

void SchemaTest::scoresOfDeletedStudentsAndCoursesStillList()
{
    TestDatabase db;
    db.addStudent("1", "甲");
    db.addCourse("C1", "数学", 4);
    db.addCourse("C2", "体育", 2);
    db.addScore("1", "C1", 92, "2023-1");
    db.addScore("1", "C2", 61, "2023-1");
    db.addScore("9", "C1", 70, "2023-1");   // student gone
    db.exec("delete from course where 课程编号='C2'");   // course gone: no credits, no weight
    // The view keeps all three scores, including the one whose student is gone and the one whose
    // course is gone. The joins to stud and course therefore do not drop unmatched score rows.
    QCOMPARE(db.count("Q_score"), 3);
    // Student 1's C2 score has no credits after the delete, so only C1 counts: 4×4/4 = 4.00.
    // Student 9 has no name, and its 70→2 over C1's 4 credits gives 2.00.
    QCOMPARE(db.rows("select 学号, 姓名, 平均绩点 from Q_score_Avg_JD order by 学号"),
             QList<QStringList>({{"1", "甲", "4.00"}, {"9", "", "2.00"}}));
    // Once the course row is gone, 课程名称 and 学分 come through empty.
    QCOMPARE(db.rows("select 课程名称, 学分 from Q_score where 课程编号='C2'"), QList<QStringList>({{"", ""}}));
}

void SchemaTest::semesterAveragesAsGroupedOverScores()
{
    // The view finds each semester's row without GROUP BY; it must give what
    // grouping the scores gives, for every kind of row.
    TestDatabase db;
    // Students 1 to 6 get stud rows. Scores below also go to student 7, who has none, to cover a
    // score whose student is missing.
    for (int student = 1; student <= 6; ++student)
        db.addStudent(QString::number(student), QStringLiteral("学生%1").arg(student));
    // The credits cover a whole number, a fraction (1.5), zero (C3), and a course deleted later
    // (C4), so every weighting case shows up in the averages.
    db.addCourse("C1", "数学", 4);
    db.addCourse("C2", "体育", 1.5);
    db.addCourse("C3", "讲座", 0);
    db.addCourse("C4", "英语", 3);
    const QStringList terms{"2022-2", "2023-1", "2023-2"};
    for (int student = 1; student <= 7; ++student) {   // 7 has no stud row
        for (int course = 1; course <= 4; ++course) {
            // A pair is skipped when (student + course) is a multiple of 3. Scores run from 45 to
            // 100. For example, student 1 in C1 gets 45 + (7+11)%56 = 63 in terms.at(2), "2023-2".
            if ((student + course) % 3 != 0)
                db.addScore(QString::number(student), QStringLiteral("C%1").arg(course), 45 + (student * 7 + course * 11) % 56,
                            terms.at((student + course) % terms.size()));
        }
    }
    // Deleting C4 after its scores exist leaves those scores with no credits in Q_score, so they
    // add no weight to any average.
    db.exec("delete from course where 课程编号='C4'");
    // This is the reference result: the view's rows grouped by student and term. When the credit
    // sum is zero or empty it gives NULL, as zeroCreditsGiveEmptyAverage expects. Otherwise it
    // gives the credit-weighted mean of 绩点, printed to two decimals.
    const QList<QStringList> grouped = db.rows(
        "select 学号, min(姓名), 开课学期, case when coalesce(sum(学分), 0) = 0 then null "
        "else printf('%.2f', 1.0 * sum(绩点 * 学分) / sum(学分)) end "
        "from Q_score group by 学号, 开课学期 order by 学号, 开课学期");
    // More than ten groups make sure the comparison is not passing on a nearly empty result.
    QVERIFY(grouped.size() > 10);
    QCOMPARE(db.rows("select * from Q_score_Avg_JD order by 学号,开课学期"), grouped);
}

void SchemaTest::gridListingsWalkAnIndex_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("grade points") << "select * from Q_score order by 学号,开课学期";
    QTest::newRow("semester averages") << "select * from Q_score_Avg_JD order by 学号,开课学期";
    QTest::newRow("scores") << "select * from score order by 学号,课程编号";
    QTest::newRow("students") << "select * from stud order by 学号";
    QTest::newRow("courses") << "select * from course order by 课程编号";
}

void SchemaTest::gridListingsWalkAnIndex()
{
    SKIP_ON_SERVER("about SQLite's query plans");
    // A grid shows its first rows at once only when the engine can hand them
    // over before it has seen the last one: no sort of the whole result.
    QFETCH(QString, sql);
    TestDatabase db;
    // Each row of SQLite's plan ends with the detail text, and the check reads only that last
    // field.
    const QList<QStringList> plan = db.rows("explain query plan " + sql);
    QVERIFY(!plan.isEmpty());
    // "USE TEMP B-TREE FOR ORDER BY" in any step means the whole result is sorted before the first
    // row comes back. An index on the order-by columns avoids that step.
    for (const QStringList &step : plan)
        QVERIFY2(!step.last().contains("TEMP B-TREE"), qPrintable(step.last()));
}

namespace {
QString ToolPath()
{
    // The tool binary sits in the folder above the test binary's own folder.
    return QCoreApplication::applicationDirPath() + "/../varnok-db";
}
} // namespace

void SchemaTest::versionNamesTheLicence_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("varnok") << "varnok";
    QTest::newRow("varnok-db") << "varnok-db";
}

// Both programs say what they are and under which terms they may be passed
// on, on standard output, without a display or a database.
void SchemaTest::versionNamesTheLicence()
{
    QFETCH(QString, program);
    QProcess process;
    // Both binaries are found the same way as ToolPath, one folder above the test binary.
    process.start(QCoreApplication::applicationDirPath() + "/../" + program, {"--version"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The first non-empty line is exactly the program name, one space, and
    // Installation::Version(), such as "varnok-db" followed by the version string.
    QCOMPARE(lines.value(0), program + ' ' + Installation::Version());
    const QString licence = lines.mid(1).join(u'\n');
    // Each phrase has to appear somewhere in the lines after the first. The Chinese text is built
    // with fromUtf8 so that it compares with the decoded output.
    for (const char *words : {"自由软件", "GNU 通用公共许可证第 3 版", "任何更新的版本", "不提供任何担保"})
        QVERIFY2(licence.contains(QString::fromUtf8(words)), qPrintable(licence));
}

void SchemaTest::toolCreatesDatabaseWithHashedAdministrator()
{
    TestDatabase scratch;
    const QString ini = scratch.folder() + "/varnok.ini";
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The ini gives the administrator's name and password. The tool reads them through --ini, with
    // no prompt.
    file.write("[login]\nuser=boss\npassword=s3cret\n");
    file.close();
    const QString target = scratch.folder() + "/new.mdb";
    // execute blocks until the tool ends and returns its exit code, so 0 here means the tool
    // reported success.
    QCOMPARE(QProcess::execute(ToolPath(), {"create", target, "--ini", ini}), 0);
    const QList<QStringList> users = Harness::RowsOf(target, "select 用户名, 密码, 角色 from users");
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0][0], QString("boss"));
    // The stored password must be a hash that verifies against "s3cret", not the text itself.
    QVERIFY(Passwords::IsHash(users[0][1]));
    QVERIFY(Passwords::Verify(users[0][1], "s3cret"));
    // The single user made from the ini gets the administrator role.
    QCOMPARE(users[0][2], QString("管理员"));
}

void SchemaTest::toolNeverOverwrites()
{
    SKIP_ON_SERVER("about database files; a server database is refused by its own test");
    TestDatabase db;
    db.addStudent("1", "甲");
    QFile ini(db.folder() + "/varnok.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[login]\nuser=boss\npassword=x\n");
    ini.close();
    // The target already holds a database with a student. The tool must fail, and the student must
    // still be there afterwards.
    QVERIFY(QProcess::execute(ToolPath(), {"create", db.path(), "--ini", ini.fileName()}) != 0);
    QCOMPARE(db.count("stud"), 1);
    // The library call that the tool uses refuses an existing file in the same way, by throwing
    // DbError, and leaves the data as it was.
    QVERIFY_THROWS_EXCEPTION(DbError, DatabaseFile::Create(db.path(), "a", "b"));
    QCOMPARE(db.count("stud"), 1);
}

void SchemaTest::newFileInASharedFolderIsTheGroups_data()
{
    QTest::addColumn<bool>("setgid");   // the folder shared with a group, as /var/lib/varnok
    QTest::addColumn<int>("mode");      // the new file's permissions, made with umask 022
    QTest::newRow("shared folder") << true << 0660;
    QTest::newRow("ordinary folder") << false << 0644;
}

void SchemaTest::newFileInASharedFolderIsTheGroups()
{
    SKIP_ON_SERVER("about database files");
    QFETCH(bool, setgid);
    QFETCH(int, mode);
    TestDatabase scratch;
    const QString folder = scratch.folder() + "/data";
    QVERIFY(QDir().mkdir(folder));
    // 02770 sets the setgid bit with group read, write and search. 0755 is a plain folder owned by
    // the user.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), setgid ? 02770 : 0755), 0);
    // umask 022 takes write from group and others. A plain create then gives 0644, so the 0660
    // expected for the shared folder has to come from Create itself, not from the umask.
    const mode_t previous = ::umask(022);
    const QString target = folder + "/student.mdb";
    DatabaseFile::Create(target, "zpx", "946");
    ::umask(previous);
    struct stat file {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &file), 0);
    // Only the permission bits are compared. The file type bits are masked off.
    QCOMPARE(int(file.st_mode & 0777), mode);
    // The new file is a working database as well, holding the one user given to Create.
    QCOMPARE(Harness::RowsOf(target, "select 用户名 from users"), QList<QStringList>({{"zpx"}}));
}

void SchemaTest::toolAddsSampleSchool()
{
    TestDatabase scratch;
    const QString target = scratch.folder() + "/sample.mdb";
    DatabaseFile::Create(target, "zpx", "946");
    // The tool session is started before AddSample, and the audit check at the end expects the
    // rows under 'varnok-db（工具）'.
    Rights::StartToolSession("varnok-db");
    DatabaseFile::AddSample(target);
    // One query counts students, courses, scores, distinct terms, and scores whose student or
    // course does not exist.
    const QStringList counts = Harness::RowsOf(target,
        "select (select count(*) from stud), (select count(*) from course), (select count(*) from score), "
        "(select count(distinct 开课学期) from score), (select count(*) from score where 学号 not in "
        "(select 学号 from stud) or 课程编号 not in (select 课程编号 from course))").first();
    // The sample must be at least this large, with exactly two terms and no orphaned scores.
    QVERIFY(counts[0].toInt() >= 10);
    QVERIFY(counts[1].toInt() >= 3);
    QVERIFY(counts[2].toInt() >= 20);
    QCOMPARE(counts[3].toInt(), 2);
    QCOMPARE(counts[4].toInt(), 0);
    // A name and its 性别 agree: no 李芳 who is a 男.
    for (const QStringList &student : Harness::RowsOf(target, "select 姓名, 性别 from stud")) {
        // The last character of each name is checked against this set. A name ending in one of
        // them must have 性别 女, and every other name must not.
        const bool womansName = QString("芳娜丽静婷").contains(student[0].right(1));
        QVERIFY2(womansName == (student[1] == "女"), qPrintable(student.join(' ')));
    }
    // Every row the tool added is in the audit trail, under the tool's name.
    const int added = counts[0].toInt() + counts[1].toInt() + counts[2].toInt();
    // Each added row produces one '添加' audit row. The audit count must equal students plus courses
    // plus scores, with no row left out and none counted twice.
    QCOMPARE(Harness::RowsOf(target, "select count(*) from audit where 用户名 = 'varnok-db（工具）' and 操作 = '添加'")
                 .first().first().toInt(), added);
}

void SchemaTest::toolUpgradesAnOlderDatabase()
{
    SKIP_ON_SERVER("about database files made by an older version");
    TestDatabase db;
    db.addStudent("1", "甲");
    // Dropping the audit table and the score_course_term index makes this file look like one from
    // before both existed.
    db.exec("DROP TABLE audit");
    db.exec("DROP INDEX score_course_term");
    QProcess tool;
    tool.start(ToolPath(), {"upgrade", db.path()});
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    // The tool reports what it added, and audit is among the names printed.
    QVERIFY(tool.readAllStandardOutput().contains("audit"));
    QCOMPARE(db.rows("select name from sqlite_master where name in ('audit', 'score_course_term') order by name"),
             QList<QStringList>({{"audit"}, {"score_course_term"}}));
    // The upgrade keeps existing rows as they were.
    QCOMPARE(db.rows("select * from stud"), QList<QStringList>({{"1", "甲", "", "", "", ""}}));
    // A second run on the upgraded file succeeds and reports "up to date", so running upgrade
    // twice is harmless.
    tool.start(ToolPath(), {"upgrade", db.path()});
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.readAllStandardOutput().contains("up to date"));
    // A missing file is not made, and a file of another kind is left alone.
    QVERIFY(QProcess::execute(ToolPath(), {"upgrade", db.folder() + "/none.mdb"}) != 0);
    QVERIFY(!QFile::exists(db.folder() + "/none.mdb"));
    QFile other(db.folder() + "/other.mdb");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    // An empty file is not a database this tool knows. Upgrade fails and the file stays at zero
    // bytes.
    QVERIFY(QProcess::execute(ToolPath(), {"upgrade", other.fileName()}) != 0);
    QCOMPARE(QFileInfo(other.fileName()).size(), 0);
}


namespace {

// The same login as the create test, so CompareAdministrator can check that a password given
// another way replaces "s3cret".
const char kBossSettings[] = "[login]\nuser=boss\npassword=s3cret\n";

QString WriteSettings(const TestDatabase &scratch)
{
    const QString ini = scratch.folder() + "/varnok.ini";
    QFile file(ini);
    // When open fails, nothing is written but the path is still returned. The tool is then run
    // with an ini that does not exist.
    if (file.open(QIODevice::WriteOnly))
        file.write(kBossSettings);
    return ini;
}

// The administrator a new file holds, or nothing when there is no file.
void CompareAdministrator(const QString &file, const QString &password)
{
    // An empty expected password means the tool was expected to refuse, and so no file may exist.
    if (password.isEmpty()) {
        QVERIFY(!QFile::exists(file));
        return;
    }
    // QVERIFY and QCOMPARE in this helper return only from the helper. The failure is still
    // recorded, and the calling slot goes on.
    const QList<QStringList> users = Harness::RowsOf(file, "select 用户名, 密码 from users");
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0][0], QString("boss"));
    QVERIFY(Passwords::Verify(users[0][1], password));
    // The stored hash must not match the ini's password, which shows the typed password took its
    // place.
    QVERIFY(!Passwords::Verify(users[0][1], "s3cret"));
}

struct TerminalRun {
    // Stays -1 when forkpty fails or when the child did not end with a normal exit.
    int exitCode = -1;
    QByteArray shown;   // everything the terminal displayed
};

// Runs the tool on a terminal of its own and types each line once the
// terminal shows one more prompt ending in "密码：" than before.
TerminalRun RunOnTerminal(const QStringList &args, const QList<QByteArray> &lines)
{
    TerminalRun run;
    // The QByteArrays in argv hold the bytes that pointers refers to, so argv must outlive the
    // execv call.
    QList<QByteArray> argv{ToolPath().toLocal8Bit()};
    for (const QString &arg : args)
        argv << arg.toLocal8Bit();
    std::vector<char *> pointers;
    for (QByteArray &arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int terminal = -1;
    // forkpty gives the child a new pseudo-terminal as its controlling terminal, standard input
    // and standard output. The parent reads and writes the other end through `terminal`.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    // In the child, execv replaces the process. If it returns, the child exits with 127, and the
    // parent sees that as the exit code.
    if (child == 0) {
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int typed = 0;
    for (;;) {
        // Each wait allows 60 seconds for output. A timeout or poll error stops the loop without
        // typing anything further.
        pollfd waiting{terminal, POLLIN, 0};
        if (poll(&waiting, 1, 60000) <= 0)
            break;
        char buffer[512];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break;   // the tool has ended (EIO)
        run.shown.append(buffer, got);
        // Prompts are counted in all output so far, not in the latest read, so a prompt split
        // across two reads is still seen once it is complete. For example, once the first "密码："
        // shows, the count is 1 > 0 and lines[0] is typed. The second prompt makes it 2 > 1, and
        // lines[1] is typed.
        if (typed < lines.size() && run.shown.count("密码：") > typed) {
            const QByteArray line = lines.at(typed++) + "\n";
            if (write(terminal, line.constData(), line.size()) != line.size())
                break;
        }
    }
    // The terminal is closed before waitpid, so a child still waiting on it is not left holding
    // its end.
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    // Only a normal exit gives a code. A child ended by a signal leaves -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

void SchemaTest::toolReadsThePasswordFromStandardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");   // "" when nothing is made
    QTest::newRow("one line") << QByteArray("typed-pw\n") << "typed-pw";
    // The password line has its outer blanks trimmed but keeps the inner ones, and a final line
    // end is not needed.
    QTest::newRow("blanks around, no line end") << QByteArray("  typed pw  ") << "typed pw";
    // Only the first line counts, and the "\r" before its "\n" is removed along with it.
    QTest::newRow("only the first line") << QByteArray("first\r\nsecond\n") << "first";
    QTest::newRow("nothing") << QByteArray() << "";
    // A first line that is blank after trimming is an empty password, even though a later line has
    // text.
    QTest::newRow("blank line") << QByteArray("   \nlater\n") << "";
}

void SchemaTest::toolReadsThePasswordFromStandardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    TestDatabase scratch;
    const QString target = scratch.folder() + "/new.mdb";
    QProcess tool;
    tool.start(ToolPath(), {"create", target, "--ini", WriteSettings(scratch), "--password-stdin"});
    // All of the input is written before the tool reads it, and closing the channel gives the tool
    // end of input.
    tool.write(input);
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    // Exit code 1 when the password is refused, 0 when the file was made.
    QCOMPARE(tool.exitCode(), password.isEmpty() ? 1 : 0);
    if (password.isEmpty())
        QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains("密码不能为空"));
    CompareAdministrator(target, password);
}

void SchemaTest::toolAsksForThePasswordOnTheTerminal_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("password");   // "" when nothing is made
    QTest::addColumn<QString>("refusal");
    // Each row gives the two lines typed at the two prompts, the administrator password expected
    // in the file, and the message expected on refusal.
    QTest::newRow("the same twice") << QList<QByteArray>{"hidden-pw", "hidden-pw"} << "hidden-pw" << "";
    QTest::newRow("two different") << QList<QByteArray>{"hidden-pw", "hidden-px"} << "" << "两次输入的密码不一致";
    QTest::newRow("empty") << QList<QByteArray>{"", ""} << "" << "密码不能为空";
}

void SchemaTest::toolAsksForThePasswordOnTheTerminal()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    TestDatabase scratch;
    const QString target = scratch.folder() + "/new.mdb";
    // The user name comes from the ini, and the password comes only from the two typed lines.
    const TerminalRun run = RunOnTerminal({"create", target, "--ini", WriteSettings(scratch), "--ask-password"}, lines);
    const QString shown = QString::fromUtf8(run.shown);
    QCOMPARE(run.exitCode, password.isEmpty() ? 1 : 0);
    // The prompts show the user name from the ini, so the person typing knows whose password they
    // are setting.
    QVERIFY2(shown.contains("boss"), qPrintable(shown));
    // Exactly two prompts appear, the password and its repeat, whether or not the two agree.
    QCOMPARE(shown.count("密码："), 2);
    // "hidden-p" is the shared prefix of both typed passwords, so neither may appear in what the
    // terminal displayed.
    QVERIFY2(!shown.contains("hidden-p"), qPrintable(shown));   // nothing typed is shown
    if (!refusal.isEmpty())
        QVERIFY2(shown.contains(refusal), qPrintable(shown));
    CompareAdministrator(target, password);

    // Without a terminal it says how to give the password, and makes nothing.
    QProcess tool;
    // A new target name keeps this run apart from the file the terminal run may have made.
    tool.start(ToolPath(), {"create", target + "2", "--ini", WriteSettings(scratch), "--ask-password"});
    // Standard input here is a pipe, not a terminal, and closing it at once leaves nothing to
    // read.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
    // The message names --password-stdin as the way to give the password without a terminal.
    QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains("--password-stdin"));
    QVERIFY(!QFile::exists(target + "2"));
}

QTEST_MAIN(SchemaTest)
#include "tst_schema.moc"
