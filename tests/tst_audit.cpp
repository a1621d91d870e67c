// Who may change what, and the audit trail: an account that is not an
// administrator finds every writing entry off and is refused by the data
// layer itself; every add, modify and delete leaves exactly one audit row in
// the same transaction, and a change whose audit row cannot be written is not
// made.

#include "Harness.h"

#include "accounts/AddUser_m1.h"
#include "accounts/AuditLog.h"
#include "accounts/AuditTrailView.h"
#include "accounts/ModifyPassword_m12.h"
#include "app/Forms.h"
#include "app/MDIForm1.h"
#include "app/grid_query/DataGrid.h"
#include "courses/C_m31.h"
#include "courses/C_m32.h"
#include "courses/C_m33.h"
#include "exchange/ImportPlan.h"
#include "school/Audit.h"
#include "school/DatabaseFile.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "school/Module1.h"
#include "school/Passwords.h"
#include "school/Rights.h"
#include "scores/S_m41.h"
#include "scores/S_m42.h"
#include "scores/S_m43.h"
#include "students/S_m22.h"
#include "students/S_m23.h"
#include "students/S_m24.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QTest>
#include <QToolTip>

#include <ctime>

using Harness::Click;
using Harness::MessageRecorder;
using Harness::TestDatabase;
using Harness::Type;
using Module1::RunSql;

namespace {

// The preview of importing `csv`, written as a file in the test's folder.
ImportPlan PlanImport(const TestDatabase &db, const std::shared_ptr<Connection> &connection, ImportKind kind,
                      const QByteArray &csv)
{
    // The preview reads the sheet back from disk, so a short or failed write must stop the run at
    // once instead of planning from a partial file.
    const QString path = db.folder() + QStringLiteral("/import.csv");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size())
        qFatal("cannot write %s", qPrintable(path));
    out.close();
    return ImportPlan::Make(kind, ReadSheet(path), connection);
}

// Seeds the same small school for every test: two students in K1, two courses, scores for both
// students in C1 only, and one account with the 学生 role. The later tests count from it; for
// example, 1002/C2 is a pair that no score holds yet.
void AddSchool(const TestDatabase &db)
{
    db.addStudent("1001", "张三", "K1");
    db.addStudent("1002", "李四", "K1");
    db.addCourse("C1", "高等数学", 4);
    db.addCourse("C2", "大学英语", 2);
    db.addScore("1001", "C1", 92, "2023-1");
    db.addScore("1002", "C1", 70, "2023-1");
    db.addUser("stu", "pw", "学生");
}

// Everything the three audited tables hold, to show that nothing changed.
QList<QStringList> Everything(const TestDatabase &db)
{
    // Numbers as text, so that the three tables' rows share their columns' types.
    return db.rows("select '学生', s.* from (select * from stud order by 学号) as s "
                   "union all select '课程', c.课程编号, c.课程名称, cast(c.学分 as text), '', '', '' "
                   "from (select * from course order by 课程编号) as c "
                   "union all select '成绩', r.学号, r.课程编号, cast(r.分数 as text), r.开课学期, '', '' "
                   "from (select * from score order by 学号, 课程编号) as r");
}

// Ordered by 编号 so that a test reading the first row gets the oldest record.
QList<QStringList> AuditRows(const TestDatabase &db)
{
    return db.rows("select 时间, 用户名, 操作, 表, 键, 原值, 新值 from audit order by 编号");
}

// One write through the windows, as an administrator makes it.
void Perform(const QString &action, const QString &value)
{
    // Each call logs in afresh as the administrator whose name windowWritesLeaveOneAuditRow
    // expects in 用户名; a failed QVERIFY returns from this void function early.
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    if (action == "add student") {
        // The values fill the window's boxes in the order its form lists them, with `value` going
        // into the last box, the one recorded as 联系电话.
        auto *w = Harness::Open<S_m22>(main->ui.tjxsjbxx_m22);
        Harness::TypeAll(w, {"2001", "王五", "男", "K2", "2023", value});
        Click(w->ui.Command1);
    } else if (action == "modify student") {
        auto *w = Harness::Open<S_m23>(main->ui.xgxsjbxx_m23);
        // Every box is retyped with 1001's stored values except the last, so the only column that
        // differs afterwards is the one `value` fills.
        Harness::TypeAll(w, {"1001", "张三", "男", "K1", "2021", value});
        Click(w->ui.Command2);
    } else if (action == "delete student") {
        auto *w = Harness::Open<S_m24>(main->ui.scxsjbxx_m24);
        Type(w->ui.Text1, "1001");
        Click(w->ui.Command1);
        // Command1 finds the student and Command2 then deletes the found row, so both clicks are
        // needed and in this order.
        Click(w->ui.Command2);
    } else if (action == "add course") {
        auto *browser = Harness::Open<C_m31>(main->ui.zhglkcxx_m32);
        Click(browser->ui.Command2);
        // The browser's add button opens the editing window, which is then fetched from the open
        // forms rather than from the click.
        auto *w = Forms::Find<C_m32>();
        Harness::TypeAll(w, {"C9", "大学物理", value});
        Click(w->ui.Command1);
    } else if (action == "modify course") {
        auto *browser = Harness::Open<C_m31>(main->ui.zhglkcxx_m32);
        // A row must be selected before the modify button, or the edit window has no course to
        // load; the QVERIFY stops here if C1 is not in the grid.
        QVERIFY(Harness::SelectGridRow(browser->ui.DataGrid1, "C1"));
        Click(browser->ui.Command3);
        auto *w = Forms::Find<C_m33>();
        Type(w->ui.Text3, value);
        Click(w->ui.Command1);
    } else if (action == "delete course") {
        auto *browser = Harness::Open<C_m31>(main->ui.zhglkcxx_m32);
        QVERIFY(Harness::SelectGridRow(browser->ui.DataGrid1, "C2"));
        Click(browser->ui.Command4);
    } else if (action == "add score") {
        auto *browser = Harness::Open<S_m41>(main->ui.jccjxxgl_m41);
        Click(browser->ui.Command2);
        auto *w = Forms::Find<S_m42>();
        // 1002 has no C2 score after AddSchool, so this is a fresh key and the write is an add
        // rather than a clash.
        Harness::TypeAll(w, {"1002", "C2", value, "2024-1"});
        Click(w->ui.Command1);
    } else if (action == "modify score") {
        auto *browser = Harness::Open<S_m41>(main->ui.jccjxxgl_m41);
        // A score is picked by both 学号 and 课程编号, matching the two-column key that the audit row
        // records as "1001 / C1".
        QVERIFY(Harness::SelectGridRow(browser->ui.DataGrid1, "1001", "C1"));
        Click(browser->ui.Command3);
        auto *w = Forms::Find<S_m43>();
        Type(w->ui.Text3, value);
        Click(w->ui.Command1);
    } else if (action == "delete score") {
        auto *browser = Harness::Open<S_m41>(main->ui.jccjxxgl_m41);
        QVERIFY(Harness::SelectGridRow(browser->ui.DataGrid1, "1001", "C1"));
        Click(browser->ui.Command4);
    } else {
        // Any unrecognised action fails the row rather than passing with nothing done.
        QFAIL(qPrintable("unknown action " + action));
    }
}

} // namespace

