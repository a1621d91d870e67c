// A data control reads its rows straight from SQLite into column buffers; the
// text of every cell must be what the row-by-row recordset shows for it.

#include "Harness.h"

#include "db/Connection.h"
#include "db/ColumnText.h"
#include "db/DbError.h"
#include "db/Filter.h"
#include "school/Module1.h"
#include "db/Recordset.h"
#include "db/drivers/sqlite/SqliteDriver.h"
#include "db/drivers/sqlite/SqliteRows.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <optional>
#include <tuple>

using Harness::TestDatabase;

// Each slot ending in _data fills a table of rows; the slot of the same name without it then runs
// once per row and reads that row's columns through QFETCH.
class RowsTest : public QObject {
    Q_OBJECT

private slots:
    void wholeReadShowsWhatRowByRowShows_data();
    void wholeReadShowsWhatRowByRowShows();
    void wholeReadRefusesBadStatements_data();
    void wholeReadRefusesBadStatements();
    void wholeReadFilters();
    void straightReadsOnlyOnTheDriversOwnLibrary();
    void writeDressedAsAQueryIsRefusedOnThePortablePath();
    void columnSearchFindsWhatRowByRowFinds_data();
    void columnSearchFindsWhatRowByRowFinds();
    void columnSearchOnRandomText();
    void columnTextReplace_data();
    void columnTextReplace();
    void columnTextRowLengths_data();
    void columnTextRowLengths();
    void largeColumnKeepsItsText();
    void emptiedBatchIsFilledAgain();
};

namespace {

// Builds the reference: a recordset opened on a fresh connection, which the whole read must match
// cell by cell.
RecordsetPtr Open(const SqlStatement &statement)
{
    return Recordset::Open(Module1::Connect(Module1::MakeConnectionString()), statement);
}

// Builds the read under test: all rows read at once through Recordset::ReadAll on a session for
// the same connection string.
RecordsetPtr ReadWhole(const SqlStatement &statement)
{
    return Recordset::ReadAll(Module1::SessionOn(Module1::MakeConnectionString()), statement);
}

// Reads through the portable path for as long as it lives, as when Qt's
// driver carries its own copy of SQLite.
struct PortablePath {
    PortablePath() { SqliteRows::SetDriverSharesOurLibraryForTesting(false); }
    // Passing std::nullopt removes the value the constructor forced. Because this runs in the
    // destructor, the portable path also ends when a QVERIFY or QCOMPARE returns early.
    ~PortablePath() { SqliteRows::SetDriverSharesOurLibraryForTesting(std::nullopt); }
};

// Covers Chinese text, an apostrophe, an empty class, tabs, newlines, carriage returns and
// backslashes. The last score names student 2021003 and course C09, which are never added, so
// joins must cope with missing rows.
void Fill(const TestDatabase &db)
{
    db.addStudent("2021001", "张三", "计算机2101");
    db.addStudent("2021002", "O'Neil", "");
    // Text a server's COPY escapes, and text that looks like its NULL.
    db.addStudent("2021004", "制表\t换行\n回车\r反斜杠\\ \\N 尾", "\\");
    db.addStudent("2021005", "\\N", "\\\\N");
    db.addCourse("C01", "高等数学", 4);
    db.addCourse("C02", "体育", 1.5);
    db.addScore("2021001", "C01", 92, "2021-2022-1");
    db.addScore("2021001", "C02", 64.5, "2021-2022-1");
    db.addScore("2021002", "C01", 0, "2021-2022-2");
    db.addScore("2021002", "C02", 100, "2021-2022-2");
    db.addScore("2021003", "C09", 59.25, "2021-2022-2");   // student and course deleted since
}

// Appends the rows one at a time and in order, so row i of the column is rows[i].
ColumnText Column(const QStringList &rows)
{
    ColumnText column;
    for (const QString &row : rows)
        column.append(row);
    return column;
}

// Gives the reference answer: indices of the rows the pattern matches when each row is tested
// alone, in ascending order, so the result compares directly with matchingRows.
std::vector<int> RowByRow(const LikePattern &pattern, const QStringList &rows)
{
    std::vector<int> found;
    for (int i = 0; i < rows.size(); ++i) {
        if (pattern.matches(rows.at(i)))
            found.push_back(i);
    }
    return found;
}

// The column holds `rows`: each row's text, and where each ends.
void CompareRows(const ColumnText &column, const QStringList &rows)
{
    QCOMPARE(column.size(), std::size_t(rows.size()));
    // Ends are running totals of QString::size, which counts UTF-16 units. For example, rows "ab",
    // "", "c" must give ends 2, 2, 3.
    quint32 end = 0;
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(column.at(std::size_t(i)).toString(), rows.at(i));
        end += quint32(rows.at(i).size());
        QCOMPARE(column.end(std::size_t(i)), end);
    }
}

} // namespace

