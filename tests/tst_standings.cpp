// The registrar's figures: each student's cumulative average with credits,
// failed courses and ranks in class and year, and one course's score
// statistics with its chart.

#include "Harness.h"
#include "school/Module1.h"

#include "app/MDIForm1.h"
#include "courses/C_m31.h"
#include "courses/C_m32.h"
#include "courses/C_m33.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Recordset.h"
#include "school/DatabaseFile.h"
#include "school/Rights.h"
#include "scores/CourseStatistics.h"
#include "scores/CumulativeAverages.h"
#include "scores/S_m41.h"
#include "scores/S_m42.h"
#include "scores/S_m43.h"
#include "students/S_m23.h"
#include "students/S_m24.h"
#include "tools/varnok-db/CommandLine.h"

#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <cstdio>

using Harness::Click;
using Harness::GridRows;
using Harness::MessageRecorder;
using Harness::TestDatabase;

namespace {

// Courses whose single score gives a student a chosen average: a score of
// 92 is grade point 4, 87 is 3.5, 82 is 3, 72 is 2. X and Y weigh 3.31 and
// 1.69 credits, so that 4 in X and 3.5 in Y average 3.831.
void AddCourses(const TestDatabase &db)
{
    // Each course gets a number, a name and credits; the credits are what FromScratch sums, so
    // 3.31 and 1.69 make 5. A student with 92 in X and 87 in Y gets (4 × 3.31 + 3.5 × 1.69) / 5 =
    // 19.155 / 5 = 3.831, which shows as 3.83, the same as (4 + 4 + 3.5) / 3 from A, B and C.
    db.addCourse("A", "课程A", 1);
    db.addCourse("B", "课程B", 1);
    db.addCourse("C", "课程C", 1);
    db.addCourse("X", "课程X", 3.31);
    db.addCourse("Y", "课程Y", 1.69);
    // Z carries no credits, so a student whose only score is in Z attempts 0 credits. FromScratch
    // then gives a NULL average, which shows as no average and no ranks.
    db.addCourse("Z", "没有学分", 0);
}

void AddStudent(const TestDatabase &db, const QString &number, const QString &className, const QString &year)
{
    // The placeholders fill 学号, a name made from it, then class and year; the third and sixth
    // columns are left empty. The move-student step types the same six values in the same order,
    // so only class and year change.
    db.exec("insert into stud values (?, ?, '', ?, ?, '')", {number, "学生" + number, className, year});
}

// "学号 班级 年级 course=score course=score ..."; "-" stands for an empty class or year.
void AddStudents(const TestDatabase &db, const QStringList &students)
{
    // For "1 K1 2023 A=82", parts[0] is the 学号, parts[1] and parts[2] are class and year, and each
    // later "course=score" becomes one score in semester 2023-1. A line of only three fields adds
    // a student with no scores.
    for (const QString &line : students) {
        const QStringList parts = line.split(' ');
        // "-" turns into an empty class or year, which FromScratch ranks in no class or no year.
        const auto text = [](const QString &part) { return part == "-" ? QString("") : part; };
        AddStudent(db, parts[0], text(parts[1]), text(parts[2]));
        for (const QString &score : parts.mid(3))
            db.addScore(parts[0], score.section('=', 0, 0), score.section('=', 1).toDouble(), "2023-1");
    }
}

CumulativeAverages *OpenStandings()
{
    // Logs in and triggers the main window's xscjzp_m44 action; every caller checks the returned
    // pointer with QVERIFY before using it.
    return Harness::LogInAndOpen<CumulativeAverages>(&Ui::MDIForm1::xscjzp_m44);
}

// 学号 → "average class-rank year-rank" as the window shows them.
QStringList Ranks(CumulativeAverages *w)
{
    QStringList ranks;
    // Columns 0, 6, 8 and 9 are 学号, 累计平均绩点, 班级排名 and 年级排名. Empty cells leave their spaces behind,
    // so a student with nothing shows as "2   " and one without a class rank shows as "1 4.00  1".
    for (const QStringList &row : GridRows(w->ui.DataGrid1))
        ranks << QStringList{row[0], row[6], row[8], row[9]}.join(' ');
    return ranks;
}

CourseStatistics *OpenStatistics()
{
    return Harness::LogInAndOpen<CourseStatistics>(&Ui::MDIForm1::kccjfx_m45);
}

QStringList Figures(CourseStatistics *w)
{
    QStringList shown;
    // The labels are read in the order the expected lists use: count, mean, median, highest,
    // lowest, pass rate, then the five bands. The chart check compares against entries from index
    // 6 on.
    for (QLabel *label : {w->ui.Count, w->ui.Mean, w->ui.Median, w->ui.Highest, w->ui.Lowest, w->ui.PassRate,
                          w->ui.Band1, w->ui.Band2, w->ui.Band3, w->ui.Band4, w->ui.Band5})
        shown << label->text();
    return shown;
}

void Choose(CourseStatistics *w, const QString &course, const QString &term)
{
    // Combo1's index is taken from the course's place in CourseNumbers(), so the combo is expected
    // to list courses in that order.
    w->ui.Combo1->setCurrentIndex(w->CourseNumbers().indexOf(course));
    w->ui.Combo2->setCurrentIndex(w->ui.Combo2->findText(term));
}

// Each student's figures computed from the tables alone, as the view once
// grouped every score on each reading: what the window must show whatever
// was written before. The average's rounding is the engine's own (printf on
// a file, varnok_two_decimals on a server).
QString FromScratch()
{
    // On a file, printf's '%.2f' turns the average into two-decimal text, and the CASE gives NULL
    // when no credits were attempted. On a server, nullif turns a zero divisor into NULL, so the
    // division yields NULL instead of failing.
    const QString average = Harness::OnServer()
        ? QStringLiteral("varnok_two_decimals(p.weighted / nullif(p.attempted, 0))")
        : QStringLiteral("CASE WHEN coalesce(p.attempted, 0) = 0 THEN NULL ELSE printf('%.2f', 1.0 * p.weighted / p.attempted) END");
    // The ranks order by the average cast to this type, because on a file the average is printf's
    // text. Each partition also splits on "average IS NULL", so students without an average hold
    // no place among those with one. rank() gives ties one rank and skips the next, as in 1, 2, 2,
    // 4.
    const QString number = Harness::OnServer() ? QStringLiteral("double precision") : QStringLiteral("REAL");
    // This is the grade point band for scores from 60 up to 90, giving 1 + 0.5 × trunc((score −
    // 60) / 5). For 82: 22 / 5 = 4.4 → 4 → 3. For 87 → 3.5, for 72 → 2, for 60 → 1 and for 85.5 →
    // 5 → 3.5. Scores of 90 or more get 4 and those under 60 get 0.
    const QString band = Harness::OnServer() ? QStringLiteral("trunc((s.分数 - 60) / 5)")
                                             : QStringLiteral("CAST((s.分数 - 60) / 5 AS INTEGER)");
    // graded left-joins course, so a score of a course missing from the course table has NULL
    // credits and adds nothing to attempted, earned or weighted. It still counts as failed if
    // under 60. averaged left-joins from stud, so a student with no scores still appears, with 0
    // credits, a NULL average and 0 failed.
    return QStringLiteral(
        "WITH graded AS ("
        "  SELECT s.学号 AS 学号, s.分数 AS 分数, c.学分 AS 学分,"
        "         CASE WHEN s.分数 >= 90 THEN 4 WHEN s.分数 < 60 THEN 0"
        "              ELSE 1 + 0.5 * %3 END AS 绩点"
        "  FROM score AS s LEFT JOIN course AS c ON c.课程编号 = s.课程编号),"
        " per_student AS ("
        "  SELECT 学号, coalesce(sum(学分), 0) AS attempted,"
        "         coalesce(sum(CASE WHEN 分数 >= 60 THEN 学分 END), 0) AS earned,"
        "         sum(CASE WHEN 分数 < 60 THEN 1 ELSE 0 END) AS failed, sum(绩点 * 学分) AS weighted"
        "  FROM graded GROUP BY 学号),"
        " averaged AS ("
        "  SELECT st.学号, st.姓名, st.班级, st.年级, coalesce(p.attempted, 0) AS attempted,"
        "         coalesce(p.earned, 0) AS earned, %1 AS average, coalesce(p.failed, 0) AS failed"
        "  FROM stud AS st LEFT JOIN per_student AS p ON p.学号 = st.学号)"
        " SELECT 学号, 姓名, 班级, 年级, attempted, earned, average, failed,"
        "        CASE WHEN average IS NULL OR 班级 = '' THEN NULL ELSE rank() OVER"
        "             (PARTITION BY 班级, average IS NULL ORDER BY CAST(average AS %2) DESC) END,"
        "        CASE WHEN average IS NULL OR 年级 = '' THEN NULL ELSE rank() OVER"
        "             (PARTITION BY 年级, average IS NULL ORDER BY CAST(average AS %2) DESC) END"
        " FROM averaged ORDER BY 学号").arg(average, number, band);
}

// The rows of FromScratch() as the grid would show them.
QList<QStringList> ComputedFromScratch(const TestDatabase &db)
{
    // Each field is kept as its Text(), so numbers carry the same formatting as the grid's cells.
    // The query's ORDER BY 学号 matches the window's first reading.
    const RecordsetPtr rows = Recordset::ReadAll(Module1::SessionOn(db.connectionString()), SqlStatement(FromScratch()));
    QList<QStringList> texts;
    for (; !rows->Eof(); rows->MoveNext()) {
        QStringList row;
        for (int c = 0; c < rows->ColumnCount(); ++c)
            row << rows->Fields(c).Text();
        texts << row;
    }
    return texts;
}

// On a file: how many students of each year hold each average, as kept and
// as counted afresh from score_totals.
QList<QStringList> YearCounts(const TestDatabase &db)
{
    // The kept per-year counts, ordered the same way as YearCountsFromScratch so the two lists
    // compare row by row.
    return db.rows("select 年级, 排名值, 人数 from score_rank_counts order by 1, 2");
}

QList<QStringList> YearCountsFromScratch(const TestDatabase &db)
{
    // Rows with no year or no 排名值 are left out, since the kept counts hold neither.
    return db.rows("select 年级, 排名值, count(*) from score_totals where 年级 is not null and 排名值 is not null "
                   "group by 1, 2 order by 1, 2");
}

// The window's rows beside the figures computed from the tables alone.
void CompareWindowWithScratch(const TestDatabase &db)
{
    // The expected rows are read before the window opens. QVERIFY and QCOMPARE here only return
    // from this helper, so callers check QTest::currentTestFailed() afterwards.
    const QList<QStringList> expected = ComputedFromScratch(db);
    CumulativeAverages *w = OpenStandings();
    QVERIFY(w);
    QCOMPARE(GridRows(w->ui.DataGrid1), expected);
}

// One step, "what arguments…", made as a clerk makes it: through the windows,
// or, for "import", through the import of the database tool (CSV rows of
// 学号,课程编号,分数,开课学期 separated by "/", new ones added, others updated).
void Write(const TestDatabase &db, const QString &step)
{
    // a[0] names the step and the rest are positional. For "modify-score 1001 A 61", a[1] is the
    // 学号, a[2] the course and a[3] the new score.
    const QStringList a = step.split(' ');
    const QString what = a[0];
    if (what == "import") {
        QFile csv(db.folder() + "/scores.csv");
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // A header line, then one line per "/"-separated row. "1001,B,66,2024-1/1002,A,99,2022-1"
        // becomes two data lines.
        csv.write(("学号,课程编号,分数,开课学期\n" + a[1].split('/').join('\n') + "\n").toUtf8());
        csv.close();
        Rights::StartToolSession(QStringLiteral("varnok-db"));
        std::FILE *sink = std::fopen("/dev/null", "w");
        // The tool's output and errors both go to the sink and are discarded; only its exit code
        // is checked, and it must be 0.
        const int code = CommandLine::Import({"scores", csv.fileName(), db.target(), "--update"}, sink, sink);
        std::fclose(sink);
        QCOMPARE(code, 0);
        return;
    }
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    if (what == "add-score") {
        // The score is typed into the S_m42 form found after clicking Command2, always in semester
        // 2024-1, and saved with its Command1.
        auto *browser = Harness::Open<S_m41>(main->ui.jccjxxgl_m41);
        Click(browser->ui.Command2);
        Harness::TypeAll(Forms::Find<S_m42>(), {a[1], a[2], a[3], "2024-1"});
        Click(Forms::Find<S_m42>()->ui.Command1);
    } else if (what == "modify-score" || what == "delete-score") {
        auto *browser = Harness::Open<S_m41>(main->ui.jccjxxgl_m41);
        // The row is picked by 学号 and course number; if no such row exists, the step fails here.
        QVERIFY(Harness::SelectGridRow(browser->ui.DataGrid1, a[1], a[2]));
        if (what == "delete-score") {
            Click(browser->ui.Command4);
        } else {
            Click(browser->ui.Command3);
            // Only Text3, which holds the score, is retyped before saving.
            Harness::Type(Forms::Find<S_m43>()->ui.Text3, a[3]);
            Click(Forms::Find<S_m43>()->ui.Command1);
        }
    } else if (what == "move-student") {   // 学号 班级 年级
        auto *w = Harness::Open<S_m23>(main->ui.xgxsjbxx_m23);
        // The name is retyped as the one AddStudent gave, and the third and sixth fields stay
        // empty, so only class and year differ from what was seeded.
        Harness::TypeAll(w, {a[1], "学生" + a[1], "", a[2], a[3], ""});
        Click(w->ui.Command2);
    } else if (what == "delete-student") {
        auto *w = Harness::Open<S_m24>(main->ui.scxsjbxx_m24);
        Harness::Type(w->ui.Text1, a[1]);
        // The 学号 is typed, then Command1 and Command2 are clicked in that order.
        Click(w->ui.Command1);
        Click(w->ui.Command2);
    } else if (what == "credits" || what == "delete-course") {
        auto *browser = Harness::Open<C_m31>(main->ui.zhglkcxx_m32);
        QVERIFY(Harness::SelectGridRow(browser->ui.DataGrid1, a[1]));
        if (what == "delete-course") {
            Click(browser->ui.Command4);
        } else {
            Click(browser->ui.Command3);
            // Text3 takes the course's new credits.
            Harness::Type(Forms::Find<C_m33>()->ui.Text3, a[2]);
            Click(Forms::Find<C_m33>()->ui.Command1);
        }
    } else if (what == "add-course") {
        auto *browser = Harness::Open<C_m31>(main->ui.zhglkcxx_m32);
        Click(browser->ui.Command2);
        // Number, name "课程" + number, and credits, matching what AddCourses writes.
        Harness::TypeAll(Forms::Find<C_m32>(), {a[1], "课程" + a[1], a[2]});
        Click(Forms::Find<C_m32>()->ui.Command1);
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
    // Closing every window makes the next step, or the standings window, open afresh and read the
    // database again.
    Harness::CloseAllWindows();
}

} // namespace

class StandingsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and data row, closing windows that an early QVERIFY return
    // left open.
    void cleanup();