// Each slot builds its own TestDatabase, so rows, accounts and triggers from one test never reach
// another; only open windows outlive a slot, and cleanup closes them.
class AuditTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this after every test function and after each data row, so windows one row
    // opened never answer the next row's clicks.
    void cleanup();

    void writeEntriesFollowRole_data();
    void writeEntriesFollowRole();
    void dataLayerRefusesNonAdministrators_data();
    void dataLayerRefusesNonAdministrators();
    void everyoneKeepsTheOwnPasswordOnly_data();
    void everyoneKeepsTheOwnPasswordOnly();

    void windowWritesLeaveOneAuditRow_data();
    void windowWritesLeaveOneAuditRow();
    void failedAuditLeavesChangeUnmade_data();
    void failedAuditLeavesChangeUnmade();
    void refusedWritesLeaveNoAuditRow_data();
    void refusedWritesLeaveNoAuditRow();
    void actionStatementRecordsEveryRow();
    void actionStatementNamesItsTableHoweverWritten_data();
    void actionStatementNamesItsTableHoweverWritten();
    void auditRowsCannotBeChanged();
    void auditRowsOnlyGrowAtTheEnd_data();
    void auditRowsOnlyGrowAtTheEnd();
    void accountChangesAreRecordedWithoutPasswords();
    void upgradeAddsTheAuditNumberTriggers();
    void databaseWithoutAuditRefusesWritesUntilUpgraded();

    void importRecordsEveryRowAsAWindowWould_data();
    void importRecordsEveryRowAsAWindowWould();
    void importThatFailsLeavesNoRecorderBehind();
    void importRecordsRowsWhereverTheirRowidsFall();
    void importLeavesTheTrailGuarded_data();
    void importLeavesTheTrailGuarded();
    void auditWindowListsNewestFirstAndSearches();
    void auditWindowReadsAsARegistrarWrites_data();
    void auditWindowReadsAsARegistrarWrites();
};

void AuditTest::cleanup()
{
    Harness::CloseAllWindows();
}

void AuditTest::writeEntriesFollowRole_data()
{
    QTest::addColumn<QVariant>("role");
    QTest::addColumn<bool>("writes");
    QTest::newRow("管理员") << QVariant("管理员") << true;
    QTest::newRow("学生") << QVariant("学生") << false;
    // The role must match exactly: a trailing blank makes it a different role, and such an account
    // gets no writing.
    QTest::newRow("管理员 with a blank") << QVariant("管理员 ") << false;
    // A null QVariant stores no role at all, which must also count as not an administrator.
    QTest::newRow("no role") << QVariant() << false;
}

void AuditTest::writeEntriesFollowRole()
{
    QFETCH(QVariant, role);
    QFETCH(bool, writes);
    TestDatabase db;
    AddSchool(db);
    db.addUser("who", "pw", role);
    // Records every message box shown from here on; a role with no writing must still open and
    // browse without any box being raised.
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn("who", "pw");
    QVERIFY(main);
    // The rights check must agree with the menu, so the data layer and the windows decide from the
    // same role.
    QCOMPARE(Rights::CanWrite(), writes);
    for (QAction *entry : {main->ui.tjyh_m11, main->ui.tjxsjbxx_m22, main->ui.xgxsjbxx_m23, main->ui.scxsjbxx_m24,
                           main->ui.zhglkcxx_m32, main->ui.czjl_m13}) {
        // Writing entries are disabled but stay visible, so a reader sees that they exist; the
        // entry's text names the failing one.
        QVERIFY2(entry->isEnabled() == writes, qPrintable(entry->text()));
        QVERIFY(entry->isVisible());
    }
    // Reading entries and the password change stay enabled for every role, administrator or not.
    for (QAction *entry : {main->ui.xgmm_m12, main->ui.cxxsjbxx_m21, main->ui.cxkcxx_m31, main->ui.jccjxxgl_m41,
                           main->ui.cxgkcjjd_m42, main->ui.cxgxqpjjd_m43, main->ui.xscjzp_m44, main->ui.kccjfx_m45})
        QVERIFY2(entry->isEnabled(), qPrintable(entry->text()));

    // The score browser lists and searches for everyone; only writing is off.
    auto *browser = Harness::Open<S_m41>(main->ui.jccjxxgl_m41);
    // Two rows are the two scores AddSchool stored, so browsing works whatever the role.
    QCOMPARE(Harness::GridRows(browser->ui.DataGrid1).size(), 2);
    QVERIFY(browser->ui.Command1->isEnabled());
    for (QPushButton *write : {browser->ui.Command2, browser->ui.Command3, browser->ui.Command4}) {
        QCOMPARE(write->isEnabled(), writes);
        QVERIFY(write->isVisible());
    }
    // Nothing in this run may raise a box, not even a refusal.
    QVERIFY(boxes.messages.isEmpty());
}

void AuditTest::dataLayerRefusesNonAdministrators_data()
{
    QTest::addColumn<QString>("write");
    // Two-word rows name a change and a table and go through a recordset; longer rows are raw SQL
    // that RunSql runs directly.
    QTest::newRow("add a student") << "add stud";
    QTest::newRow("change a course") << "change course";
    QTest::newRow("delete a score") << "delete score";
    QTest::newRow("add a user") << "add users";
    QTest::newRow("action statement on scores") << "update score set 分数 = 0";
    QTest::newRow("action statement on students") << "delete from stud";
}

void AuditTest::dataLayerRefusesNonAdministrators()
{
    QFETCH(QString, write);
    TestDatabase db;
    AddSchool(db);
    // Everything leaves out users, so the account count is taken separately.
    const QList<QStringList> before = Everything(db);
    const int users = db.count("users");
    Harness::ActAs("stu", "学生");

    // Splitting on blanks tells the kinds apart: "add stud" gives two words and takes the
    // recordset branch, while "delete from stud" gives three and is sent to RunSql as an action
    // statement.
    if (write.contains(' ') && write.split(' ').size() > 2) {
        QVERIFY(!RunSql(SqlStatement(write)));
        // An action statement comes back null and leaves its refusal in LastError instead of
        // throwing.
        QCOMPARE(Module1::LastError(), QString("只有管理员可以添加、修改或删除数据，未保存。"));
    } else {
        // The second word is the table, for example "course" from "change course".
        const QString table = write.section(' ', 1);
        // Of users a server lets a 学生 read the names and roles alone (never 密码).
        const QString columns = Harness::OnServer() && table == "users" ? "用户名, 角色" : "*";
        const RecordsetPtr rows = RunSql(SqlStatement("select " + columns + " from " + table));
        // At least one row must exist, or the modify and delete steps would have nothing to act on
        // and could not show a refusal.
        QVERIFY(rows && !rows->Eof());
        try {
            if (write.startsWith("add")) {
                rows->AddNew();
                // Fields(0) is the first column of the query, so for users on a server it is 用户名
                // and elsewhere whatever column the table holds first.
                rows->Fields(0) = "new";
                rows->Update();
            } else if (write.startsWith("change")) {
                rows->Fields(1) = "changed";
                rows->Update();
            } else {
                rows->Delete();
            }
            // Reached only if none of the recordset calls threw.
            QFAIL("the write was not refused");
        } catch (const DbError &error) {
            // The refusal must be of the Denied kind, not some other database error, and its
            // message must name the role that is needed.
            QCOMPARE(error.kind(), DbError::Kind::Denied);
            QVERIFY(error.message().contains("管理员"));
        }
    }
    // Whichever branch ran, no table may differ and no audit row may exist, so a refused write
    // leaves no trace at all.
    QCOMPARE(Everything(db), before);
    QCOMPARE(db.count("users"), users);
    QCOMPARE(db.count("audit"), 0);
}

void AuditTest::everyoneKeepsTheOwnPasswordOnly_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("own password") << "stu" << QStringList{"密码"} << true;
    QTest::newRow("own role") << "stu" << QStringList{"角色"} << false;
    QTest::newRow("own password and role together") << "stu" << QStringList{"密码", "角色"} << false;
    // The zpx account exists before this test, as the server branch's expected users rows and the
    // password checks show; a student changing its password must be refused even though the column
    // alone is allowed for the own row.
    QTest::newRow("another's password") << "zpx" << QStringList{"密码"} << false;
}