void RowsTest::wholeReadShowsWhatRowByRowShows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("cApi");   // false: the portable path a driver with its own SQLite gets
    // Each tuple holds a row name, the SQL, and the values SqlStatement receives with it. The
    // numbers case mixes the 64-bit integer limits, negative zero, fractions and large exponents,
    // so every way a number is written out must agree.
    const QList<std::tuple<const char *, QString, QStringList>> cases{
        {"scores, as the browser opens them", "select * from score order by 学号,课程编号;", {}},
        {"grade points", "select * from Q_score order by 学号,开课学期", {}},
        {"semester averages, one empty", "select * from Q_score_Avg_JD order by 学号,开课学期", {}},
        {"students", "select * from stud order by 学号", {}},
        {"bound value", "select * from stud where 学号 = '%1'", {"2021002"}},
        {"bound empty text", "select typeof('%1') as t, length('%1') as n", {""}},
        {"numbers",
         "select 0.1 as a, -0.5 as b, 1e20 as c, 9223372036854775807 as d, "
         "-9223372036854775808 as e, 3.0 as f, 1e-5 as g, 123456789012345.5 as h, "
         "-0.0 as i, 2.5e14 as j, -7 as k, 1.0/3 as l, 99999999999999.5 as m, "
         "999999999999999.0 as n, 1e15 as o, -12.5 as p, 0.5 as q",
         {}},
        {"null, blob, text", "select null as a, x'e5bca0' as b, '' as c, 'it''s' as d, '张三' as e", {}},
        // SQLite's bracketed names are its own; a server names the same column "x".
        {"quoted and qualified names",
         QString("select s.学号, s.姓名 as \"名\"\"字\", 1 as %1 from stud s").arg(Harness::OnServer() ? "\"x\"" : "[x]"), {}},
        {"no rows", "select * from score where 分数 > 1000", {}},
    };
    for (const auto &[name, sql, values] : cases) {
        // Each case runs twice, with row names such as "students, C API" and "students,
        // QSqlQuery".
        for (const bool cApi : {true, false}) {
            QTest::addRow("%s, %s", name, cApi ? "C API" : "QSqlQuery") << sql << values << cApi;
        }
    }
}

void RowsTest::wholeReadShowsWhatRowByRowShows()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, values);
    QFETCH(bool, cApi);
    TestDatabase db;
    Fill(db);
    const SqlStatement statement(sql, values);
    // The reference is opened before any PortablePath exists, so only the whole read below takes
    // the portable path.
    const RecordsetPtr rowByRow = Open(statement);
    std::optional<PortablePath> portable;
    if (!cApi)
        portable.emplace();
    const RecordsetPtr whole = ReadWhole(statement);
    // Column names and the record count are compared first, because the cell loop relies on both
    // matching.
    QCOMPARE(whole->ColumnNames(), rowByRow->ColumnNames());
    QCOMPARE(whole->RecordCount(), rowByRow->RecordCount());
    for (int row = 0; row < whole->RecordCount(); ++row) {
        for (int column = 0; column < whole->ColumnCount(); ++column)
            QCOMPARE(whole->CellText(row, column).toString(), rowByRow->CellText(row, column).toString());
    }
    // Fields and ColumnIndex need a current record and columns, so they are only checked when
    // there are rows. Looking up the last column's name must give the last index.
    if (whole->RecordCount() > 0) {
        QCOMPARE(whole->Fields(0).Text(), rowByRow->Fields(0).Text());
        QCOMPARE(whole->ColumnIndex(whole->ColumnNames().constLast()), whole->ColumnCount() - 1);
    }
}