    void ranking_data();
    void ranking();
    void cumulativeFiguresOverThreeSemesters();
    void standingsWindowSearchesAndStatesTheTieRule();
    void standingsSortByAHeading_data();
    void standingsSortByAHeading();
    void figuresFollowEveryWrite_data();
    void figuresFollowEveryWrite();
    void upgradeSumsAnOlderFilesScores_data();
    void upgradeSumsAnOlderFilesScores();
    void serverUpgradeRemakesAnOlderView_data();
    void serverUpgradeRemakesAnOlderView();

    void courseFigures_data();
    void courseFigures();
    void courseStatisticsWindow_data();
    void courseStatisticsWindow();
};

void StandingsTest::cleanup()
{
    Harness::CloseAllWindows();
}

void StandingsTest::ranking_data()
{
    QTest::addColumn<QStringList>("students");
    QTest::addColumn<QStringList>("expected");   // "学号 average class-rank year-rank", by 学号
    // 82 → 3, 92 → 4 and 87 → 3.5 twice, so the order is 4.00 (1), 3.50 and 3.50 (both 2), then
    // 3.00 (4, not 3).
    QTest::newRow("ties share a rank, the next skips")
        << QStringList{"1 K1 2023 A=82", "2 K1 2023 A=92", "3 K1 2023 A=87", "4 K1 2023 A=87"}
        << QStringList{"1 3.00 4 4", "2 4.00 1 1", "3 3.50 2 2", "4 3.50 2 2"};
    QTest::newRow("equal at two decimals is a tie")
        << QStringList{"1 K1 2023 X=92 Y=87", "2 K1 2023 A=92 B=92 C=87", "3 K1 2023 A=92"}
        << QStringList{"1 3.83 2 2", "2 3.83 2 2", "3 4.00 1 1"};
    // Student 2 has no scores and student 3 only Z, which has no credits, so neither gets an
    // average. Student 4's 2.00 therefore ranks 2 and not 4.
    QTest::newRow("no average, no rank")
        << QStringList{"1 K1 2023 A=92", "2 K1 2023", "3 K1 2023 Z=95", "4 K1 2023 A=72"}
        << QStringList{"1 4.00 1 1", "2   ", "3   ", "4 2.00 2 2"};
    // A failed course still gives 1 credit attempted and an average of 0.00, which is ranked,
    // unlike having no credits at all.
    QTest::newRow("one student") << QStringList{"1 K1 2023 A=50"} << QStringList{"1 0.00 1 1"};
    // 82 and 84 both fall in band 4 (22 / 5 and 24 / 5 truncate to 4), and 80 does too (20 / 5 =
    // 4), so every average is 3.00 and all three share rank 1.
    QTest::newRow("every average equal")
        << QStringList{"1 K1 2023 A=82", "2 K1 2023 B=84", "3 K1 2023 A=80 B=84"}
        << QStringList{"1 3.00 1 1", "2 3.00 1 1", "3 3.00 1 1"};
    // Year 2023 holds students 1, 2, 3 and 5 (3.00, 4.00, 3.50, 1.00), ranked 3, 1, 2, 4; student
    // 4 is alone in 2022. Class K2 holds 2, 4 and 5, ranked 1, 2, 3.
    QTest::newRow("classes rank apart, the year together")
        << QStringList{"1 K1 2023 A=82", "2 K2 2023 A=92", "3 K1 2023 A=87", "4 K2 2022 A=72", "5 K2 2023 A=60"}
        << QStringList{"1 3.00 2 3", "2 4.00 1 1", "3 3.50 1 2", "4 2.00 2 1", "5 1.00 3 4"};
    // Year 2022 holds 3.00, 3.00 and 1.00, ranked 1, 1, 3; year 2023 holds 4.00, 3.50 and 2.00. In
    // class K1, 3.50 is 1 and the two 3.00s tie at 2.
    QTest::newRow("each year ranked among its own averages, years interleaved")
        << QStringList{"1 K1 2022 A=82", "2 K1 2023 A=87", "3 K1 2022 A=82", "4 K2 2023 A=72", "5 K2 2022 A=60", "6 K2 2023 A=92"}
        << QStringList{"1 3.00 2 1", "2 3.50 1 2", "3 3.00 2 1", "4 2.00 2 3", "5 1.00 3 3", "6 4.00 1 1"};
    // Student 1 has no class rank and student 2 no year rank. Student 3 ranks 2 in K1, behind 2's
    // 3.00, and 2 in 2023, behind 1's 4.00.
    QTest::newRow("no class or no year, no rank there")
        << QStringList{"1 - 2023 A=92", "2 K1 - A=82", "3 K1 2023 A=72"}
        << QStringList{"1 4.00  1", "2 3.00 1 ", "3 2.00 2 2"};
}