// A student changes columns of an account's row; only the own password alone
// is let through.
void AuditTest::everyoneKeepsTheOwnPasswordOnly()
{
    QFETCH(QString, account);
    QFETCH(QStringList, columns);
    QFETCH(bool, allowed);
    TestDatabase db;
    AddSchool(db);
    Harness::ActAs("stu", "学生");
    if (Harness::OnServer()) {
        // A server keeps the passwords itself (修改密码 sets the own one
        // through it): a 学生 reads no 密码 and changes no users row, own or not.
        QVERIFY(!RunSql(SqlStatement("select * from users where 用户名='%1'", {account})));
        // The same row without 密码 can be read, so the later refusal comes from writing, not from
        // reading.
        RecordsetPtr row = RunSql(SqlStatement("select 用户名, 角色 from users where 用户名='%1'", {account}));
        QVERIFY(row && !row->Eof());
        QVERIFY_THROWS_EXCEPTION(DbError, [&] {
            row->Fields("角色") = "管理员";
            row->Update();
        }());
        // Both users rows, listed in name order, are still exactly as they were before.
        QCOMPARE(db.rows("select 用户名, 角色 from users order by 用户名"), (QList<QStringList>{{"stu", "学生"}, {"zpx", "管理员"}}));
        QVERIFY(db.logsIn("stu", "pw"));
        QVERIFY(db.logsIn("zpx", "946"));
        return;
    }
    // Hashed once, so the stored value can be compared with exactly what was written.
    const QString hash = Passwords::Hash("new");

    RecordsetPtr row = RunSql(SqlStatement("select * from users where 用户名='%1'", {account}));
    QVERIFY(row && !row->Eof());
    for (const QString &column : columns)
        row->Fields(column) = column == "密码" ? hash : QString("管理员");
    if (allowed) {
        row->Update();
        QCOMPARE(db.scalar("select 密码 from users where 用户名=?", {account}).toString(), hash);
        return;
    }
    // The whole Update is refused, even when the own password is among the changed columns, so
    // nothing partial is stored.
    QVERIFY_THROWS_EXCEPTION(DbError, row->Update());
    QCOMPARE(db.scalar("select 角色 from users where 用户名='stu'").toString(), QString("学生"));
    // Each account's password must still verify against its original text, showing that neither
    // row's 密码 moved.
    QVERIFY(Passwords::Verify(db.scalar("select 密码 from users where 用户名='stu'").toString(), "pw"));
    QVERIFY(Passwords::Verify(db.scalar("select 密码 from users where 用户名='zpx'").toString(), "946"));
}

void AuditTest::windowWritesLeaveOneAuditRow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");   // 操作, 表, 键, in 原值, in 新值
    QTest::newRow("add student") << "add student" << "139"
        << QStringList{"添加", "stud", "2001", "", R"({"学号":"2001","姓名":"王五","性别":"男","班级":"K2","年级":"2023","联系电话":"139"})"};
    QTest::newRow("modify student") << "modify student" << "139"
        << QStringList{"修改", "stud", "1001", R"("联系电话":"")", R"("联系电话":"139")"};
    QTest::newRow("delete student") << "delete student" << ""
        << QStringList{"删除", "stud", "1001", R"({"学号":"1001","姓名":"张三")", ""};
    QTest::newRow("add course") << "add course" << "3.5"
        << QStringList{"添加", "course", "C9", "", R"({"课程编号":"C9","课程名称":"大学物理","学分":3.5})"};
    QTest::newRow("modify course") << "modify course" << "6"
        << QStringList{"修改", "course", "C1", R"("学分":4})", R"("学分":6})"};
    QTest::newRow("delete course") << "delete course" << ""
        << QStringList{"删除", "course", "C2", R"({"课程编号":"C2","课程名称":"大学英语","学分":2})", ""};
    QTest::newRow("add score") << "add score" << "88.5"
        << QStringList{"添加", "score", "1002 / C2", "", R"({"学号":"1002","课程编号":"C2","分数":88.5,"开课学期":"2024-1"})"};
    QTest::newRow("modify score") << "modify score" << "95"
        << QStringList{"修改", "score", "1001 / C1", R"("分数":92,)", R"("分数":95,)"};
    QTest::newRow("delete score") << "delete score" << ""
        << QStringList{"删除", "score", "1001 / C1", R"({"学号":"1001","课程编号":"C1","分数":92,"开课学期":"2023-1"})", ""};
}

void AuditTest::windowWritesLeaveOneAuditRow()
{
    QFETCH(QString, action);
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    const QList<QStringList> before = Everything(db);
    Perform(action, value);
    // If nothing changed, the boxes' texts are shown to explain why the write did not happen.
    QVERIFY2(Everything(db) != before, qPrintable(boxes.texts().join('|')));

    const QList<QStringList> audit = AuditRows(db);
    QCOMPARE(audit.size(), 1);
    const QStringList &row = audit.first();
    // 时间 must be ISO 8601 in UTC with milliseconds and a trailing Z, such as
    // 2023-09-01T08:00:00.000Z.
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)").match(row[0]).hasMatch(), qPrintable(row[0]));
    const QDateTime when = QDateTime::fromString(row[0], Qt::ISODateWithMs);
    // The stamp is taken at the write, so it lies within a minute of now in either direction.
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QCOMPARE(row[1], QString("zpx"));
    // 操作, 表 and 键 are compared exactly; the two values are compared by containment below, since a
    // modify row lists only a fragment.
    QCOMPARE(row.mid(2, 3), expected.mid(0, 3));
    // An empty expectation means the column must be empty, as 原值 is for an add and 新值 for a
    // delete.
    QVERIFY2(expected[3].isEmpty() ? row[5].isEmpty() : row[5].contains(expected[3]), qPrintable(row[5]));
    QVERIFY2(expected[4].isEmpty() ? row[6].isEmpty() : row[6].contains(expected[4]), qPrintable(row[6]));
}

void AuditTest::failedAuditLeavesChangeUnmade_data()
{
    // Reuses the same nine writes; the expected column is simply not fetched here.
    windowWritesLeaveOneAuditRow_data();
}

void AuditTest::failedAuditLeavesChangeUnmade()
{
    QFETCH(QString, action);
    QFETCH(QString, value);
    TestDatabase db;
    AddSchool(db);
    // The trigger aborts every insert into audit, in SQLite's form and in the server's; since the
    // audit row is written in the same transaction, the data change must roll back with it.
    db.addTrigger("audit_fails", "before insert on audit", "select raise(abort, 'disk full');", "raise exception 'disk full';");
    MessageRecorder boxes;
    const QList<QStringList> before = Everything(db);
    Perform(action, value);
    // The abort is raised from the audit insert, yet no audited table may differ afterwards.
    QCOMPARE(Everything(db), before);
    QCOMPARE(db.count("audit"), 0);
    // The database's own error text must reach the user, and no success message may be shown.
    QVERIFY2(boxes.texts().join('|').contains("disk full"), qPrintable(boxes.texts().join('|')));
    QVERIFY(!boxes.texts().join('|').contains("成功"));
}

void AuditTest::refusedWritesLeaveNoAuditRow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("value");
    // Each value fails the windows' number check, so nothing reaches the database.
    QTest::newRow("score that is not a number") << "add score" << "八十";
    QTest::newRow("credits that are not a number") << "add course" << "三";
    QTest::newRow("modified score that is not a number") << "modify score" << "x";
}

void AuditTest::refusedWritesLeaveNoAuditRow()
{
    QFETCH(QString, action);
    QFETCH(QString, value);
    TestDatabase db;
    AddSchool(db);
    MessageRecorder boxes;
    const QList<QStringList> before = Everything(db);
    Perform(action, value);
    // The windows' own check names the problem before any write is tried.
    QVERIFY(boxes.texts().join('|').contains("必须是数字"));
    QCOMPARE(Everything(db), before);
    QCOMPARE(db.count("audit"), 0);

    // A student's session is refused before the database is asked.
    Harness::CloseAllWindows();
    Harness::ActAs("stu", "学生");
    // Even a plain action statement from a 学生 session is refused without leaving any audit row.
    QVERIFY(!RunSql(SqlStatement("delete from score")));
    QCOMPARE(db.count("audit"), 0);
}