void RowsTest::wholeReadRefusesBadStatements_data()
{
    QTest::addColumn<QString>("sql");
    // Bad syntax, an unknown table, two statements at once, and text that is only a comment must
    // each be refused.
    QTest::newRow("syntax") << "select * form score";
    QTest::newRow("missing table") << "select * from scores";
    QTest::newRow("two statements") << "select * from stud; select * from course";
    QTest::newRow("only a comment") << "-- nothing";
}

void RowsTest::wholeReadRefusesBadStatements()
{
    QFETCH(QString, sql);
    TestDatabase db;
    // The first attempt takes the default path. The PortablePath below then sends the second
    // attempt down the portable path, and both must throw DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, ReadWhole(SqlStatement(sql)));
    PortablePath portable;
    QVERIFY_THROWS_EXCEPTION(DbError, ReadWhole(SqlStatement(sql)));
}

void RowsTest::wholeReadFilters()
{
    TestDatabase db;
    Fill(db);
    // In this order the scores are 92, 64.5, 0, 100 and 59.25.
    const RecordsetPtr scores = ReadWhole(SqlStatement("select * from score order by 学号,课程编号"));
    // A star here matches any run of characters. Only 64.5 and 59.25 contain a 5, so two rows
    // remain. The first of them is the current record, and column 2 of the second holds 59.25.
    scores->SetFilter("分数 like '*5*'");
    QCOMPARE(scores->RecordCount(), 2);
    QCOMPARE(scores->Fields("分数").Text(), QString("64.5"));
    QCOMPARE(scores->CellText(1, 2).toString(), QString("59.25"));
    // Student 2021002 has the scores 0 and 100, and both contain a 0.
    scores->SetFilter("学号 like '*002*' and 分数 like '*0*'");
    QCOMPARE(scores->RecordCount(), 2);
    // A filter that fails to parse throws and leaves the previous filter in force, so the count
    // stays 2.
    QVERIFY_THROWS_EXCEPTION(DbError, scores->SetFilter("分数 like '*5*' or"));
    QCOMPARE(scores->RecordCount(), 2);
    // An empty filter shows all five rows again.
    scores->SetFilter("");
    QCOMPARE(scores->RecordCount(), 5);
}

void RowsTest::straightReadsOnlyOnTheDriversOwnLibrary()
{
    SKIP_ON_SERVER("about the SQLite library of Qt's driver");
    // Qt's driver here uses the system's SQLite, as this program does: the
    // handle is lent. Were it a copy of its own, the handle stays the driver's.
    TestDatabase db;
    QVERIFY(SqliteRows::DriverSharesOurLibrary());
    const auto connection = Module1::Connect(Module1::MakeConnectionString());
    // A non-null handle means the connection's SQLite handle is lent for straight reads.
    QVERIFY(SqliteHandle(*connection));
    PortablePath portable;
    QVERIFY(!SqliteRows::DriverSharesOurLibrary());
    // Once the driver is treated as carrying its own library, the same connection lends no handle.
    QVERIFY(!SqliteHandle(*connection));
}

// Without the engine's own answer the check that a query only reads fails
// closed: a write dressed as a query is refused, never run past the audit.
void RowsTest::writeDressedAsAQueryIsRefusedOnThePortablePath()
{
    SKIP_ON_SERVER("about Qt's driver on another copy of SQLite");
    TestDatabase db;
    Fill(db);
    // The test acts as an administrator, so the refusal comes from the read-only check and not
    // from missing rights.
    Harness::ActAs("zpx", "管理员");
    const PortablePath portable;
    // Neither statement begins with insert, update or delete. One is a replace, and the other
    // hides a delete behind a with clause.
    for (const char *disguised : {"replace into course values ('C7', '化学', 9)",
                                  "with gone as (select 1) delete from score"}) {
        QVERIFY(!Module1::RunSql(SqlStatement(disguised)));
        QVERIFY2(Module1::LastError().contains("不能修改数据"), qPrintable(Module1::LastError()));
    }
    // The course table still holds exactly the two courses Fill added, and nothing was written to
    // the audit table.
    QCOMPARE(db.rows("select 课程编号, 课程名称 from course order by 课程编号"),
             (QList<QStringList>{{"C01", "高等数学"}, {"C02", "体育"}}));
    QCOMPARE(db.count("audit"), 0);
    // A query still reads.
    const RecordsetPtr rows = Module1::RunSql(SqlStatement("select * from course"));
    QVERIFY(rows && !rows->Eof());
}