void StandingsTest::ranking()
{
    QFETCH(QStringList, students);
    QFETCH(QStringList, expected);
    TestDatabase db;
    AddCourses(db);
    AddStudents(db, students);
    MessageRecorder boxes;
    CumulativeAverages *w = OpenStandings();
    QVERIFY(w);
    QCOMPARE(Ranks(w), expected);
    // Opening the window must raise no message box.
    QVERIFY(boxes.messages.isEmpty());
}

// One student over three semesters, by hand:
//   2023-1  C1 4 credits 92 → 4     C2 2 credits 60 → 1 (passed, just)
//   2023-2  C3 3 credits 78 → 2.5   C4 1 credit  55 → 0 (failed)
//   2024-1  C5 2 credits 85.5 → 3.5
// attempted 12, earned 11, weighted 16 + 2 + 7.5 + 0 + 7 = 32.5, average
// 32.5 / 12 = 2.7083 → 2.71 (the mean of the three semester averages, 2.79,
// would be wrong).
void StandingsTest::cumulativeFiguresOverThreeSemesters()
{
    TestDatabase db;
    for (const auto &[number, credits] : QList<std::pair<QString, int>>{{"C1", 4}, {"C2", 2}, {"C3", 3}, {"C4", 1}, {"C5", 2}})
        db.addCourse(number, "课程" + number, credits);
    AddStudent(db, "2001", "软件2301", "2023");
    AddStudent(db, "2002", "软件2301", "2023");   // no scores at all
    db.addScore("2001", "C1", 92, "2023-1");
    db.addScore("2001", "C2", 60, "2023-1");
    db.addScore("2001", "C3", 78, "2023-2");
    db.addScore("2001", "C4", 55, "2023-2");
    db.addScore("2001", "C5", 85.5, "2024-1");
    CumulativeAverages *w = OpenStandings();
    QVERIFY(w);
    // The headings fix the column order that Ranks() relies on: 学号 at 0, the average at 6 and the
    // two ranks at 8 and 9.
    QCOMPARE(Harness::GridHeadings(w->ui.DataGrid1),
             QStringList({"学号", "姓名", "班级", "年级", "修读学分", "获得学分", "累计平均绩点", "不及格门数", "班级排名", "年级排名"}));
    // 2002, with no scores, shows 0 credits and 0 failed, but an empty average and empty ranks.
    QCOMPARE(GridRows(w->ui.DataGrid1),
             QList<QStringList>({{"2001", "学生2001", "软件2301", "2023", "12", "11", "2.71", "1", "1", "1"},
                                 {"2002", "学生2002", "软件2301", "2023", "0", "0", "", "0", "", ""}}));
}