void AuditTest::actionStatementRecordsEveryRow()
{
    TestDatabase db;
    AddSchool(db);
    Harness::ActAs("zpx", "管理员");
    // An action statement returns no recordset; an empty LastError then means it succeeded. This
    // one updates both C1 scores, so it leaves two modify rows.
    QVERIFY(!RunSql(SqlStatement("update score set 分数 = 分数 + 1 where 课程编号 = '%1'", {"C1"})));
    QCOMPARE(Module1::LastError(), QString());
    QVERIFY(!RunSql(SqlStatement("insert into course values ('%1', '%2', 3)", {"C7", "化学"})));
    // The table is spelled Stud, yet the record below names it stud.
    QVERIFY(!RunSql(SqlStatement("DELETE FROM Stud WHERE 学号 = '%1'", {"1002"})));   // names in any letter case
    // Four rows in statement order: the two C1 scores each raised by one, 92 to 93 and 70 to 71,
    // the added course with 学分 3, and the deleted student with his whole row, empty columns
    // included.
    QCOMPARE(db.rows("select 操作, 表, 键, 原值, 新值 from audit order by 编号"),
             QList<QStringList>({
                 {"修改", "score", "1001 / C1", R"({"学号":"1001","课程编号":"C1","分数":92,"开课学期":"2023-1"})",
                  R"({"学号":"1001","课程编号":"C1","分数":93,"开课学期":"2023-1"})"},
                 {"修改", "score", "1002 / C1", R"({"学号":"1002","课程编号":"C1","分数":70,"开课学期":"2023-1"})",
                  R"({"学号":"1002","课程编号":"C1","分数":71,"开课学期":"2023-1"})"},
                 {"添加", "course", "C7", "", R"({"课程编号":"C7","课程名称":"化学","学分":3})"},
                 {"删除", "stud", "1002", R"({"学号":"1002","姓名":"李四","性别":"","班级":"K1","年级":"","联系电话":""})", ""},
             }));
    // A write dressed as a query is refused, not run past the audit.
    for (const char *disguised : {"replace into course values ('C7', '化学', 9)",
                                  "with gone as (select 1) delete from score"}) {
        // Neither statement may run: the replace would overwrite C7 and the with-clause hides a
        // delete.
        QVERIFY(!RunSql(SqlStatement(disguised)));
        QVERIFY2(Module1::LastError().contains("不能修改数据"), disguised);
    }
    // Still four, and C7 still has 3 credits and score still has its two rows, so neither
    // disguised write took effect.
    QCOMPARE(db.count("audit"), 4);
    QCOMPARE(db.count("score"), 2);
    QCOMPARE(db.rows("select 学分 from course where 课程编号 = 'C7'"), QList<QStringList>({{"3"}}));
    // Nothing of the statement's bookkeeping is left behind on the file.
    if (!Harness::OnServer())   // a server keeps no notes of its own
        QCOMPARE(db.scalar("select count(*) from sqlite_master where name like 'varnok%'").toInt(), 0);
}

void AuditTest::actionStatementNamesItsTableHoweverWritten_data()
{
    // %1 is the schema the tables live in: main on a file, public on a server.
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("table");
    // Each spelling names the same table with quotes, a schema or blanks around the dot, and the
    // record must still name it plainly.
    QTest::newRow("quoted") << R"(update "score" set 分数 = 60 where 学号 = '1002')" << "score";
    QTest::newRow("schema") << "update %1.score set 分数 = 60 where 学号 = '1002'" << "score";
    QTest::newRow("quoted schema") << R"(UPDATE "%1"."score" SET 分数 = 60 WHERE 学号 = '1002')" << "score";
    QTest::newRow("spaced schema") << "delete from %1 . stud where 学号 = '1002'" << "stud";
    QTest::newRow("insert quoted") << R"(insert into "course"("课程编号", "课程名称", "学分") values ('C7', '化学', 3))" << "course";
}

// However the statement spells its table, the write is checked and recorded
// against that table, and the audit trail cannot be reached through a schema.
void AuditTest::actionStatementNamesItsTableHoweverWritten()
{
    QFETCH(QString, statement);
    QFETCH(QString, table);
    TestDatabase db;
    AddSchool(db);
    // The schema placeholder is filled in here; rows without %1 pass through unchanged.
    const QString sql = statement.arg(Harness::OnServer() ? "public" : "main");
    const QList<QStringList> before = Everything(db);
    Harness::ActAs("stu", "学生");
    // The student is refused however the table is spelled, so a quote or a schema does not slip
    // past the rights check.
    QVERIFY(!RunSql(SqlStatement(sql)));
    QVERIFY2(Module1::LastError().contains("管理员"), qPrintable(Module1::LastError()));
    QCOMPARE(Everything(db), before);

    Harness::ActAs("zpx", "管理员");
    QVERIFY(!RunSql(SqlStatement(sql)));
    QCOMPARE(Module1::LastError(), QString());
    // Exactly one audit row, and it gives the bare table name, not the quoted or schema-qualified
    // spelling.
    QCOMPARE(db.rows("select 表 from audit"), QList<QStringList>({{table}}));

    // Reaching audit through its schema must meet the same refusal as writing it by its bare name.
    const QString audit = QString("update %1.audit set 用户名 = 'x'").arg(Harness::OnServer() ? "public" : "main");
    QVERIFY(!RunSql(SqlStatement(audit)));
    QVERIFY2(Module1::LastError().contains("操作记录"), qPrintable(Module1::LastError()));
    QVERIFY(!RunSql(SqlStatement("update other.score set 分数 = 0")));
    // A schema that is neither main nor public leaves the table unknown, and the statement is
    // refused rather than run unrecorded.
    QCOMPARE(Module1::LastError(), QString("无法确定该语句修改哪个表。"));
}

void AuditTest::auditRowsCannotBeChanged()
{
    TestDatabase db;
    AddSchool(db);
    Harness::ActAs("zpx", "管理员");
    // Deleting 1002's single score writes the one record that the attempts below try to remove or
    // alter.
    QVERIFY(!RunSql(SqlStatement("delete from score where 学号 = '%1'", {"1002"})));
    QCOMPARE(db.count("audit"), 1);

    QVERIFY(!RunSql(SqlStatement("delete from audit")));
    QVERIFY(Module1::LastError().contains("操作记录"));
    // An insert straight into audit is refused as well, so rows come only from the audited writes.
    QVERIFY(!RunSql(SqlStatement("insert into audit (时间, 用户名, 操作, 表, 键) values ('x', 'x', 'x', 'x', 'x')")));
    const RecordsetPtr rows = RunSql(SqlStatement("select * from audit"));
    QVERIFY(rows && !rows->Eof());
    // The recordset path is blocked too: both a delete and an update of a fetched audit row throw.
    QVERIFY_THROWS_EXCEPTION(DbError, rows->Delete());
    rows->Fields("用户名") = "nobody";
    QVERIFY_THROWS_EXCEPTION(DbError, rows->Update());
    // Not even a statement from outside the program changes a row.
    QVERIFY(db.tryExec("update audit set 用户名 = 'nobody'").contains("操作记录不能修改或删除"));
    QVERIFY(db.tryExec("delete from audit").contains("操作记录不能修改或删除"));
    // After every attempt the one original row is unchanged.
    QCOMPARE(db.rows("select 用户名, 操作 from audit"), QList<QStringList>({{"zpx", "删除"}}));
}