void RowsTest::columnSearchFindsWhatRowByRowFinds_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("searchesColumn");
    // searchesColumn is true when the pattern can be searched over the whole column at once. The
    // last three rows, a prefix, two pieces, and a letter outside the basic plane, are left to the
    // row-by-row match.
    const QStringList numbers{"2019000123", "2019001230", "", "0123", "2020012345", "123", "01", "23", "9990123"};
    QTest::newRow("digits") << numbers << "*0123*" << true;
    // Joined, "x01" and "23y" read "x0123y", and "0" with "123" reads "0123". Neither row matches
    // alone, so a column search must never report a hit that spans a row end.
    QTest::newRow("never across two rows") << QStringList{"x01", "23y", "0", "123"} << "*0123*" << true;
    QTest::newRow("one character") << numbers << "*3*" << true;
    QTest::newRow("two characters") << numbers << "*23*" << true;
    QTest::newRow("longer than every row") << numbers << "*20190001230*" << true;
    QTest::newRow("last characters of the last row") << QStringList{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaxyz"} << "*xyz*" << true;
    QTest::newRow("every row") << QStringList{"aa", "aaa", "a"} << "*a*" << true;
    QTest::newRow("empty rows only") << QStringList{"", "", ""} << "*1*" << true;
    QTest::newRow("letters without case") << QStringList{"b0101", "B0101", "xb01", "B1", "ab01b01"} << "*B01*" << true;
    // The long s, the Kelvin sign, the ohm sign and the final sigma test case folding beyond
    // ASCII. Whatever the row-by-row match decides for them, the column search must decide the
    // same.
    QTest::newRow("letter s") << QStringList{"ss", "SS", "\u017f", "\u017fs", "x"} << "*s*" << true;
    QTest::newRow("kelvin sign") << QStringList{"\u212a1", "k1", "K1", "1k"} << "*K1*" << true;
    QTest::newRow("Chinese") << QStringList{"计算机2101", "软件工程2101", "计算", "机算计"} << "*计算机*" << true;
    QTest::newRow("semester") << QStringList{"2019-2020-1", "2020-2021-1", "2020-2021-2"} << "*2020-2021-1*" << true;
    QTest::newRow("accented letters") << QStringList{"Émile", "émile", "x", "EMILE", "zé"} << "*émi*" << true;
    QTest::newRow("accented last letter") << QStringList{"CAFÉ", "café", "cafe", "é"} << "*fé*" << true;
    QTest::newRow("omega and the ohm sign") << QStringList{"Ω1", "ω1", "\u21261", "o1", "1Ω"} << "*Ω1*" << true;
    QTest::newRow("sigma's three forms") << QStringList{"ΣΑ", "σα", "ςα", "sa"} << "*σα*" << true;
    QTest::newRow("Cyrillic") << QStringList{"Москва", "МОСКВА", "москва", "Moskva"} << "*москВ*" << true;
    QTest::newRow("letter outside the basic plane, row by row") << QStringList{"\U00010400x", "\U00010428x"} << "*\U00010400*" << false;
    QTest::newRow("prefix, row by row") << numbers << "2019*" << false;
    QTest::newRow("two pieces, row by row") << numbers << "*01*23*" << false;
}

void RowsTest::columnSearchFindsWhatRowByRowFinds()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, pattern);
    QFETCH(bool, searchesColumn);
    const LikePattern like(pattern);
    QCOMPARE(like.searchesColumn(), searchesColumn);
    // When the pattern does not search the column, only that flag is checked.
    if (searchesColumn)
        QCOMPARE(like.matchingRows(Column(rows)), RowByRow(like, rows));
}