void StandingsTest::standingsWindowSearchesAndStatesTheTieRule()
{
    TestDatabase db;
    AddCourses(db);
    AddStudents(db, {"1001 计算机1 2023 A=92", "1002 计算机2 2023 A=82", "2001 计算机1 2022 A=72"});
    CumulativeAverages *w = OpenStandings();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("学生成绩总评"));
    // The explanatory label must state the tie rule with the example sequence 1、2、2、4.
    QVERIFY(w->ui.Label4->text().contains("相同") && w->ui.Label4->text().contains("1、2、2、4"));
    // The three boxes narrow the rows together by partial matches. "00" alone would match every
    // 学号, but with "机2" only 1002 remains. All boxes empty lists every student again.
    const QList<std::pair<std::array<QString, 3>, QStringList>> searches{
        {{"100", "", ""}, {"1001", "1002"}},
        {{"", "学生2", ""}, {"2001"}},
        {{"", "", "计算机1"}, {"1001", "2001"}},
        {{"00", "", "机2"}, {"1002"}},
        {{"", "", ""}, {"1001", "1002", "2001"}},
    };
    for (const auto &[texts, found] : searches) {
        Harness::TypeAll(w, {texts[0], texts[1], texts[2]});
        Click(w->ui.Command1);
        QCOMPARE(Harness::GridColumn(w->ui.DataGrid1, 0), found);
    }
    // Each search box is the buddy of its label, so the label's shortcut moves focus to it.
    QCOMPARE(w->ui.Label1->buddy(), w->ui.Text1);
    QCOMPARE(w->ui.Label2->buddy(), w->ui.Text2);
    QCOMPARE(w->ui.Label3->buddy(), w->ui.Text3);
}