void AuditTest::auditRowsOnlyGrowAtTheEnd_data()
{
    QTest::addColumn<QString>("statement");
    // Each statement tries to overwrite a kept row or to add one numbered at or below the current
    // largest.
    QTest::newRow("replace an existing row") << "replace into audit values (2, 'x', 'x', 'x', 'x', 'x', '', '')";
    QTest::newRow("insert or replace the newest row")
        << "insert or replace into audit values (3, 'x', 'x', 'x', 'x', 'x', '', '')";
    QTest::newRow("insert an existing number") << "insert into audit values (1, 'x', 'x', 'x', 'x', 'x', '', '')";
    QTest::newRow("insert or ignore a lower number")
        << "insert or ignore into audit values (0, 'x', 'x', 'x', 'x', 'x', '', '')";
    QTest::newRow("insert the number a missing one reads as")
        << "insert into audit values (-1, 'x', 'x', 'x', 'x', 'x', '', '')";
    QTest::newRow("insert a negative number") << "insert into audit values (-7, 'x', 'x', 'x', 'x', 'x', '', '')";
    QTest::newRow("replace several rows at once")
        << "replace into audit select 编号, 'x', 'x', 'x', 'x', 'x', '', '' from audit";
}

// On a file the triggers are the whole defence: a REPLACE deletes the row it
// overwrites without firing the delete trigger.
void AuditTest::auditRowsOnlyGrowAtTheEnd()
{
    SKIP_ON_SERVER("on a server only the owner may add audit rows at all");
    QFETCH(QString, statement);
    TestDatabase db;
    AddSchool(db);
    Harness::ActAs("zpx", "管理员");
    // Raising every score touches two rows and deleting 1002 one more, so three rows numbered 1 to
    // 3 are kept.
    QVERIFY(!RunSql(SqlStatement("update score set 分数 = 分数 + 1")));
    QVERIFY(!RunSql(SqlStatement("delete from stud where 学号 = '%1'", {"1002"})));
    const QList<QStringList> kept = db.rows("select * from audit order by 编号");
    QCOMPARE(kept.size(), 3);

    // The trigger's message must come back and the kept rows must be identical, field for field.
    QVERIFY2(db.tryExec(statement).contains("操作记录只能在末尾添加"), qPrintable(statement));
    QCOMPARE(db.rows("select * from audit order by 编号"), kept);

    // The next row still goes on at the end.
    QCOMPARE(db.tryExec("insert into audit (时间, 用户名, 操作, 表, 键) values ('t', 'u', 'o', 'x', 'k')"), QString());
    // It takes number 4, right after the three kept rows.
    QCOMPARE(db.rows("select 编号, 用户名 from audit where 编号 > 3"), QList<QStringList>({{"4", "u"}}));
}

// Accounts are recorded like any other row, but a password only as having
// changed: neither the typed text nor its hash reaches the trail.
void AuditTest::accountChangesAreRecordedWithoutPasswords()
{
    TestDatabase db;
    MessageRecorder boxes;
    // Logs in and opens the add-user window through the given menu entry in one step.
    auto *add = Harness::LogInAndOpen<AddUser_m1>(&Ui::MDIForm1::tjyh_m11);
    QVERIFY(add);
    Harness::TypeAll(add, {"amy", "first-pw", "first-pw"});
    // Picks the role choice that the recorded row shows as 学生.
    Click(add->ui.Option2);
    Click(add->ui.Command1);
    auto *change = Harness::Open<ModifyPassword_m12>(Forms::Find<MDIForm1>()->ui.xgmm_m12);
    QVERIFY(change);
    // The account is picked by its shown name, so this changes amy's password rather than the
    // login's own.
    change->ui.DataCombo1->setCurrentIndex(change->ui.DataCombo1->findText("amy"));
    Harness::TypeAll(change, {"first-pw", "second-pw", "second-pw"});
    Click(change->ui.Command1);
    // Exactly these two confirmations, the first with its leading blank, so neither step raised an
    // error box.
    QCOMPARE(boxes.texts(), QStringList({" 用户添加成功！", "修改密码成功！"}));

    // The add records the account without 密码; the change records 密码 only as the word for changed,
    // with the old value lacking it.
    QCOMPARE(db.rows("select 用户名, 操作, 表, 键, 原值, 新值 from audit order by 编号"),
             QList<QStringList>({
                 {"zpx", "添加", "users", "amy", "", R"({"用户名":"amy","角色":"学生"})"},
                 {"zpx", "修改", "users", "amy", R"({"用户名":"amy","角色":"学生"})",
                  R"({"用户名":"amy","角色":"学生","密码":"（已更改）"})"},
             }));
    // A file keeps a hash in the row, a server (which keeps the password and
    // its SCRAM verifier itself) nothing.
    QStringList secrets{"first-pw", "second-pw", "argon2", "SCRAM-SHA-256"};
    // Whatever the users row now keeps for amy is also searched for in the trail.
    const QString stored = db.scalar("select 密码 from users where 用户名 = 'amy'").toString();
    // An empty value is left out, since every text contains the empty string and the check would
    // fail on any row.
    if (!stored.isEmpty())
        secrets << stored;
    for (const QStringList &row : db.rows("select * from audit")) {
        for (const QString &secret : std::as_const(secrets))
            QVERIFY2(!row.join('|').contains(secret), qPrintable(row.join('|')));
    }
}

void AuditTest::upgradeAddsTheAuditNumberTriggers()
{
    SKIP_ON_SERVER("about upgrading database files made by an older version");
    TestDatabase db;
    AddSchool(db);
    // Dropping the two number triggers makes this file look like one made before they existed.
    db.exec("DROP TRIGGER audit_no_old_numbers");
    db.exec("DROP TRIGGER audit_numbers_rise");
    // With them gone, a REPLACE over row 1 succeeds, which is what the upgrade must close.
    QCOMPARE(db.tryExec("replace into audit values (1, 'x', 'x', 'x', 'x', 'x', '', '')"), QString());   // the old hole
    // Upgrade returns the names of what it added, here exactly the two triggers.
    QCOMPARE(DatabaseFile::Upgrade(db.path()), QStringList({"audit_no_old_numbers", "audit_numbers_rise"}));
    QVERIFY(db.tryExec("replace into audit values (1, 'y', 'y', 'y', 'y', 'y', '', '')").contains("操作记录只能在末尾添加"));
    // The second REPLACE was refused, so row 1 still holds the values of the first.
    QCOMPARE(db.rows("select 用户名 from audit"), QList<QStringList>({{"x"}}));
}

void AuditTest::databaseWithoutAuditRefusesWritesUntilUpgraded()
{
    SKIP_ON_SERVER("about upgrading database files made by an older version");
    TestDatabase db;
    AddSchool(db);
    db.exec("DROP TABLE audit");
    // The view is removed too, and the upgrade is expected to recreate it alongside the audit
    // table.
    db.exec("DROP VIEW Q_score_Total_JD");
    MessageRecorder boxes;
    const QList<QStringList> before = Everything(db);
    // The write is refused outright while audit is missing, so no change goes unrecorded.
    Perform("add score", "80");
    QCOMPARE(Everything(db), before);
    // The last message tells the user to run varnok-db upgrade.
    QVERIFY2(boxes.lastText().contains("varnok-db upgrade"), qPrintable(boxes.lastText()));
    Harness::CloseAllWindows();

    // The upgrade lists the table, both keep-rows triggers, both number triggers and the view, in
    // this order.
    QCOMPARE(DatabaseFile::Upgrade(db.path()),
             QStringList({"audit", "audit_keep_rows", "audit_keep_rows_deleted",
                          "audit_no_old_numbers", "audit_numbers_rise", "Q_score_Total_JD"}));
    // Running it again adds nothing, so an upgrade can be repeated without harm.
    QCOMPARE(DatabaseFile::Upgrade(db.path()), QStringList());   // nothing left to add
    boxes.clear();
    Perform("add score", "80");
    // After the upgrade the same window write is stored and leaves one record.
    QCOMPARE(db.rows("select 分数 from score where 学号 = '1002' and 课程编号 = 'C2'"), QList<QStringList>({{"80"}}));
    QCOMPARE(db.count("audit"), 1);
}

