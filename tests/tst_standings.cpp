// The registrar's figures: each student's cumulative average with credits,
// failed courses and ranks in class and year, and one course's score
// statistics with its chart.

#include "Harness.h"

#include "app/MDIForm1.h"
#include "scores/CourseStatistics.h"
#include "scores/CumulativeAverages.h"

#include <QTest>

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
    db.addCourse("A", "课程A", 1);
    db.addCourse("B", "课程B", 1);
    db.addCourse("C", "课程C", 1);
    db.addCourse("X", "课程X", 3.31);
    db.addCourse("Y", "课程Y", 1.69);
    db.addCourse("Z", "没有学分", 0);
}

void AddStudent(const TestDatabase &db, const QString &number, const QString &className, const QString &year)
{
    db.exec("insert into stud values (?, ?, '', ?, ?, '')", {number, "学生" + number, className, year});
}

// "学号 班级 年级 course=score course=score ..."; "-" stands for an empty class or year.
void AddStudents(const TestDatabase &db, const QStringList &students)
{
    for (const QString &line : students) {
        const QStringList parts = line.split(' ');
        const auto text = [](const QString &part) { return part == "-" ? QString("") : part; };
        AddStudent(db, parts[0], text(parts[1]), text(parts[2]));
        for (const QString &score : parts.mid(3))
            db.addScore(parts[0], score.section('=', 0, 0), score.section('=', 1).toDouble(), "2023-1");
    }
}

CumulativeAverages *OpenStandings()
{
    return Harness::LogInAndOpen<CumulativeAverages>(&Ui::MDIForm1::xscjzp_m44);
}

// 学号 → "average class-rank year-rank" as the window shows them.
QStringList Ranks(CumulativeAverages *w)
{
    QStringList ranks;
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
    for (QLabel *label : {w->ui.Count, w->ui.Mean, w->ui.Median, w->ui.Highest, w->ui.Lowest, w->ui.PassRate,
                          w->ui.Band1, w->ui.Band2, w->ui.Band3, w->ui.Band4, w->ui.Band5})
        shown << label->text();
    return shown;
}

void Choose(CourseStatistics *w, const QString &course, const QString &term)
{
    w->ui.Combo1->setCurrentIndex(w->CourseNumbers().indexOf(course));
    w->ui.Combo2->setCurrentIndex(w->ui.Combo2->findText(term));
}

} // namespace

class StandingsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void ranking_data();
    void ranking();
    void cumulativeFiguresOverThreeSemesters();
    void standingsWindowSearchesAndStatesTheTieRule();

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
    QTest::newRow("ties share a rank, the next skips")
        << QStringList{"1 K1 2023 A=82", "2 K1 2023 A=92", "3 K1 2023 A=87", "4 K1 2023 A=87"}
        << QStringList{"1 3.00 4 4", "2 4.00 1 1", "3 3.50 2 2", "4 3.50 2 2"};
    QTest::newRow("equal at two decimals is a tie")
        << QStringList{"1 K1 2023 X=92 Y=87", "2 K1 2023 A=92 B=92 C=87", "3 K1 2023 A=92"}
        << QStringList{"1 3.83 2 2", "2 3.83 2 2", "3 4.00 1 1"};
    QTest::newRow("no average, no rank")
        << QStringList{"1 K1 2023 A=92", "2 K1 2023", "3 K1 2023 Z=95", "4 K1 2023 A=72"}
        << QStringList{"1 4.00 1 1", "2   ", "3   ", "4 2.00 2 2"};
    QTest::newRow("one student") << QStringList{"1 K1 2023 A=50"} << QStringList{"1 0.00 1 1"};
    QTest::newRow("every average equal")
        << QStringList{"1 K1 2023 A=82", "2 K1 2023 B=84", "3 K1 2023 A=80 B=84"}
        << QStringList{"1 3.00 1 1", "2 3.00 1 1", "3 3.00 1 1"};
    QTest::newRow("classes rank apart, the year together")
        << QStringList{"1 K1 2023 A=82", "2 K2 2023 A=92", "3 K1 2023 A=87", "4 K2 2022 A=72", "5 K2 2023 A=60"}
        << QStringList{"1 3.00 2 3", "2 4.00 1 1", "3 3.50 1 2", "4 2.00 2 1", "5 1.00 3 4"};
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
    QCOMPARE(Harness::GridHeadings(w->ui.DataGrid1),
             QStringList({"学号", "姓名", "班级", "年级", "修读学分", "获得学分", "累计平均绩点", "不及格门数", "班级排名", "年级排名"}));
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
    QVERIFY(w->ui.Label4->text().contains("相同") && w->ui.Label4->text().contains("1、2、2、4"));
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
    QCOMPARE(w->ui.Label1->buddy(), w->ui.Text1);
    QCOMPARE(w->ui.Label2->buddy(), w->ui.Text2);
    QCOMPARE(w->ui.Label3->buddy(), w->ui.Text3);
}

void StandingsTest::courseFigures_data()
{
    QTest::addColumn<QList<double>>("scores");
    QTest::addColumn<QString>("expected");   // count mean median highest lowest pass-rate | bands
    QTest::newRow("none") << QList<double>{} << "0 0 0 0 0 0 | 0 0 0 0 0";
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
    QTest::newRow("every semester") << "C1" << "全部学期"
        << QStringList{"7", "75.71", "72", "95", "58", "85.71%", "1", "2", "1", "1", "2"};
    QTest::newRow("one semester") << "C1" << "2023-1"
        << QStringList{"4", "77.63", "78.75", "95", "58", "75%", "1", "0", "1", "1", "1"};
    QTest::newRow("the other semester") << "C1" << "2023-2"
        << QStringList{"3", "73.17", "69.5", "90", "60", "100%", "0", "2", "0", "0", "1"};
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
        AddStudent(db, QString::number(100 + i), "K1", "2023");
        db.addScore(QString::number(100 + i), "C1", scores[i].first, scores[i].second);
    }
    MessageRecorder boxes;
    CourseStatistics *w = OpenStatistics();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("课程成绩分析"));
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
    const QStringList held = db.rows("select count(*), coalesce(cast(max(分数) as text), '—'), coalesce(cast(min(分数) as text), '—') from score "
                                     "where 课程编号 = ?" + where, {course}).first();
    QCOMPARE(QStringList({expected[0], expected[3], expected[4]}), held);
    QCOMPARE(w->ui.Note->text().isEmpty(), expected[0] != "0");
    QCOMPARE(w->ui.Label1->buddy(), w->ui.Combo1);
    QCOMPARE(w->ui.Label2->buddy(), w->ui.Combo2);
    QVERIFY(boxes.messages.isEmpty());
}

QTEST_MAIN(StandingsTest)
#include "tst_standings.moc"