void RowsTest::columnSearchOnRandomText()
{
    // Short rows of a few characters, so that hits fall at every position of
    // the eight-wide blocks, at row ends and across them.
    QRandomGenerator random(20190901);
    const QString alphabet = QStringLiteral("0123aAbB-计éÉΩωΣσςſsS\u2126");
    QStringList rows;
    // The test builds 3000 rows of 0 to 11 characters each.
    for (int i = 0; i < 3000; ++i) {
        QString row;
        for (int n = int(random.bounded(12)); n > 0; --n)
            row += alphabet.at(random.bounded(int(alphabet.size())));
        rows << row;
    }
    const ColumnText column = Column(rows);
    for (int i = 0; i < 300; ++i) {
        QString needle;
        for (int n = 1 + int(random.bounded(4)); n > 0; --n)
            needle += alphabet.at(random.bounded(int(alphabet.size())));
        // Each needle of 1 to 4 characters is passed through FilterLiteral and wrapped in stars.
        // Every such pattern must take the column search and find exactly the rows the row-by-row
        // match finds.
        const LikePattern like(QStringLiteral("*") + FilterLiteral(needle) + QStringLiteral("*"));
        QVERIFY(like.searchesColumn());
        QCOMPARE(like.matchingRows(column), RowByRow(like, rows));
    }
}

void RowsTest::columnTextReplace_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("first, longer") << 0 << "2019000001x";
    QTest::newRow("middle, shorter") << 1 << "9";
    QTest::newRow("middle, empty") << 1 << "";
    QTest::newRow("last, much longer") << 2 << QString(500, u'5');
    QTest::newRow("empty row filled") << 3 << "85.5";
}

void RowsTest::columnTextReplace()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    // The QStringList is edited in the same way as the column, so it holds the expected text. The
    // last row starts out empty.
    QStringList rows{"2019000001", "88", "2019-2020-1", ""};
    ColumnText column = Column(rows);
    column.replace(std::size_t(row), text);
    rows[row] = text;
    QCOMPARE(column.size(), std::size_t(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(column.at(std::size_t(i)).toString(), rows.at(i));
}

void RowsTest::columnTextRowLengths_data()
{
    // Rows appended one by one, then a batch joined, then one row rewritten
    // (-1: none): rows of one length keep no offsets until one differs.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("batch");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("one length throughout") << QStringList{"2019000001", "2019000002"} << QStringList{"2019000003"} << -1 << "";
    QTest::newRow("a longer row") << QStringList{"01", "02", "003"} << QStringList{"04"} << -1 << "";
    QTest::newRow("a batch of shorter rows") << QStringList{"0001", "0002"} << QStringList{"01", "02"} << -1 << "";
    QTest::newRow("a batch of mixed rows") << QStringList{"aa", "bb"} << QStringList{"cc", "d"} << -1 << "";
    QTest::newRow("a batch first") << QStringList{} << QStringList{"xx", "yy"} << 1 << "y";
    QTest::newRow("empty rows, then text") << QStringList{"", ""} << QStringList{"85"} << -1 << "";
    QTest::newRow("rewritten, same length") << QStringList{"aa", "bb", "cc"} << QStringList{"dd"} << 1 << "zz";
    QTest::newRow("rewritten, shorter") << QStringList{"aa", "bb", "cc"} << QStringList{"dd"} << 1 << "z";
    QTest::newRow("wide, then a Latin batch") << QStringList{"张三", "李四"} << QStringList{"ab", "cd"} << 3 << "王五六";
}

void RowsTest::columnTextRowLengths()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, batch);
    QFETCH(int, row);
    QFETCH(QString, text);
    ColumnText column = Column(rows);
    // appendRows joins a whole column after the rows appended one by one.
    column.appendRows(Column(batch));
    rows += batch;
    if (row >= 0) {
        column.replace(std::size_t(row), text);
        rows[row] = text;
    }
    CompareRows(column, rows);
    // If the rows already differ, the test stops here, so a broken layout does not also show up as
    // a search failure.
    if (QTest::currentTestFailed())
        return;
    const QString last = rows.constLast();
    // The last row's text is searched for, because it sits at the end of whatever layout the
    // appends and the rewrite left.
    const LikePattern like(QStringLiteral("*") + FilterLiteral(last) + QStringLiteral("*"));
    QVERIFY(like.searchesColumn());
    QCOMPARE(like.matchingRows(column), RowByRow(like, rows));
}