void AuditTest::importRecordsEveryRowAsAWindowWould_data()
{
    QTest::addColumn<int>("kind");             // ImportKind
    QTest::addColumn<QString>("file");         // CSV
    QTest::addColumn<bool>("update");
    QTest::addColumn<QList<QStringList>>("records");   // 操作, 表, 键, 原值, 新值 in order
    // On a server the server's triggers write them: each row as stored,
    // whole, and a number as it reads back exactly.
    QTest::addColumn<QList<QStringList>>("onServer");
    const auto student = [](const QString &number, const QString &name, const QString &className) {
        // The server record holds the whole stored row, with the columns a file leaves out written
        // as empty strings.
        return QString(R"({"学号":"%1","姓名":"%2","性别":"","班级":"%3","年级":"","联系电话":""})").arg(number, name, className);
    };
    // Stored before each import (AddSchool): students 1001 张三 and 1002 李四,
    // courses C1 and C2, scores 1001/C1 92 and 1002/C1 70, both of 2023-1.
    QTest::newRow("students added, quotes and backslashes in JSON")
        << int(ImportKind::Students) << QString("学号,姓名,班级\n3001,\"张\"\"三\\\",二班\n3002,王五,\n") << false
        << QList<QStringList>{{"添加", "stud", "3001", "", R"({"学号":"3001","姓名":"张\"三\\","班级":"二班"})"},
                              {"添加", "stud", "3002", "", R"({"学号":"3002","姓名":"王五","班级":""})"}}
        << QList<QStringList>{{"添加", "stud", "3001", "", student("3001", R"(张\"三\\)", "二班")},
                              {"添加", "stud", "3002", "", student("3002", "王五", "")}};
    // With update on, 1001 differs and is changed, 1002 is identical and gives no record, and 3003
    // is new.
    QTest::newRow("students updated: only the file's columns, old and new")
        << int(ImportKind::Students) << QString("学号,姓名\n1001,张三丰\n1002,李四\n3003,赵六\n") << true
        << QList<QStringList>{{"修改", "stud", "1001", R"({"学号":"1001","姓名":"张三"})", R"({"学号":"1001","姓名":"张三丰"})"},
                              {"添加", "stud", "3003", "", R"({"学号":"3003","姓名":"赵六"})"}}
        << QList<QStringList>{{"修改", "stud", "1001", student("1001", "张三", "K1"), student("1001", "张三丰", "K1")},
                              {"添加", "stud", "3003", "", student("3003", "赵六", "")}};
    // Records follow the file's rows, so the change to 1001 sits between the adds in the file's
    // order.
    QTest::newRow("adds around a change keep the file's order")
        << int(ImportKind::Students) << QString("学号,姓名\n3003,赵六\n3004,钱七\n1001,张三丰\n3005,孙八\n") << true
        << QList<QStringList>{{"添加", "stud", "3003", "", R"({"学号":"3003","姓名":"赵六"})"},
                              {"添加", "stud", "3004", "", R"({"学号":"3004","姓名":"钱七"})"},
                              {"修改", "stud", "1001", R"({"学号":"1001","姓名":"张三"})", R"({"学号":"1001","姓名":"张三丰"})"},
                              {"添加", "stud", "3005", "", R"({"学号":"3005","姓名":"孙八"})"}}
        << QList<QStringList>{{"添加", "stud", "3003", "", student("3003", "赵六", "")},
                              {"添加", "stud", "3004", "", student("3004", "钱七", "")},
                              {"修改", "stud", "1001", student("1001", "张三", "K1"), student("1001", "张三丰", "K1")},
                              {"添加", "stud", "3005", "", student("3005", "孙八", "")}};
    // Without update a differing row is skipped and recorded nowhere.
    QTest::newRow("differing rows left alone without update")
        << int(ImportKind::Students) << QString("学号,姓名\n1001,张三丰\n") << false << QList<QStringList>{}
        << QList<QStringList>{};
    // Typed credits are recorded as numbers: 04 becomes 4, 2.50 becomes 2.5 and 1e1 becomes 10.
    QList<QStringList> courses{{"添加", "course", "C7", "", R"({"课程编号":"C7","课程名称":"甲","学分":4})"},
                               {"添加", "course", "C8", "", R"({"课程编号":"C8","课程名称":"乙","学分":2.5})"},
                               {"添加", "course", "C9", "", R"({"课程编号":"C9","课程名称":"丙","学分":10})"},
                               {"添加", "course", "C10", "", R"({"课程编号":"C10","课程名称":"丁","学分":0.125})"},
                               {"添加", "course", "C11", "", R"({"课程编号":"C11","课程名称":"戊","学分":1.23456789012346e+15})"},
                               {"添加", "course", "C12", "", R"({"课程编号":"C12","课程名称":"己","学分":2.5e+20})"}};
    QList<QStringList> exactCourses = courses;
    // A file writes 1234567890123456 with fifteen significant digits, 1.23456789012346e+15, while
    // a server writes all sixteen.
    exactCourses[4][4] = R"({"课程编号":"C11","课程名称":"戊","学分":1.234567890123456e+15})";
    QTest::newRow("credits as numbers, however typed")
        << int(ImportKind::Courses)
        << QString("课程编号,课程名称,学分\nC7,甲,04\nC8,乙,2.50\nC9,丙,1e1\nC10,丁,0.125\n"
                   "C11,戊,1234567890123456\nC12,己,2.5e20\n")
        << false << courses << exactCourses;
    const QList<QStringList> scores{
        {"修改", "score", "1002 / C1", R"({"学号":"1002","课程编号":"C1","分数":70,"开课学期":"2023-1"})",
         R"({"学号":"1002","课程编号":"C1","分数":90.5,"开课学期":"2024-1"})"},
        {"添加", "score", "1001 / C2", "", R"({"学号":"1001","课程编号":"C2","分数":100,"开课学期":"2024-1"})"},
        {"添加", "score", "1002 / C2", "", R"({"学号":"1002","课程编号":"C2","分数":59,"开课学期":"2024-2"})"}};
    // 100.0 is recorded as 100 and 059 as 59; the key joins both columns, as in "1001 / C2".
    QTest::newRow("scores added and changed, keys of two columns")
        << int(ImportKind::Scores)
        << QString("学号,课程编号,分数,开课学期\n1002,C1,90.5,2024-1\n1001,C2,100.0,2024-1\n1002,C2,059,2024-2\n")
        << true << scores << scores;
}

void AuditTest::importRecordsEveryRowAsAWindowWould()
{
    QFETCH(int, kind);
    QFETCH(QString, file);
    QFETCH(bool, update);
    QFETCH(QList<QStringList>, records);
    QFETCH(QList<QStringList>, onServer);
    // A server's triggers record the whole row, so its expectations replace the file's.
    if (Harness::OnServer())
        records = onServer;
    TestDatabase db;
    AddSchool(db);
    const int before = db.count("audit");
    // Before the connection: on a server it writes as the login it was opened with.
    Harness::ActAs("amy", "管理员");
    const auto connection = Module1::Connect(db.connectionString());
    const ImportPlan plan = PlanImport(db, connection, ImportKind(kind), file.toUtf8());
    // The update flag decides whether rows that differ from stored ones are changed or skipped.
    WriteImport(plan, *connection, update);

    // Selects only the records this import added: with before 0 and two new records numbered 1 and
    // 2, the filter is 编号 > 2 - 2, so both come back.
    const QString newer = QStringLiteral(" from audit where 编号 > (select coalesce(max(编号), 0) from audit) - %1 ")
                              .arg(db.count("audit") - before);
    QCOMPARE(db.rows("select 操作, 表, 键, 原值, 新值" + newer + "order by 编号"), records);
    if (records.isEmpty())
        return;
    // One user for the whole import, and one time, the time as every record
    // writes it; a server stamps each of the import's statements with its own.
    const QList<QStringList> who = db.rows("select distinct 时间, 用户名" + newer);
    // On a file every record of one import shares one time and user, so exactly one distinct pair
    // is found.
    if (!Harness::OnServer())
        QCOMPARE(who.size(), 1);
    for (const QStringList &row : who) {
        QCOMPARE(row.at(1), QString("amy"));
        // Whatever the count, each stamp must parse as ISO time with milliseconds.
        QVERIFY2(QDateTime::fromString(row.at(0), Qt::ISODateWithMs).isValid(), qPrintable(row.at(0)));
    }

    // What the import set up to record its rows went with it: a later write
    // on the same connection is recorded once, by its own writer.
    const int after = db.count("audit");
    // A later write run through Audit::RunAction must add exactly one record; a second would mean
    // the import left its own recording in place.
    connection->inTransaction([&] {
        Audit::RunAction(*connection, Module1::CurrentSession(), "stud", [&] {
            QSqlQuery query(connection->database());
            ExecOrThrow(query, "insert into stud (学号, 姓名) values ('9999', '某')");
        });
    });
    QCOMPARE(db.count("audit"), after + 1);
}