namespace {

// Clicks a column's heading as a user does.
void ClickHeading(QTableView *grid, const QString &heading)
{
    QHeaderView *headings = grid->horizontalHeader();
    const int column = Harness::GridHeadings(grid).indexOf(heading);
    QVERIFY2(column >= 0, qPrintable(heading));
    // The click point is the middle of the column's header section, in the header viewport's
    // coordinates, which sectionViewportPosition already accounts for when scrolled.
    const QPoint middle(headings->sectionViewportPosition(column) + headings->sectionSize(column) / 2, headings->height() / 2);
    QTest::mouseClick(headings->viewport(), Qt::LeftButton, {}, middle);
}

} // namespace

void StandingsTest::standingsSortByAHeading_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("order");   // 学号 top to bottom
    // Students 1001 to 1012 rank 12 to 1 in their class; 1013 has no scores.
    QStringList best, worst;
    // best runs 1012 down to 1001 (class ranks 1 to 12), and worst runs 1001 up to 1012.
    for (int i = 0; i < 12; ++i) {
        best << QString::number(1012 - i);
        worst << QString::number(1001 + i);
    }
    // 1013, without an average or rank, stays last in both directions of each sort.
    QTest::newRow("ranks as numbers, 1 to 12") << "班级排名" << 1 << best + QStringList{"1013"};
    QTest::newRow("again: the other way") << "班级排名" << 2 << worst + QStringList{"1013"};
    QTest::newRow("average") << "累计平均绩点" << 1 << worst + QStringList{"1013"};
    QTest::newRow("average, highest first") << "累计平均绩点" << 2 << best + QStringList{"1013"};
}

void StandingsTest::standingsSortByAHeading()
{
    QFETCH(QString, heading);
    QFETCH(int, clicks);
    QFETCH(QStringList, order);
    TestDatabase db;
    AddCourses(db);
    // Each pair of A and B scores lifts the average by 0.25. 1001's 67 and 62 give (1.5 + 1) / 2 =
    // 1.25, 1002's give 1.5, and so on up to 1012's 4.00, so class ranks run from 12 down to 1.
    const QStringList scores{"67 62", "67 67", "72 67", "72 72", "77 72", "77 77",
                             "82 77", "82 82", "87 82", "87 87", "92 87", "92 92"};
    QStringList students;
    for (int i = 0; i < 12; ++i)
        students << QStringLiteral("%1 K1 2023 A=%2 B=%3").arg(1001 + i).arg(scores[i].section(' ', 0, 0), scores[i].section(' ', 1));
    AddStudents(db, students + QStringList{"1013 K1 2023"});
    CumulativeAverages *w = OpenStandings();
    QVERIFY(w);
    for (int i = 0; i < clicks; ++i)
        ClickHeading(w->ui.DataGrid1, heading);
    QCOMPARE(Harness::GridColumn(w->ui.DataGrid1, 0), order);

    // The row clicked is the record the window acts on.
    Harness::SelectRow(w->ui.DataGrid1, 2);
    // Selecting the third visible row must move the window's recordset to that same student,
    // whatever the sort.
    QCOMPARE(w->Adodc1().Recordset()->Fields(QStringLiteral("学号")).Text(), order.at(2));
    // 查询 keeps the order; with every box empty it reads the rows afresh, in 学号 order.
    Harness::TypeAll(w, {"10", "", "K1"});
    Click(w->ui.Command1);
    QCOMPARE(Harness::GridColumn(w->ui.DataGrid1, 0), order);
    Harness::TypeAll(w, {"", "", ""});
    Click(w->ui.Command1);
    QStringList byNumber = order;
    // Every 学号 has four digits, so sorting them as text gives numeric order.
    byNumber.sort();
    QCOMPARE(Harness::GridColumn(w->ui.DataGrid1, 0), byNumber);
    // After the fresh reading, no column shows a sort indicator.
    QCOMPARE(w->ui.DataGrid1->horizontalHeader()->sortIndicatorSection(), -1);
}