void RowsTest::largeColumnKeepsItsText()
{
    // Megabytes of one-byte text, then batches of rows joined, a row of
    // another length (its offsets, written out then, outgrow the heap and
    // move as a mapping), a character that needs two bytes, and a row
    // rewritten in the middle.
    const auto number = [](int row) { return QStringLiteral("20%1").arg(row, 8, 10, QLatin1Char('0')); };
    constexpr int kRows = 400000;
    constexpr int kBatch = 50000;
    ColumnText column;
    // The first 150000 rows are appended one at a time; then five batches of 50000 bring the
    // column to 400000 rows.
    for (int row = 0; row < 150000; ++row)
        column.append(number(row));
    for (int first = 150000; first < kRows; first += kBatch) {
        ColumnText batch;
        for (int row = first; row < std::min(first + kBatch, kRows); ++row)
            batch.append(number(row));
        column.appendRows(batch);
    }
    // Row 400000 has a different length. Row 100000 is then rewritten as a two-byte character, and
    // row 400001 is added from four UTF-8 bytes.
    column.append(QStringLiteral("张三"));
    column.replace(100000, QStringLiteral("Ω"));
    column.appendUtf8("88.5", 4);
    QCOMPARE(column.size(), std::size_t(kRows + 2));
    // The rows checked sit beside the rewritten row, at the boundaries between the single appends
    // and the batches, between batches, at 2^18, and at the end.
    for (int row : {0, 99999, 100001, 149999, 150000, 199999, 200000, 262144, 399999})
        QCOMPARE(column.at(std::size_t(row)).toString(), number(row));
    QCOMPARE(column.at(100000).toString(), QString("Ω"));
    QCOMPARE(column.at(kRows).toString(), QString("张三"));
    QCOMPARE(column.at(kRows + 1).toString(), QString("88.5"));
    // The lower-case omega finds only the rewritten row, so the search ignores case over the whole
    // large column.
    QCOMPARE(LikePattern("*ω*").matchingRows(column), std::vector<int>({100000}));
    // After the move, the new column must still hold every row.
    ColumnText moved = std::move(column);
    QCOMPARE(moved.at(399999).toString(), number(399999));
    QCOMPARE(moved.size(), std::size_t(kRows + 2));
}

// A reader's batch is emptied and filled again for the whole of a read (a
// list of millions of rows goes through it hundreds of times): each filling
// holds just its own rows, wide or narrow, of one length or several, and
// the batch's memory stays what its largest filling needs.
void RowsTest::emptiedBatchIsFilledAgain()
{
    // The six fillings mix Chinese and ASCII rows, uniform and varied lengths, and one empty
    // filling, and they repeat in this order.
    const std::vector<QStringList> fillings{
        {"刑法学", "民法", "x"}, {"2019000001", "2019000002"}, {"张三", "李四"}, {"a", "bb", "ccc"}, {}, {"Ω"}};
    ColumnText batch;
    // kept collects a copy of every filling in order, so the rows of all fillings joined can be
    // checked at the end.
    ColumnText kept(BufferUse::Kept);
    QStringList all;
    for (int round = 0; round < 64; ++round) {   // each widening once doubled the memory: 2^64 bytes by the end
        const QStringList &rows = fillings[std::size_t(round) % fillings.size()];
        // Each round starts from an empty batch, so the checks below prove that no rows from
        // earlier fillings remain.
        batch.clear();
        for (const QString &row : rows)
            batch.appendUtf8(row.toUtf8().constData(), row.toUtf8().size());
        CompareRows(batch, rows);
        if (QTest::currentTestFailed())
            return;
        // Each batch is joined only after it checks out, and all mirrors it with the expected
        // rows.
        kept.appendRows(batch);
        all += rows;
    }
    CompareRows(kept, all);
}

QTEST_MAIN(RowsTest)
#include "tst_rows.moc"