void AuditTest::importThatFailsLeavesNoRecorderBehind()
{
    TestDatabase db;
    AddSchool(db);
    const auto connection = Module1::Connect(db.connectionString());
    const ImportPlan plan = PlanImport(db, connection, ImportKind::Students, "学号,姓名\n3001,甲\n3002,乙\n");
    // Another key holder stores 3002 after the preview, so writing the planned 3002 now clashes.
    db.addStudent("3002", "别人");   // another desk takes a key after the preview
    Harness::ActAs("amy", "管理员");
    const int before = db.count("audit");
    // The failed import leaves no records and stores neither row: stud holds 1001, 1002 and the
    // other 3002, which is three.
    QVERIFY_THROWS_EXCEPTION(DbError, WriteImport(plan, *connection, false));
    QCOMPARE(db.count("audit"), before);
    QCOMPARE(db.count("stud"), 3);
    // A plain insert outside Audit::RunAction, so any record it gets can only come from something
    // the import left behind or from the server's trigger.
    connection->inTransaction([&] {
        QSqlQuery query(connection->database());
        ExecOrThrow(query, "insert into stud (学号, 姓名) values ('9999', '某')");
    });
    // No recorder of the import's left to record it: on a file nothing does,
    // on a server the server's own trigger does, once, as it does every write.
    QCOMPARE(db.count("audit"), before + (Harness::OnServer() ? 1 : 0));
}

// A file records an import's added rows as the table's last rows by rowid;
// once a row holds the largest rowid there is, new rows land anywhere, and
// each is recorded as it is written instead.
void AuditTest::importRecordsRowsWhereverTheirRowidsFall()
{
    SKIP_ON_SERVER("rowids are a file's");
    TestDatabase db;
    AddSchool(db);
    // Taking the largest rowid SQLite allows makes it pick unused rowids at random for new rows,
    // so added rows are no longer the last ones.
    db.exec("insert into stud (rowid, 学号, 姓名) values (9223372036854775807, '1999', '末')");
    const auto connection = Module1::Connect(db.connectionString());
    const ImportPlan plan = PlanImport(db, connection, ImportKind::Students, "学号,姓名\n3001,甲\n3002,乙\n3003,丙\n");
    Harness::ActAs("amy", "管理员");
    const int before = db.count("audit");
    WriteImport(plan, *connection, false);
    // All three adds are still recorded, in the file's order, despite their scattered rowids.
    QCOMPARE(db.rows("select 操作, 键, 新值 from audit where 编号 > ? order by 编号", {before}),
             (QList<QStringList>{{"添加", "3001", R"({"学号":"3001","姓名":"甲"})"},
                                 {"添加", "3002", R"({"学号":"3002","姓名":"乙"})"},
                                 {"添加", "3003", R"({"学号":"3003","姓名":"丙"})"}}));
}

void AuditTest::importLeavesTheTrailGuarded_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("taken");      // another desk takes 3002 after the preview: the import fails
    // A nonzero value seeds the trail with a record of that number; zero leaves 编号 null so the
    // table numbers it itself.
    QTest::addColumn<qint64>("numbered"); // the number of the trail's last record before (0: the next one)
    QTest::newRow("adds and a change") << QString("学号,姓名\n3001,甲\n1001,张三丰\n3002,乙\n") << false << qint64(0);
    QTest::newRow("failed import") << QString("学号,姓名\n3001,甲\n3002,乙\n") << true << qint64(0);
    QTest::newRow("trail numbered near the largest there is")
        << QString("学号,姓名\n3001,甲\n3002,乙\n") << false << (Q_INT64_C(1) << 62);
}

// An import on a file may set the trail's per-record number checks aside
// while it holds the file: whatever happens, they are in force after it as
// they were before.
void AuditTest::importLeavesTheTrailGuarded()
{
    SKIP_ON_SERVER("the file's own triggers");
    QFETCH(QString, file);
    QFETCH(bool, taken);
    QFETCH(qint64, numbered);
    TestDatabase db;
    AddSchool(db);
    // Seeds one record so that the import's records must follow some existing number, here
    // possibly one near the top of the range.
    db.exec(QStringLiteral("insert into audit values (%1, 't', 'u', 'o', 'x', 'k', '', '')")
                .arg(numbered ? QString::number(numbered) : QStringLiteral("null")));
    const QString triggers = "select name, sql from sqlite_master where type = 'trigger' order by name";
    // Names and SQL text of every trigger, to compare exactly after the import.
    const QList<QStringList> guards = db.rows(triggers);
    const auto connection = Module1::Connect(db.connectionString());
    const ImportPlan plan = PlanImport(db, connection, ImportKind::Students, file.toUtf8());
    if (taken)
        db.addStudent("3002", "别人");
    const int before = db.count("audit");
    Harness::ActAs("amy", "管理员");
    if (taken) {
        QVERIFY_THROWS_EXCEPTION(DbError, WriteImport(plan, *connection, true));
        QCOMPARE(db.count("audit"), before);
    } else {
        const ImportResult result = WriteImport(plan, *connection, true);
        // One record per added or updated row, counted from the import's own result.
        QCOMPARE(db.count("audit"), before + int(result.added + result.updated));
        // The import's records start right after the last one before it; with the trail numbered
        // 2^62, the first is 2^62 + 1.
        QCOMPARE(db.scalar("select min(编号) from audit where 用户名 = 'amy'").toLongLong(),
                 db.scalar("select max(编号) from audit where 用户名 <> 'amy'").toLongLong() + 1);
    }
    // The triggers are the same in name and text, so any set aside during the import were put back
    // exactly.
    QCOMPARE(db.rows(triggers), guards);
    // Both number checks still refuse, whether the import succeeded or failed.
    QVERIFY(db.tryExec("replace into audit values (1, 'x', 'x', 'x', 'x', 'x', '', '')").contains("操作记录只能在末尾添加"));
    QVERIFY(db.tryExec("insert into audit values (-1, 'x', 'x', 'x', 'x', 'x', '', '')").contains("操作记录只能在末尾添加"));
}