namespace {

// A school of two classes in two years, with courses of whole, half and
// uneven credits, and a score (Q1) of a course not in the course table.
void AddSchool(const TestDatabase &db)
{
    AddCourses(db);
    db.addCourse("H", "课程H", 2.5);
    // 1002 fails A, 2002 has a zero-credit Z score, 2003 has no class, and 2004 has no year and
    // only a failed Y. Together they cover every edge FromScratch handles.
    AddStudents(db, {"1001 K1 2022 A=92 X=61 H=75", "1002 K1 2022 A=58 Y=87.5", "1003 K2 2022 X=95 Y=60 H=90",
                     "2001 K3 2023 A=81 B=82 C=70", "2002 K3 2023 H=64.5 Z=99", "2003 - 2023 X=77 A=88",
                     "2004 K3 - Y=59"});
    // Q1 is not in the course table, so this score adds no credits until the add-course Q1 step
    // gives it some.
    db.addScore("2004", "Q1", 90, "2023-1");
}

} // namespace

void StandingsTest::figuresFollowEveryWrite_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("nothing written") << QStringList{};
    // The final check compares the window with FromScratch after all the steps, so each row only
    // lists the writes to make.
    QTest::newRow("scores added") << QStringList{"add-score 1001 B 88", "add-score 1002 X 95", "add-score 2002 A 40"};
    QTest::newRow("a student's first score") << QStringList{"add-score 1003 A 70", "add-score 2003 Y 66"};
    QTest::newRow("scores changed") << QStringList{"modify-score 1001 A 61", "modify-score 1002 A 90", "modify-score 2001 C 59.5"};
    QTest::newRow("scores deleted") << QStringList{"delete-score 1001 X", "delete-score 2004 Y", "delete-score 2004 Q1"};
    QTest::newRow("a student's last score deleted") << QStringList{"delete-score 1002 A", "delete-score 1002 Y"};
    QTest::newRow("a student deleted") << QStringList{"delete-student 1001"};
    QTest::newRow("a student deleted, then added again") << QStringList{"delete-student 1003", "add-score 1003 B 95"};
    QTest::newRow("a student moved to another class and year") << QStringList{"move-student 1002 K3 2023", "move-student 2003 K1 2022"};
    QTest::newRow("a course's credits changed") << QStringList{"credits X 4", "credits H 0", "credits Y 1.7"};
    QTest::newRow("a course deleted") << QStringList{"delete-course A"};
    // The course gains 3.5 credits, changing 2004's figures through a score that already exists.
    QTest::newRow("a course the scores already named added") << QStringList{"add-course Q1 3.5"};
    QTest::newRow("an import adding and updating scores")
        << QStringList{"import 1001,B,66,2024-1/1002,A,99,2022-1/2002,X,71,2024-1/2004,Y,91,2022-1"};
    QTest::newRow("everything in turn")
        << QStringList{"add-score 1001 B 88", "credits A 3", "delete-score 1003 Y", "move-student 2004 K1 2022",
                       "delete-student 2002", "add-course Q1 1", "import 2004,A,85,2023-2/1003,Y,62,2023-1"};
}

void StandingsTest::figuresFollowEveryWrite()
{
    QFETCH(QStringList, steps);
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    for (const QString &step : steps) {
        Write(db, step);
        // Write's own checks only return from Write, so a failed step stops the loop here.
        if (QTest::currentTestFailed())
            return;
    }
    CompareWindowWithScratch(db);
    if (QTest::currentTestFailed())
        return;
    // score_totals must hold no row for a student without any score, such as one whose last score
    // was deleted.
    QCOMPARE(db.rows("select * from score_totals where 学号 not in (select 学号 from score)"), QList<QStringList>());
    // Year counts are only compared on a file.
    if (!Harness::OnServer())
        QCOMPARE(YearCounts(db), YearCountsFromScratch(db));
}

// A file made by an older version: its old view is made again, what it
// lacks is made and filled from the scores, and writes after that keep the sums.
void StandingsTest::upgradeSumsAnOlderFilesScores_data()
{
    // The index of the statement in the older schema that builds this older view.
    QTest::addColumn<int>("older");   // the view of schema_older.sql the file has
    QTest::addColumn<QStringList>("made");
    QTest::newRow("before the totals were kept")
        << 0 << QStringList{"score_totals", "score_rank_counts", "score_totals_fresh", "Q_score_Total_JD", "score_totals_add",
                            "stud_totals_remove", "score_rank_counts_add", "score_rank_counts_change"};
    QTest::newRow("a year's ranks counted over its students")
        << 1 << QStringList{"score_rank_counts", "Q_score_Total_JD", "score_rank_counts_add", "score_rank_counts_remove",
                            "score_rank_counts_change"};
}

void StandingsTest::upgradeSumsAnOlderFilesScores()
{
    SKIP_ON_SERVER("about upgrading database files made by an older version");
    QFETCH(int, older);
    QFETCH(QStringList, made);
    TestDatabase db;
    AddSchool(db);
    // With older 0, every trigger whose name contains "totals" is dropped; with 1, only those of
    // score_rank_counts.
    const QString like = older == 0 ? "%totals%" : "score_rank_counts%";
    for (const QStringList &trigger : db.rows("select name from sqlite_master where type = 'trigger' and name like ?", {like}))
        db.exec("DROP TRIGGER " + trigger.first());
    db.exec("DROP VIEW Q_score_Total_JD");
    db.exec("DROP TABLE score_rank_counts");
    if (older == 0) {
        db.exec("DROP VIEW score_totals_fresh");
        db.exec("DROP TABLE score_totals");
    }
    // The older view is rebuilt from the older schema text after today's objects are dropped.
    db.exec(DatabaseFile::SchemaStatements(DatabaseFile::Engine::Older).at(older));
    // Added once the triggers are gone, so no trigger counts it; the upgrade has to sum it from
    // the scores.
    db.addScore("1001", "B", 70, "2024-1");   // before the totals were kept: summed by no trigger
    // Upgrade returns the names of the objects it makes. A second call must return an empty list,
    // as nothing is left to make.
    const QStringList added = DatabaseFile::Upgrade(db.path());
    for (const QString &name : made)
        QVERIFY2(added.contains(name), qPrintable(added.join(' ')));
    QCOMPARE(DatabaseFile::Upgrade(db.path()), QStringList());
    MessageRecorder boxes;
    // A write made through the windows after the upgrade shows that the new triggers keep the
    // sums.
    Write(db, "credits B 2");
    CompareWindowWithScratch(db);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(YearCounts(db), YearCountsFromScratch(db));
}

namespace {

// The server's schema as an older version left it: `older` is one of the
// statements of schema_older_pg.sql (0: before the totals were kept, so
// without score_totals, its functions and triggers; 1: the totals kept, the
// ranks hash-joined; 2: the totals' refresh joined with score_totals).
void MakeOlderServer(const TestDatabase &db, int older)
{
    const QString statement = DatabaseFile::SchemaStatements(DatabaseFile::Engine::OlderServer).at(older);
    // Dropping the first six characters, "CREATE", turns the function statement into CREATE OR
    // REPLACE FUNCTION, which replaces the current function and leaves everything else alone.
    if (statement.startsWith("CREATE FUNCTION")) {
        db.exec("CREATE OR REPLACE" + statement.mid(6));
        return;
    }
    db.exec("DROP VIEW Q_score_Total_JD");
    if (older == 0) {
        // Triggers are dropped before the refresh functions they call, and score_totals_fresh
        // before score_totals, since PostgreSQL refuses to drop an object others still depend on.
        for (const char *table : {"score", "course", "stud"}) {
            for (const char *what : {"add", "change", "remove"})
                db.exec(QString("DROP TRIGGER %1_totals_%2 ON %1").arg(table, what));
            db.exec(QString("DROP FUNCTION %1_totals_refresh()").arg(table));
        }
        db.exec("DROP FUNCTION varnok_refresh_totals(text[])");
        db.exec("DROP VIEW score_totals_fresh");
        db.exec("DROP TABLE score_totals");
    }
    db.exec(statement);
}

// What `varnok-db upgrade` makes of the database; nothing when it has
// nothing to do. An older version left no mark of its layout behind.
QStringList UpgradeServer(const TestDatabase &db)
{
    // IF EXISTS keeps this harmless when the function is absent, and dropping it leaves every case
    // looking like an older server.
    db.exec("DROP FUNCTION IF EXISTS varnok_layout()");
    return DatabaseFile::UpgradeServer(db.toolConnectionString()).made;
}

} // namespace

// A server made by an older version: its views and functions are made
// again from the program's text, what it lacks is made, its scores summed.
// A view or function in the place of one of the program's is not kept.
void StandingsTest::serverUpgradeRemakesAnOlderView_data()
{
    QTest::addColumn<int>("older");
    QTest::addColumn<QStringList>("made");
    QTest::newRow("before the totals were kept")
        << 0 << QStringList{"score_totals", "score_totals_class", "score_totals_year", "score_totals_fresh", "Q_score_Total_JD",
                            "varnok_refresh_totals", "score_totals_refresh", "score_totals_add", "score_totals_change",
                            "score_totals_remove", "course_totals_refresh", "course_totals_add", "course_totals_change",
                            "course_totals_remove", "stud_totals_refresh", "stud_totals_add", "stud_totals_change",
                            "stud_totals_remove"};
    QTest::newRow("ranks hash-joined") << 1 << QStringList{"Q_score_Total_JD"};
    QTest::newRow("totals refreshed by a join") << 2 << QStringList{"varnok_refresh_totals"};
    // -1 stands for no older statement: the view and the function are replaced by ones of no
    // version.
    QTest::newRow("a view and a function in the program's place") << -1 << QStringList{"Q_score_Total_JD", "varnok_refresh_totals"};
}

void StandingsTest::serverUpgradeRemakesAnOlderView()
{
    if (!Harness::OnServer())
        QSKIP("about upgrading server databases made by an older version");
    QFETCH(int, older);
    QFETCH(QStringList, made);
    TestDatabase db;
    AddSchool(db);
    // The older refresh cannot find its tables when today's triggers call it
    // (their search path is pinned): a score comes before it, and before
    // the totals were kept, when no trigger sums it.
    if (older != 0)
        db.addScore("1001", "B", 70, "2024-1");
    if (older < 0) {
        db.exec("DROP VIEW Q_score_Total_JD");
        // A view with only two columns takes the program's name, so the upgrade must replace it.
        db.exec("CREATE VIEW Q_score_Total_JD AS SELECT 学号, 姓名 FROM stud");
        // The older refresh, a blank line added: no version's own.
        const QString refresh = DatabaseFile::SchemaStatements(DatabaseFile::Engine::OlderServer).at(2);
        // The older refresh text gets a blank line after BEGIN, so its text matches no version's.
        db.exec("CREATE OR REPLACE" + refresh.mid(6).replace("BEGIN\n", "BEGIN\n\n"));
    } else {
        MakeOlderServer(db, older);
    }
    // With the old schema in place, no trigger sums this score.
    if (older == 0)
        db.addScore("1001", "B", 70, "2024-1");
    const QStringList remade = UpgradeServer(db);
    for (const QString &name : made)
        QVERIFY2(remade.contains(name), qPrintable(name + " not in " + remade.join(", ")));
    // On a server, a second upgrade throws DbError instead of returning an empty list.
    QVERIFY_THROWS_EXCEPTION(DbError, DatabaseFile::UpgradeServer(db.toolConnectionString()));   // nothing left to do
    MessageRecorder boxes;
    Write(db, "credits B 2");
    CompareWindowWithScratch(db);
}