void AuditTest::auditWindowListsNewestFirstAndSearches()
{
    TestDatabase db;
    AddSchool(db);
    Harness::ActAs("amy", "管理员");
    // Three writes by two administrators; newest first, the window lists the delete of 1001, the
    // added C8 and then the change to 1002 / C1.
    RunSql(SqlStatement("update score set 分数 = 60 where 学号 = '%1'", {"1002"}));
    Harness::ActAs("bob", "管理员");
    RunSql(SqlStatement("insert into course values ('%1', '%2', 1)", {"C8", "体育"}));
    RunSql(SqlStatement("delete from stud where 学号 = '%1'", {"1001"}));

    auto *log = Harness::LogInAndOpen<AuditLog>(&Ui::MDIForm1::czjl_m13);
    QVERIFY(log);
    QCOMPARE(log->windowTitle(), QString("操作记录"));
    QCOMPARE(Harness::GridHeadings(log->ui.DataGrid1),
             QStringList({"编号", "时间", "用户名", "操作", "表", "键", "变更"}));
    // Column 5 of the grid is 键.
    const auto keys = [&] { return Harness::GridColumn(log->ui.DataGrid1, 5); };
    QCOMPARE(keys(), QStringList({"1001", "C8", "1002 / C1"}));
    // 表 says what the table holds; the trail keeps the table's name.
    QCOMPARE(Harness::GridColumn(log->ui.DataGrid1, 4), QStringList({"学生", "课程", "成绩"}));
    QCOMPARE(db.rows("select 表 from audit order by 编号 desc"), (QList<QStringList>{{"stud"}, {"course"}, {"score"}}));

    // Each search gives the three boxes' texts and the keys expected: a table is found by its name
    // or its title, in any letter case and by a part of it, and boxes combine, so bob with 成绩
    // finds nothing.
    const QList<std::pair<std::array<QString, 3>, QStringList>> searches{
        {{"amy", "", ""}, {"1002 / C1"}},
        {{"", "stud", ""}, {"1001"}},
        {{"", "学生", ""}, {"1001"}},
        {{"", "课", ""}, {"C8"}},
        {{"bob", "成绩", ""}, {}},
        {{"", "SCORE", ""}, {"1002 / C1"}},
        {{"bob", "", "C"}, {"C8"}},
        {{"", "", "100"}, {"1001", "1002 / C1"}},
        {{"", "", ""}, {"1001", "C8", "1002 / C1"}},
    };
    for (const auto &[texts, found] : searches) {
        // The boxes are retyped in full for each search, so no text carries over from the one
        // before.
        Harness::TypeAll(log, {texts[0], texts[1], texts[2]});
        Click(log->ui.Command1);
        QCOMPARE(keys(), found);
    }
    // Every box is named by its label, for screen readers too.
    QCOMPARE(log->ui.Label1->buddy(), log->ui.Text1);
    QCOMPARE(log->ui.Label2->buddy(), log->ui.Text2);
    QCOMPARE(log->ui.Label3->buddy(), log->ui.Text3);
}

void AuditTest::auditWindowReadsAsARegistrarWrites_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("before");   // as stored
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("change");   // as the window words it
    QTest::newRow("score changed") << "score" << R"({"学号":"1001","课程编号":"C1","分数":69,"开课学期":"2023-1"})"
                                   << R"({"学号":"1001","课程编号":"C1","分数":80,"开课学期":"2023-1"})" << "分数：69 → 80";
    QTest::newRow("password changed") << "users" << R"({"用户名":"amy","角色":"学生"})"
                                      << R"({"用户名":"amy","角色":"学生","密码":"（已更改）"})" << "密码：已更改";
    QTest::newRow("password and role changed") << "users" << R"({"用户名":"amy","角色":"学生"})"
                                               << R"({"用户名":"amy","角色":"管理员","密码":"（已更改）"})"
                                               << "密码：已更改；角色：学生 → 管理员";
    // An add with 150 characters of values must still be shown whole, though the cell is far
    // narrower.
    QTest::newRow("a long change") << "stud" << ""
                                   << QString(R"({"学号":"1001","姓名":"%1","班级":"%2","联系电话":"%3"})")
                                          .arg(QString(40, u'张'), QString(60, u'K'), QString(50, u'9'))
                                   << QString("学号：1001；姓名：%1；班级：%2；联系电话：%3")
                                          .arg(QString(40, u'张'), QString(60, u'K'), QString(50, u'9'));
    // A 表 of 数据库 with no values shows an empty change.
    QTest::newRow("database restored") << "数据库" << "" << "" << "";
    QTest::newRow("two columns changed") << "stud" << R"({"学号":"1001","姓名":"张三","班级":"K1","联系电话":""})"
                                         << R"({"学号":"1001","姓名":"张三","班级":"K2","联系电话":"139"})"
                                         << "班级：K1 → K2；联系电话：（空） → 139";
    QTest::newRow("course added") << "course" << "" << R"({"课程编号":"C9","课程名称":"大学物理","学分":3.5})"
                                  << "课程编号：C9；课程名称：大学物理；学分：3.5";
    // The stored keys come in another order, yet the window lists them in the table's own column
    // order.
    QTest::newRow("score deleted") << "score" << R"({"开课学期":"2023-1","分数":92,"学号":"1001","课程编号":"C1"})" << ""
                                   << "学号：1001；课程编号：C1；分数：92；开课学期：2023-1";
    // Equal old and new values are shown as no change rather than as an empty text.
    QTest::newRow("saved unchanged") << "course" << R"({"课程编号":"C1","学分":4})" << R"({"课程编号":"C1","学分":4})"
                                     << "（无变化）";
    // Values that are not JSON are shown as they are, old then new.
    QTest::newRow("not a record") << "course" << "旧" << "新" << "旧 → 新";
}

void AuditTest::auditWindowReadsAsARegistrarWrites()
{
    QFETCH(QString, table);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, change);
    // The office is eight hours east of UTC.
    const QByteArray zone = qgetenv("TZ");
    // The offset is given the POSIX way, with a minus sign for east of UTC; tzset makes the C
    // library read the new value.
    qputenv("TZ", "CST-8");
    tzset();
    // Restores the caller's zone on every way out: it unsets TZ if it was unset before, or puts
    // back the old value, and then calls tzset again.
    const auto restoreZone = qScopeGuard([zone] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    });
    TestDatabase db;
    // One record written directly, so the window has exactly one row to show and nothing else
    // changes it.
    db.exec("insert into audit (时间, 用户名, 操作, 表, 键, 原值, 新值) values (?, 'amy', '修改', ?, 'k', ?, ?)",
            {"2026-12-13T03:29:44.199Z", table, before, after});

    auto *log = Harness::LogInAndOpen<AuditLog>(&Ui::MDIForm1::czjl_m13);
    QVERIFY(log);
    const QList<QStringList> rows = Harness::GridRows(log->ui.DataGrid1);
    QCOMPARE(rows.size(), 1);
    // 03:29:44.199 UTC plus eight hours is 11:29:44 local time, shown without the milliseconds or
    // the T.
    QCOMPARE(rows[0][1], QString("2026-12-13 11:29:44"));
    QCOMPARE(rows[0][4], AuditTrailView::TableTitle(table));
    QCOMPARE(rows[0][6], change);
    // However wide, the change is read whole: in its tooltip, and below the
    // grid for the selected row.
    DataGrid *grid = log->ui.DataGrid1;
    // Selecting the row fills the detail box below the grid with the full change.
    Harness::SelectRow(grid, 0);
    QCOMPARE(log->ui.Detail->toPlainText(), change);
    const QRect cell = grid->visualRect(grid->model()->index(0, 6));
    // A point four pixels inside the cell's left edge and halfway down it, so the hover lands on
    // column 6 of row 0.
    const QPoint inside = cell.topLeft() + QPoint(4, cell.height() / 2);
    // A tooltip event needs both the viewport's local position and the global screen position of
    // the same point.
    QHelpEvent hover(QEvent::ToolTip, inside, grid->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(grid->viewport(), &hover);
    QCOMPARE(QToolTip::text(), change);
    // Hidden again so the tooltip is not left showing after the check.
    QToolTip::hideText();
    // What is stored stays as it was written.
    QCOMPARE(db.rows("select 时间, 原值, 新值 from audit"), (QList<QStringList>{{"2026-12-13T03:29:44.199Z", before, after}}));
}

QTEST_MAIN(AuditTest)
#include "tst_audit.moc"