void StandingsTest::courseFigures_data()
{
    QTest::addColumn<QList<double>>("scores");
    QTest::addColumn<QString>("expected");   // count mean median highest lowest pass-rate | bands
    // With no scores, every figure and band is 0.
    QTest::newRow("none") << QList<double>{} << "0 0 0 0 0 0 | 0 0 0 0 0";
    // 59.5 is under 60, so the pass rate is 0 and it falls in the first band.
    QTest::newRow("one") << QList<double>{59.5} << "1 59.5 59.5 59.5 59.5 0 | 1 0 0 0 0";
    QTest::newRow("even count, median between")
        << QList<double>{90, 60, 70, 80} << "4 75 75 90 60 1 | 0 1 1 1 1";
    QTest::newRow("band edges")
        << QList<double>{59.9, 60, 69.5, 70, 79.9, 80, 89.9, 90, 100} << "9 77.688888888888 79.9 100 59.9 0.88888888888 | 1 2 2 2 2";
}

void StandingsTest::courseFigures()
{
    QFETCH(QList<double>, scores);
    QFETCH(QString, expected);
    const CourseFigures f = ComputeCourseFigures(std::vector<double>(scores.begin(), scores.end()));
    const QStringList numbers = expected.section(" | ", 0, 0).split(' ');
    QCOMPARE(f.count, numbers[0].toInt());
    const double shown[] = {f.mean, f.median, f.highest, f.lowest, f.passRate};
    for (int i = 0; i < 5; ++i)
        QVERIFY2(qAbs(shown[i] - numbers[i + 1].toDouble()) < 1e-9, qPrintable(QString::number(i)));
    QStringList bands;
    for (int band : f.bands)
        bands << QString::number(band);
    QCOMPARE(bands.join(' '), expected.section(" | ", 1));
}

// C1's scores: 2023-1 95, 58, 72, 85.5; 2023-2 60, 69.5, 90. C2 has none.
void StandingsTest::courseStatisticsWindow_data()
{
    QTest::addColumn<QString>("course");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("expected");
    // The seven scores sum to 530, so 530 / 7 = 75.71. Sorted 58, 60, 69.5, 72, 85.5, 90, 95 gives
    // a median of 72. 6 of 7 pass (85.71%), and the bands hold 58 | 60, 69.5 | 72 | 85.5 | 90, 95.
    QTest::newRow("every semester") << "C1" << "全部学期"
        << QStringList{"7", "75.71", "72", "95", "58", "85.71%", "1", "2", "1", "1", "2"};
    // 310.5 / 4 = 77.625 shows as 77.63, and the median is (72 + 85.5) / 2 = 78.75.
    QTest::newRow("one semester") << "C1" << "2023-1"
        << QStringList{"4", "77.63", "78.75", "95", "58", "75%", "1", "0", "1", "1", "1"};
    QTest::newRow("the other semester") << "C1" << "2023-2"
        << QStringList{"3", "73.17", "69.5", "90", "60", "100%", "0", "2", "0", "0", "1"};
    // Without scores, the window shows a dash in place of every figure but the count and the
    // bands.
    QTest::newRow("course without scores") << "C2" << "全部学期"
        << QStringList{"0", "—", "—", "—", "—", "—", "0", "0", "0", "0", "0"};
}

void StandingsTest::courseStatisticsWindow()
{
    QFETCH(QString, course);
    QFETCH(QString, term);
    QFETCH(QStringList, expected);
    TestDatabase db;
    db.addCourse("C1", "高等数学", 4);
    db.addCourse("C2", "体育", 1);
    const QList<std::pair<double, QString>> scores{{95, "2023-1"}, {58, "2023-1"}, {72, "2023-1"}, {85.5, "2023-1"},
                                                   {60, "2023-2"}, {69.5, "2023-2"}, {90, "2023-2"}};
    for (int i = 0; i < scores.size(); ++i) {
        // Each score goes to its own student, 100 to 106, so a student never holds two C1 scores.
        AddStudent(db, QString::number(100 + i), "K1", "2023");
        db.addScore(QString::number(100 + i), "C1", scores[i].first, scores[i].second);
    }
    MessageRecorder boxes;
    CourseStatistics *w = OpenStatistics();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("课程成绩分析"));
    // Courses are listed by number, and each item shows its number and name.
    QCOMPARE(w->CourseNumbers(), QStringList({"C1", "C2"}));
    QCOMPARE(w->ui.Combo1->itemText(0), QString("C1 高等数学"));
    Choose(w, course, term);
    QCOMPARE(w->ui.Combo2->currentText(), term);
    QCOMPARE(Figures(w), expected);

    // The bars show the same counts, and the figures are what the table holds.
    QStringList charted;
    for (int count : w->ChartedBands())
        charted << QString::number(count);
    QCOMPARE(charted, expected.mid(6));
    const QString where = term == "全部学期" ? QString() : " and 开课学期 = '" + term + "'";
    // Count, highest and lowest are read straight from the score table as text. With no rows,
    // coalesce gives the same dash the window shows.
    const QStringList held = db.rows("select count(*), coalesce(cast(max(分数) as text), '—'), coalesce(cast(min(分数) as text), '—') from score "
                                     "where 课程编号 = ?" + where, {course}).first();
    QCOMPARE(QStringList({expected[0], expected[3], expected[4]}), held);
    // The note shows only when the chosen course and term have no scores.
    QCOMPARE(w->ui.Note->text().isEmpty(), expected[0] != "0");
    QCOMPARE(w->ui.Label1->buddy(), w->ui.Combo1);
    QCOMPARE(w->ui.Label2->buddy(), w->ui.Combo2);
    QVERIFY(boxes.messages.isEmpty());
}

QTEST_MAIN(StandingsTest)
#include "tst_standings.moc"
