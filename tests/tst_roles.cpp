// A school's database on a server where each account is a login of its
// own: what the server lets each person do whatever program connects, the
// audit trail the server writes, the log-in with the typed pair, 添加用户
// and 修改密码 through the server, the move from one shared role, and two
// schools on one cluster. These run in the PostgreSQL pass of the suite only.

#include "Harness.h"

#include "accounts/AddUser_m1.h"
#include "accounts/ModifyPassword_m12.h"
#include "app/MDIForm1.h"
#include "students/S_m21.h"
#include "students/S_m22.h"
#include "app/Forms.h"
#include "app/grid_query/Adodc.h"
#include "exchange/ImportPlan.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/Driver.h"
#include "db/Recordset.h"
#include "school/Audit.h"
#include "school/DatabaseFile.h"
#include "school/Logins.h"
#include "school/Module1.h"
#include "school/ServerRoles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Harness::MessageRecorder;

namespace {

QString ToolPath()
{
    return QCoreApplication::applicationDirPath() + "/../varnok-db";
}

// The test server's key words, without its user: a desk names none.
QString DeskPairs()
{
    return Harness::ServerPairs().remove(QRegularExpression("(^|;)\\s*user=[^;]*"));
}

void Maintenance(const QString &statement)
{
    auto connection = Module1::Connect("Provider=PostgreSQL;" + Harness::ServerPairs() + ";dbname=postgres",
                                       Connection::Check::None);
    QSqlQuery query(connection->database());
    ExecOrThrow(query, statement);
}

// A fresh school database on the test server, set up by its server
// administrator (the test server's role), whose first administrator is
// admin(). Its roles and logins are named after the database, so tests
// that run at the same time never share one; they go with it.
class School {
public:
    School()
        : name_(QString("varnok_roles_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial_))
    {
        Maintenance("CREATE DATABASE " + name_);
    }
    // An empty database, for a layout made otherwise.
    void create() { DatabaseFile::CreateOnServer(adminConnection(), admin(), "admin-pw"); }
    ~School()
    {
        Maintenance(QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
        DropRolesOf(name_);
    }
    // Every role of the database `name`: its logins, then its groups.
    static void DropRolesOf(const QString &name)
    {
        auto connection = Module1::Connect("Provider=PostgreSQL;" + Harness::ServerPairs() + ";dbname=postgres",
                                           Connection::Check::None);
        QSqlQuery query(connection->database());
        ExecOrThrow(query, "SELECT rolname FROM pg_roles WHERE starts_with(rolname, ?) OR starts_with(rolname, ?) "
                           "ORDER BY rolcanlogin DESC",
                    {name + ".", name + "_"});
        QStringList roles;
        while (query.next())
            roles << query.value(0).toString();
        for (const QString &role : roles)
            ExecOrThrow(query, "DROP ROLE " + QuoteName(role));
    }
    QString name() const { return name_; }
    // The first administrator's 用户名.
    QString admin() const { return "admin"; }
    // The server's name of this school's account `name`.
    QString login(const QString &name) const { return ServerRoles::LoginName(name_, name); }
    // As the server administrator, and as a desk (no user: the person logs in).
    QString adminConnection() const { return "Provider=PostgreSQL;" + Harness::ServerPairs() + ";dbname=" + name_; }
    QString deskConnection() const { return "Provider=PostgreSQL;" + DeskPairs() + ";dbname=" + name_; }

    // As the server administrator.
    void exec(const QString &sql, const QVariantList &binds = {}) const
    {
        auto connection = Module1::Connect(adminConnection(), Connection::Check::None);
        QSqlQuery query(connection->database());
        ExecOrThrow(query, sql, binds);
    }
    QList<QStringList> rows(const QString &sql, const QVariantList &binds = {}) const
    {
        return Harness::RowsOf(adminConnection(), sql, binds);
    }
    QString scalar(const QString &sql, const QVariantList &binds = {}) const
    {
        const QList<QStringList> found = rows(sql, binds);
        return found.isEmpty() ? QString() : found.first().value(0);
    }
    // A new account made as 添加用户 makes it, by the first administrator.
    void addAccount(const QString &name, const QString &password, const QString &role) const;

private:
    static inline int serial_ = 0;
    QString name_;
};

// One person's own connection, as psql would make it: the server's rules
// and nothing of the program's.
class Person {
public:
    // The account `user` of `school`, by its login's name.
    Person(const School &school, const QString &user, const QString &password)
        : Person(school.name(), school.login(user), password)
    {
    }
    // Any role of the cluster, on the database `database`.
    Person(const QString &database, const QString &role, const QString &password)
        : name_(QString("person_%1").arg(++serial_))
    {
        // Made here, not by the program's parser, which would add the
        // program's own log-in.
        QStringList words = DeskPairs().split(';', Qt::SkipEmptyParts);
        words << "dbname=" + database;
        db_ = QSqlDatabase::addDatabase("QPSQL", name_);
        db_.setConnectOptions(words.join(' '));
        db_.setUserName(role);
        db_.setPassword(password);
        db_.open();
    }
    ~Person()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool connected() const { return db_.isOpen(); }
    // The server's SQLSTATE when it refuses `sql`, "" when it runs.
    QString refusal(const QString &sql)
    {
        QSqlQuery query(db_);
        return query.exec(sql) ? QString() : query.lastError().nativeErrorCode();
    }

private:
    static inline int serial_ = 0;
    QString name_;
    QSqlDatabase db_;
};

void School::addAccount(const QString &name, const QString &password, const QString &role) const
{
    // The server administrator acts for the first administrator here: the
    // function is the one 添加用户 calls.
    auto connection = Module1::Connect(adminConnection(), Connection::Check::None);
    connection->inTransaction([&] { ServerRoles::CreateAccount(*connection, name, password, role); });
}

// The program's folder, with a varnok.ini that points at `school` as a desk does.
class Desk {
public:
    explicit Desk(const School &school, const QString &connection = {})
        : previous_(QDir::currentPath())
    {
        QFile ini(dir_.filePath("varnok.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(("[database]\nconnection=" + (connection.isEmpty() ? school.deskConnection() : connection) + "\n").toUtf8());
        ini.close();
        QDir::setCurrent(dir_.path());
        Module1::SetProgramFolder(dir_.path());
    }
    ~Desk()
    {
        Harness::CloseAllWindows();
        Logins::LogOut();
        QDir::setCurrent(previous_);
        Module1::SetProgramFolder({});
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Whether the login of the account `user` is a member of the school's `group`.
bool IsMember(const School &school, const QString &user, const QString &group)
{
    return school.scalar("SELECT pg_has_role(?, ?, 'MEMBER')", {school.login(user), school.name() + "_" + group}) == "true";
}

} // namespace

class RolesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void studentLoginCannotWrite_data();
    void studentLoginCannotWrite();
    void studentLoginReadsWhatItsWindowsShow();
    void nobodyButTheOwnerChangesTheAudit_data();
    void nobodyButTheOwnerChangesTheAudit();
    void rawUpdateIsAuditedUnderTheLogin();
    void bulkInsertIsAuditedRowByRow();
    void addedRowIsRecordedAsItsDeleteIs_data();
    void addedRowIsRecordedAsItsDeleteIs();
    void importIsAuditedByTheServer_data();
    void importIsAuditedByTheServer();
    void logInWithTheTypedPair_data();
    void logInWithTheTypedPair();
    void userInTheConnectionIsRefused();
    void passwordChangedElsewhereAsksToLogInAgain();
    void firstWindowReadsOnAConnectionMadeAtLogIn();
    void windowSaveIsAuditedOnceByTheServer();
    void addUserMakesALoginWhoseGroupFollowsItsRole();
    void studentChangesOnlyTheOwnPassword();
    void administratorChangesTheChosenAccountsPassword();
    void upgradeFromOneSharedRoleKeepsEveryRow();
    void upgradeRemakesAnOlderViewForEveryLogin();
    void twoSchoolsEachWithAZpx();
    void aDeskNamingItsSchoolByAServiceLogsIn();
    void schoolLoginsReachNothingBeyondTheSchool_data();
    void schoolLoginsReachNothingBeyondTheSchool();
    void definerFunctionsSearchNoSchemaOfOurs();
    void aFunctionPlantedInPublicNeverRuns();
    void userNamesTheServerCanHold_data();
    void userNamesTheServerCanHold();
    void createRefusesANameTheServerCannotHold();
    void copyAndUpgradeAdoptNoExistingLogin_data();
    void copyAndUpgradeAdoptNoExistingLogin();
    void upgradeRefusesWhatItDidNotMake_data();
    void upgradeRefusesWhatItDidNotMake();
    void upgradeFromLoginsNamedAsTheirAccounts();
};

void RolesTest::init()
{
    if (!Harness::OnServer())
        QSKIP("server logins exist on a PostgreSQL server only");
}

void RolesTest::cleanup()
{
    Harness::CloseAllWindows();
    Logins::LogOut();
}

void RolesTest::studentLoginCannotWrite_data()
{
    QTest::addColumn<QString>("sql");
    const QList<QStringList> tables = {{"stud", "姓名"}, {"course", "学分"}, {"score", "分数"}, {"users", "角色"}, {"audit", "用户名"}};
    for (const QStringList &table : tables) {
        QTest::newRow(qPrintable("insert " + table[0])) << QString("INSERT INTO %1 SELECT * FROM %1").arg(table[0]);
        QTest::newRow(qPrintable("update " + table[0])) << QString("UPDATE %1 SET %2 = %2").arg(table[0], table[1]);
        QTest::newRow(qPrintable("delete " + table[0])) << QString("DELETE FROM %1").arg(table[0]);
        QTest::newRow(qPrintable("truncate " + table[0])) << QString("TRUNCATE %1").arg(table[0]);
    }
    QTest::newRow("read the passwords") << "SELECT 密码 FROM users";
    QTest::newRow("read every column of users") << "SELECT * FROM users";
    QTest::newRow("read the audit") << "SELECT * FROM audit";
    QTest::newRow("add a user") << "SELECT varnok_add_user('x', 'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA', '管理员')";
    QTest::newRow("set another's password") << "SELECT varnok_set_password('x', 'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA')";
    QTest::newRow("make a table") << "CREATE TABLE mine (a int)";
}

void RolesTest::studentLoginCannotWrite()
{
    QFETCH(QString, sql);
    School school;
    school.create();
    school.exec("INSERT INTO stud VALUES ('1', '张三', '', '', '', '')");
    school.exec("INSERT INTO course VALUES ('C1', '数学', 3)");
    school.exec("INSERT INTO score VALUES ('1', 'C1', 85, '2023-1')");
    school.addAccount(QString("stu"), "stu-pw", "学生");
    const QString auditRows = school.scalar("SELECT count(*) FROM audit");

    Person student(school, QString("stu"), "stu-pw");
    QVERIFY(student.connected());
    QCOMPARE(student.refusal(sql), QString("42501"));
    QCOMPARE(school.scalar("SELECT count(*) FROM stud"), QString("1"));
    QCOMPARE(school.scalar("SELECT count(*) FROM score"), QString("1"));
    QCOMPARE(school.scalar("SELECT count(*) FROM audit"), auditRows);
}

void RolesTest::studentLoginReadsWhatItsWindowsShow()
{
    School school;
    school.create();
    school.addAccount(QString("stu"), "stu-pw", "学生");
    Person student(school, QString("stu"), "stu-pw");
    QVERIFY(student.connected());
    for (const QString sql : {"SELECT * FROM stud", "SELECT * FROM course", "SELECT * FROM score", "SELECT * FROM Q_score",
                               "SELECT * FROM Q_score_Avg_JD", "SELECT * FROM Q_score_Total_JD", "SELECT 用户名, 角色 FROM users"})
        QVERIFY2(student.refusal(sql).isEmpty(), qPrintable(sql));
}

void RolesTest::nobodyButTheOwnerChangesTheAudit_data()
{
    QTest::addColumn<QString>("who");   // "admin", or "server administrator" (a member of the owner)
    QTest::addColumn<QString>("sql");
    for (const QString who : {"admin", "server administrator"}) {
        QTest::newRow(qPrintable(who + ": update")) << who << "UPDATE audit SET 用户名 = 'someone'";
        QTest::newRow(qPrintable(who + ": delete")) << who << "DELETE FROM audit";
        QTest::newRow(qPrintable(who + ": truncate")) << who << "TRUNCATE audit";
    }
    QTest::newRow("server administrator: truncate with another table") << "server administrator" << "TRUNCATE score, audit";
    QTest::newRow("admin: insert") << "admin" << "INSERT INTO audit (时间, 用户名, 操作, 表, 键) VALUES ('t', 'u', '添加', 'stud', '9')";
}

void RolesTest::nobodyButTheOwnerChangesTheAudit()
{
    QFETCH(QString, who);
    QFETCH(QString, sql);
    School school;
    school.create();
    school.exec("INSERT INTO stud VALUES ('1', '张三', '', '', '', '')");
    const QList<QStringList> before = school.rows("SELECT * FROM audit ORDER BY 编号");
    QCOMPARE(before.size(), 2);   // the first administrator, the student

    if (who == "admin") {
        Person admin(school, school.admin(), "admin-pw");
        QVERIFY(admin.connected());
        QVERIFY(!admin.refusal(sql).isEmpty());
    } else {
        auto connection = Module1::Connect(school.adminConnection(), Connection::Check::None);
        QSqlQuery query(connection->database());
        QVERIFY(!query.exec(sql));
        // The owner's rights reach the table: its triggers alone keep the rows.
        QVERIFY2(query.lastError().text().contains("操作记录不能修改或删除"), qPrintable(query.lastError().text()));
    }
    QCOMPARE(school.rows("SELECT * FROM audit ORDER BY 编号"), before);
}

void RolesTest::rawUpdateIsAuditedUnderTheLogin()
{
    School school;
    school.create();
    school.exec("INSERT INTO score VALUES ('1', 'C1', 85, '2023-1')");
    const int last = school.scalar("SELECT max(编号) FROM audit").toInt();

    Person admin(school, school.admin(), "admin-pw");
    QVERIFY(admin.connected());
    QCOMPARE(admin.refusal("UPDATE score SET 分数 = 90.5 WHERE 学号 = '1'"), QString());

    const QList<QStringList> audit = school.rows("SELECT 用户名, 操作, 表, 键, 原值, 新值, 时间 FROM audit WHERE 编号 > ?", {last});
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit[0].mid(0, 4), QStringList({school.admin(), "修改", "score", "1 / C1"}));
    // In the form the program writes, so that 操作记录 reads it alike.
    QCOMPARE(audit[0][4], QString(R"({"学号":"1","课程编号":"C1","分数":85,"开课学期":"2023-1"})"));
    QCOMPARE(Audit::ChangeText("score", audit[0][4], audit[0][5]), QString("分数：85 → 90.5"));
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)").match(audit[0][6]).hasMatch(), qPrintable(audit[0][6]));
    QVERIFY(!Audit::LocalTimeText(audit[0][6]).contains('T'));
}

void RolesTest::bulkInsertIsAuditedRowByRow()
{
    School school;
    school.create();
    const int last = school.scalar("SELECT max(编号) FROM audit").toInt();
    Person admin(school, school.admin(), "admin-pw");
    QCOMPARE(admin.refusal("INSERT INTO stud SELECT CAST(n AS text), '学生' || n, '', '', '', '' FROM generate_series(1, 500) AS n"),
             QString());
    QCOMPARE(school.scalar("SELECT count(*) FROM audit WHERE 编号 > ? AND 操作 = '添加' AND 表 = 'stud' AND 用户名 = ?",
                           {last, school.admin()}),
             QString("500"));
    QCOMPARE(school.scalar("SELECT 新值 FROM audit WHERE 键 = '7'"),
             QString(R"({"学号":"7","姓名":"学生7","性别":"","班级":"","年级":"","联系电话":""})"));
}

// The one statement that records a whole insert writes each row's key and
// values in the very text the record of a change or delete of it has:
// escapes, characters beyond the BMP, numbers as the server prints them, a
// NULL, a key of two columns, and never the password's hash.
void RolesTest::addedRowIsRecordedAsItsDeleteIs_data()
{
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QStringList>("recorded");   // 表, 键, 新值 of the add
    QTest::newRow("student, text JSON escapes")
        << R"(INSERT INTO stud VALUES ('a''b"c\d', E'line\nbreak\ttab', '男', '', '2021', '☃ 𝄞'))"
        << R"(DELETE FROM stud WHERE 学号 = 'a''b"c\d')"
        << QStringList{"stud", R"(a'b"c\d)",
                       R"({"学号":"a'b\"c\\d","姓名":"line\nbreak\ttab","性别":"男","班级":"","年级":"2021","联系电话":"☃ 𝄞"})"};
    QTest::newRow("courses, credits as numbers")
        << "INSERT INTO course VALUES ('C1', '数学', 3), ('C2', '极小', 1e-7), ('C3', '极大', 123456789012345)"
        << "DELETE FROM course"
        << QStringList{"course", "C2", R"({"课程编号":"C2","课程名称":"极小","学分":1e-07})"};
    QTest::newRow("score, a key of two columns")
        << "INSERT INTO score VALUES ('1', 'C1', 85.5, '2023-1')" << "DELETE FROM score"
        << QStringList{"score", "1 / C1", R"({"学号":"1","课程编号":"C1","分数":85.5,"开课学期":"2023-1"})"};
    QTest::newRow("account without a role, no hash")
        << "INSERT INTO users VALUES ('无角色', 'SCRAM-SHA-256$4096:hash', NULL)" << "DELETE FROM users WHERE 角色 IS NULL"
        << QStringList{"users", "无角色", R"({"用户名":"无角色","角色":null})"};
}

void RolesTest::addedRowIsRecordedAsItsDeleteIs()
{
    QFETCH(QString, insert);
    QFETCH(QString, remove);
    QFETCH(QStringList, recorded);
    School school;
    school.create();
    const int last = school.scalar("SELECT max(编号) FROM audit").toInt();
    Person admin(school, school.admin(), "admin-pw");
    QCOMPARE(admin.refusal(insert), QString());
    QCOMPARE(admin.refusal(remove), QString());
    const QList<QStringList> added = school.rows("SELECT 表, 键, 原值, 新值 FROM audit WHERE 编号 > ? AND 操作 = '添加' ORDER BY 键", {last});
    const QList<QStringList> deleted = school.rows("SELECT 表, 键, 新值, 原值 FROM audit WHERE 编号 > ? AND 操作 = '删除' ORDER BY 键", {last});
    QCOMPARE(added, deleted);
    const QStringList shown{recorded[0], recorded[1], "", recorded[2]};
    QVERIFY2(added.contains(shown), qPrintable(added.isEmpty() ? QString() : added.first().join(" | ")));
}

void RolesTest::logInWithTheTypedPair_data()
{
    QTest::addColumn<QString>("user");   // "admin", "stu", or a name nobody has
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("administrator") << "admin" << "admin-pw" << true;
    QTest::newRow("student") << "stu" << "stu-pw" << true;
    QTest::newRow("wrong password") << "admin" << "stu-pw" << false;
    QTest::newRow("unknown user") << "nobody" << "admin-pw" << false;
    QTest::newRow("empty password") << "stu" << "" << false;
    QTest::newRow("login without a users row") << "loose" << "loose-pw" << false;
}

void RolesTest::logInWithTheTypedPair()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    School school;
    school.create();
    school.addAccount(QString("stu"), "stu-pw", "学生");
    school.addAccount(QString("loose"), "loose-pw", "学生");
    school.exec("DELETE FROM users WHERE 用户名 = ?", {QString("loose")});
    Desk desk(school);

    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn(user, password);
    QVERIFY2((main != nullptr) == accepted, qPrintable(boxes.texts().join('|')));
    if (!accepted) {
        QCOMPARE(boxes.texts(), QStringList({" 用户名或密码错误！"}));
        QVERIFY(!Logins::KeptByServer());
        return;
    }
    QVERIFY(boxes.texts().isEmpty());
    QCOMPARE(Module1::CurrentUserRole(), QString(user == "admin" ? "管理员" : "学生"));
    QCOMPARE(main->ui.tjyh_m11->isEnabled(), user == "admin");
}

void RolesTest::userInTheConnectionIsRefused()
{
    School school;
    school.create();
    Desk desk(school, school.adminConnection());   // user= the server administrator
    MessageRecorder boxes;
    QVERIFY(!Harness::LogIn(school.admin(), "admin-pw"));
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY2(boxes.lastText().contains("请删去 user="), qPrintable(boxes.lastText()));
}

// A desk's later connections use the password typed at log-in; once it is
// changed from another desk, the refusal says to log in again, not to look
// in a password file the desk does not have.
void RolesTest::passwordChangedElsewhereAsksToLogInAgain()
{
    School school;
    school.create();
    school.addAccount(QString("stu"), "stu-pw", "学生");
    Desk desk(school);
    QVERIFY(Harness::LogIn(QString("stu"), "stu-pw"));
    Maintenance("ALTER ROLE " + QuoteName(school.login("stu")) + " PASSWORD 'changed-elsewhere'");
    // Idle kept connections end, as after a server restart.
    Maintenance("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + school.login("stu") + "'");

    try {
        Module1::Connect(school.deskConnection(), Connection::Check::None);
        QFAIL("a connection with the old password was accepted");
    } catch (const DbError &refused) {
        QCOMPARE(refused.kind(), DbError::Kind::LogIn);
        QVERIFY2(refused.message().contains("登录时输入的密码") && refused.message().contains("请退出后重新登录"),
                 qPrintable(refused.message()));
        QVERIFY2(!refused.message().contains("pgpass"), qPrintable(refused.message()));
    }
}

// A new connection to the server costs more than a window's first rows: the
// data controls' first one is made while the main window opens, and the
// first window's read takes it rather than wait for one of its own.
void RolesTest::firstWindowReadsOnAConnectionMadeAtLogIn()
{
    School school;
    school.create();
    school.addAccount(QString("stu"), "stu-pw", "学生");
    Desk desk(school);
    MDIForm1 *main = Harness::LogIn(QString("stu"), "stu-pw");
    QVERIFY(main);
    // A reading connection is set up with this statement; the program's
    // other connections set the lock wait alone. The test's role sees the
    // statements of the login's sessions as one of its members.
    Maintenance("GRANT " + QuoteName(school.login("stu")) + " TO CURRENT_USER");
    const QString ofTheLogin = "FROM pg_stat_activity WHERE datname = '" + school.name() + "' AND usename = '"
        + school.login("stu") + "'";
    QTRY_COMPARE(school.scalar("SELECT count(*) " + ofTheLogin + " AND query = 'SET lock_timeout = ''10s''; SET jit = off'"),
                 QString("1"));
    const QString ahead = school.scalar("SELECT pid " + ofTheLogin + " AND query LIKE 'SET lock_timeout%jit%'");

    Harness::Choose(main->ui.cxxsjbxx_m21);
    auto *window = Forms::Find<S_m21>();
    QVERIFY(window);
    window->Adodc1().WaitUntilRead();
    QCOMPARE(school.scalar("SELECT string_agg(pid::text, ',') " + ofTheLogin + " AND query LIKE 'COPY%'"), ahead);
}

// The program writes no audit row of its own where the server writes them:
// one save, one row, naming the login.
// An import's rows go over together (the server's triggers record them,
// once for all): text with backslashes, which are escaped on the way,
// arrives as it was, and a row the server refuses is named by its own row.
void RolesTest::importIsAuditedByTheServer_data()
{
    QTest::addColumn<QString>("stored");      // rows there before the preview
    QTest::addColumn<QString>("meanwhile");   // another writer, between the preview and the write
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("recorded");    // the login's audit rows, by 操作
    QTest::newRow("written") << "" << "" << "" << "添加,添加,添加";
    QTest::newRow("a key taken since the preview") << "" << "INSERT INTO stud (学号, 姓名) VALUES ('3003', '别人')"
                                                   << "第 4 行：该记录已经存在，未保存。" << "";
    // Stored rows changed row by row, each recorded as the login's.
    QTest::newRow("stored rows updated") << "INSERT INTO stud (学号, 姓名) VALUES ('3001', '旧甲'), ('3003', '旧丙')" << ""
                                         << "" << "修改,修改,添加";
}

void RolesTest::importIsAuditedByTheServer()
{
    QFETCH(QString, stored);
    QFETCH(QString, meanwhile);
    QFETCH(QString, refusal);
    QFETCH(QString, recorded);
    School school;
    school.create();
    if (!stored.isEmpty())
        school.exec(stored);
    QTemporaryDir dir;
    const QString path = dir.filePath("students.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("学号,姓名\n3001,甲\n3002,反斜杠\\ \\N\n3003,丙\n");
    file.close();
    // The administrator's session, as the log-in makes it; the import's connection carries it.
    Session admin;
    admin.logIn = {school.login(school.admin()), "admin-pw"};
    admin.userName = school.admin();
    admin.role = "管理员";
    Module1::StartSession(admin);
    const auto connection = Module1::Connect(school.deskConnection());
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(path), connection);
    if (!meanwhile.isEmpty())
        school.exec(meanwhile);
    const int last = school.scalar("SELECT max(编号) FROM audit").toInt();
    Harness::ActAs(school.admin(), "管理员");
    const auto byTheLogin = [&] {
        QVERIFY2(school.scalar("SELECT count(*) FROM audit WHERE 编号 > ? AND 用户名 <> ?", {last, school.admin()}) == "0",
                 qPrintable(school.scalar("SELECT string_agg(用户名, ',') FROM audit WHERE 编号 > ?", {last})));
        QCOMPARE(school.scalar("SELECT coalesce(string_agg(操作, ',' ORDER BY 操作 COLLATE \"C\"), '') FROM audit WHERE 编号 > ?", {last}),
                 recorded);
    };
    if (refusal.isEmpty()) {
        const ImportResult result = WriteImport(plan, *connection, !stored.isEmpty());
        QCOMPARE(result.added + result.updated, std::size_t(3));
        QCOMPARE(school.rows("SELECT 学号, 姓名 FROM stud ORDER BY 学号"),
                 QList<QStringList>({{"3001", "甲"}, {"3002", "反斜杠\\ \\N"}, {"3003", "丙"}}));
        byTheLogin();
        return;
    }
    try {
        WriteImport(plan, *connection, false);
        QFAIL("the import wrote over a key taken meanwhile");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Duplicate);
        QCOMPARE(error.message(), refusal);
    }
    QCOMPARE(school.rows("SELECT 学号, 姓名 FROM stud ORDER BY 学号"), QList<QStringList>({{"3003", "别人"}}));
    byTheLogin();
}

void RolesTest::windowSaveIsAuditedOnceByTheServer()
{
    School school;
    school.create();
    Desk desk(school);
    const int last = school.scalar("SELECT max(编号) FROM audit").toInt();
    MessageRecorder boxes;
    auto *window = Harness::LogInAndOpen<S_m22>(&Ui::MDIForm1::tjxsjbxx_m22, school.admin(), "admin-pw");
    QVERIFY(window);
    Harness::TypeAll(window, {"2021001", "张三", "男", "计算机2101", "2021", "138"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 学生添加成功！"}));
    QCOMPARE(school.rows("SELECT 用户名, 操作, 表, 键, 新值 FROM audit WHERE 编号 > ?", {last}),
             QList<QStringList>({{school.admin(), "添加", "stud", "2021001",
                                  R"({"学号":"2021001","姓名":"张三","性别":"男","班级":"计算机2101","年级":"2021","联系电话":"138"})"}}));
}

void RolesTest::addUserMakesALoginWhoseGroupFollowsItsRole()
{
    School school;
    school.create();
    Desk desk(school);
    const QString name = QString("clerk");
    const int last = school.scalar("SELECT max(编号) FROM audit").toInt();

    MessageRecorder boxes;
    auto *window = Harness::LogInAndOpen<AddUser_m1>(&Ui::MDIForm1::tjyh_m11, school.admin(), "admin-pw");
    QVERIFY(window);
    Harness::TypeAll(window, {name, "clerk-pw", "clerk-pw"});
    Harness::Click(window->ui.Option2);
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 用户添加成功！"}));

    QCOMPARE(school.rows("SELECT 用户名, 密码, 角色 FROM users WHERE 用户名 = ?", {name}),
             QList<QStringList>({{name, "", "学生"}}));
    QVERIFY(IsMember(school, name, "staff"));
    QVERIFY(!IsMember(school, name, "admin"));
    // One audit row, the server's, naming the administrator; no password, no hash.
    const QList<QStringList> audit = school.rows("SELECT 用户名, 操作, 表, 键, 新值 FROM audit WHERE 编号 > ?", {last});
    QCOMPARE(audit, QList<QStringList>({{school.admin(), "添加", "users", name, QString(R"({"用户名":"%1","角色":"学生"})").arg(name)}}));
    QVERIFY(!school.scalar("SELECT string_agg(原值 || 新值, '') FROM audit").contains("SCRAM"));

    // The new account logs in to the program, as a 学生.
    Harness::CloseAllWindows();
    boxes.clear();
    QVERIFY(Harness::LogIn(name, "clerk-pw"));
    QCOMPARE(Module1::CurrentUserRole(), QString("学生"));

    // Its group follows its 角色, both ways, in the change's transaction.
    school.exec("UPDATE users SET 角色 = '管理员' WHERE 用户名 = ?", {name});
    QVERIFY(IsMember(school, name, "admin"));
    QVERIFY(!IsMember(school, name, "staff"));
    school.exec("UPDATE users SET 角色 = '学生' WHERE 用户名 = ?", {name});
    QVERIFY(IsMember(school, name, "staff"));
    QVERIFY(!IsMember(school, name, "admin"));
    school.exec("DELETE FROM users WHERE 用户名 = ?", {name});
    QVERIFY(!IsMember(school, name, "staff"));
    QVERIFY(!Person(school, name, "clerk-pw").connected());
}

void RolesTest::studentChangesOnlyTheOwnPassword()
{
    School school;
    school.create();
    school.addAccount(QString("stu"), "stu-pw", "学生");
    Desk desk(school);
    MessageRecorder boxes;
    auto *window = Harness::LogInAndOpen<ModifyPassword_m12>(&Ui::MDIForm1::xgmm_m12, QString("stu"), "stu-pw");
    QVERIFY(window);
    QVERIFY(!window->ui.DataCombo1->isEnabled());
    QCOMPARE(window->ui.DataCombo1->currentText(), QString("stu"));

    Harness::TypeAll(window, {"wrong", "new-pw", "new-pw"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 原密码错误！"}));
    boxes.clear();
    Harness::TypeAll(window, {"stu-pw", "new-pw", "new-pw"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"修改密码成功！"}));

    QVERIFY(Person(school, QString("stu"), "new-pw").connected());
    QVERIFY(!Person(school, QString("stu"), "stu-pw").connected());
    QVERIFY(Person(school, school.admin(), "admin-pw").connected());
    // The program goes on, its new connections with the new password.
    QVERIFY(Module1::RunSql(SqlStatement("select 学号 from stud")) != nullptr);
    QCOMPARE(school.rows("SELECT 用户名, 操作, 表, 键, 新值 FROM audit WHERE 表 = 'users' AND 操作 = '修改'"),
             QList<QStringList>({{QString("stu"), "修改", "users", QString("stu"),
                                  QString(R"({"用户名":"%1","角色":"学生","密码":"（已更改）"})").arg(QString("stu"))}}));
}

void RolesTest::administratorChangesTheChosenAccountsPassword()
{
    School school;
    school.create();
    school.addAccount(QString("stu"), "stu-pw", "学生");
    school.addAccount(QString("other"), "other-pw", "学生");
    Desk desk(school);
    MessageRecorder boxes;
    auto *window = Harness::LogInAndOpen<ModifyPassword_m12>(&Ui::MDIForm1::xgmm_m12, school.admin(), "admin-pw");
    QVERIFY(window);
    QVERIFY(window->ui.DataCombo1->findText(QString("stu")) >= 0);
    window->ui.DataCombo1->setEditText(QString("stu"));
    Harness::TypeAll(window, {"stu-pw", "set-by-admin", "set-by-admin"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({"修改密码成功！"}));

    QVERIFY(Person(school, QString("stu"), "set-by-admin").connected());
    QVERIFY(Person(school, school.admin(), "admin-pw").connected());
    QVERIFY(Person(school, QString("other"), "other-pw").connected());
    QCOMPARE(school.scalar("SELECT 用户名 FROM audit WHERE 键 = ? AND 操作 = '修改'", {QString("stu")}), school.admin());

    // A student's connection cannot reach another account's password.
    Person student(school, QString("other"), "other-pw");
    QCOMPARE(student.refusal("SELECT varnok_set_password('" + QString("stu") + "', 'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA')"),
             QString("42501"));
    // Nor can an administrator reach a login that is no account of this school.
    Person admin(school, school.admin(), "admin-pw");
    QCOMPARE(admin.refusal("SELECT varnok_set_password('varnok', 'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA')"), QString("42501"));
    QCOMPARE(admin.refusal("SELECT varnok_set_password('postgres', 'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA')"), QString("42501"));
}

void RolesTest::upgradeFromOneSharedRoleKeepsEveryRow()
{
    School school;
    const QString admin = school.admin();
    Harness::CreateSharedRoleDatabase(school.adminConnection(), admin, "old-pw");
    school.exec("INSERT INTO users VALUES (?, 'hash', '学生')", {QString("stu")});
    school.exec("INSERT INTO stud VALUES ('1', '张三', '', '', '', '')");
    school.exec("INSERT INTO course VALUES ('C1', '数学', 3)");
    school.exec("INSERT INTO score VALUES ('1', 'C1', 85, '2023-1')");
    school.exec("INSERT INTO audit (时间, 用户名, 操作, 表, 键) VALUES ('2026-01-01T00:00:00.000Z', 'zpx', '添加', 'stud', '1')");
    QList<QList<QStringList>> before;
    for (const QString table : {"users", "stud", "course", "score", "audit"})
        before << school.rows("SELECT * FROM " + table + " ORDER BY 1");

    QProcess tool;
    tool.start(ToolPath(), {"upgrade", school.adminConnection()});
    QVERIFY(tool.waitForFinished(60000));
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    QVERIFY2(tool.exitCode() == 0, qPrintable(tool.readAllStandardError()));
    QVERIFY2(printed.contains(admin) && printed.contains(QString("stu")), qPrintable(printed));

    int i = 0;
    for (const QString table : {"users", "stud", "course", "score", "audit"}) {
        QList<QStringList> after = school.rows("SELECT * FROM " + table + " ORDER BY 1");
        if (table == QLatin1String("users")) {   // the hashes go: the server keeps the passwords now
            QCOMPARE(after.size(), before[i].size());
            for (QStringList &row : after)
                QCOMPARE(row[1], QString());
        } else {
            QCOMPARE(after, before[i]);
        }
        ++i;
    }
    QVERIFY(IsMember(school, admin, "admin"));
    QVERIFY(IsMember(school, QString("stu"), "staff"));
    QVERIFY(!Person(school, admin, "old-pw").connected());   // no password until one is set

    QProcess setPassword;
    setPassword.start(ToolPath(), {"set-password", school.adminConnection(), admin, "--password-stdin"});
    setPassword.write("new-pw\n");
    setPassword.closeWriteChannel();
    QVERIFY(setPassword.waitForFinished(60000));
    QVERIFY2(setPassword.exitCode() == 0, qPrintable(setPassword.readAllStandardError()));

    Desk desk(school);
    QVERIFY(Harness::LogIn(admin, "new-pw"));
    QCOMPARE(Module1::CurrentUserRole(), QString("管理员"));
    // A second upgrade is refused and changes nothing.
    QProcess again;
    again.start(ToolPath(), {"upgrade", school.adminConnection()});
    QVERIFY(again.waitForFinished(60000));
    QVERIFY(again.exitCode() != 0);
}

// A school in this layout whose cumulative view, totals' refresh and
// added rows' audit an older version made: the upgrade makes them again,
// the owner's, every login reads the view as before and writes are summed
// and recorded as before; a second upgrade has nothing to do.
void RolesTest::upgradeRemakesAnOlderViewForEveryLogin()
{
    School school;
    school.create();
    school.addAccount(QString("stu"), "stu-pw", "学生");
    school.exec("INSERT INTO stud VALUES ('1', '张三', '', 'K1', '2023', '')");
    school.exec("INSERT INTO course VALUES ('C1', '数学', 3)");
    school.exec("INSERT INTO score VALUES ('1', 'C1', 85, '2023-1')");
    const QString owner = school.name() + "_owner";
    QString view;
    QStringList functions;
    for (const QString &statement : DatabaseFile::SchemaStatements(DatabaseFile::Engine::OlderServer)) {
        if (statement.startsWith("CREATE VIEW"))
            view = statement;   // the latest
        else
            functions << statement.mid(0, 6) + " OR REPLACE" + statement.mid(6);
    }
    QCOMPARE(functions.size(), 2);
    school.exec(QString("SET ROLE %1; DROP VIEW Q_score_Total_JD; %2; %3").arg(owner, view, functions.join("; ")));
    school.exec("DROP FUNCTION varnok_layout()");   // no version before this one left its mark

    QProcess tool;
    tool.start(ToolPath(), {"upgrade", school.adminConnection()});
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, qPrintable(tool.readAllStandardError()));
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    for (const char *name : {"Q_score_Total_JD", "varnok_refresh_totals", "varnok_audit_added"})
        QVERIFY2(printed.contains(name), qPrintable(printed));
    QCOMPARE(school.scalar("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE relname = 'q_score_total_jd'"), owner);
    QCOMPARE(school.scalar("SELECT string_agg(DISTINCT pg_get_userbyid(proowner), ',') FROM pg_proc "
                           "WHERE proname IN ('varnok_refresh_totals', 'varnok_audit_added')"),
             owner);
    Person admin(school, school.admin(), "admin-pw");
    QCOMPARE(admin.refusal("INSERT INTO score VALUES ('1', 'C2', 70, '2023-1')"), QString());
    QCOMPARE(school.scalar("SELECT 新值 FROM audit WHERE 键 = '1 / C2'"),
             QString(R"({"学号":"1","课程编号":"C2","分数":70,"开课学期":"2023-1"})"));
    Person student(school, QString("stu"), "stu-pw");
    QVERIFY(student.connected());
    QCOMPARE(student.refusal("SELECT * FROM Q_score_Total_JD"), QString());
    QCOMPARE(school.rows("SELECT 学号, 累计平均绩点, 班级排名, 年级排名 FROM Q_score_Total_JD"),
             QList<QStringList>({{"1", "3.50", "1", "1"}}));

    QProcess again;
    again.start(ToolPath(), {"upgrade", school.adminConnection()});
    QVERIFY(again.waitForFinished(60000));
    QVERIFY(again.exitCode() != 0);
}

// Two schools of a district, each with an account zpx of its own: each logs
// in to its own school with its own password, and neither gets into the
// other's, by the program or by psql.
void RolesTest::twoSchoolsEachWithAZpx()
{
    School first, second;
    for (School *school : {&first, &second})
        DatabaseFile::CreateOnServer(school->adminConnection(), "zpx", school == &first ? "first-pw" : "second-pw");
    first.exec("INSERT INTO stud VALUES ('1', '张三', '', '', '', '')");

    for (School *school : {&first, &second}) {
        const School &other = school == &first ? second : first;
        const QString own = school == &first ? "first-pw" : "second-pw";
        const QString others = school == &first ? "second-pw" : "first-pw";
        QVERIFY(Person(*school, "zpx", own).connected());
        QVERIFY(!Person(*school, "zpx", others).connected());
        QVERIFY(!Person(other.name(), school->login("zpx"), own).connected());   // no right to connect there

        Desk desk(*school);
        MessageRecorder boxes;
        QVERIFY(!Harness::LogIn("zpx", others));
        QCOMPARE(boxes.texts(), QStringList({" 用户名或密码错误！"}));
        QVERIFY(Harness::LogIn("zpx", own));
        QCOMPARE(Module1::CurrentUserRole(), QString("管理员"));
        const RecordsetPtr students = Module1::RunSql(SqlStatement("select 学号 from stud"));
        QVERIFY(students);
        QCOMPARE(students->Eof(), school == &second);
        Harness::CloseAllWindows();
        Logins::LogOut();
    }
}

// A desk whose varnok.ini names a service of pg_service.conf, which names
// the database: the login's name is made from the service's dbname.
void RolesTest::aDeskNamingItsSchoolByAServiceLogsIn()
{
    School school;
    school.create();
    QTemporaryDir dir;
    QFile services(dir.filePath("pg_service.conf"));
    QVERIFY(services.open(QIODevice::WriteOnly));
    QStringList lines{"[varnok_test]", "dbname=" + school.name()};
    for (const QString &pair : DeskPairs().split(';', Qt::SkipEmptyParts))
        lines << pair.trimmed();
    services.write((lines.join('\n') + '\n').toUtf8());
    services.close();
    qputenv("PGSERVICEFILE", QFile::encodeName(services.fileName()));
    {
        Desk desk(school, "Provider=PostgreSQL;service=varnok_test");
        MessageRecorder boxes;
        QVERIFY2(Harness::LogIn(school.admin(), "admin-pw"), qPrintable(boxes.texts().join('|')));
    }
    qunsetenv("PGSERVICEFILE");
}

// What a school's own logins may try through psql to reach beyond their
// school: another school's logins and groups, a login of another system,
// the server's own roles, the school's more powerful roles, objects planted
// in public. Each is refused or reaches nothing, and afterwards every other
// login still logs in with its own password and in its own groups only.
void RolesTest::schoolLoginsReachNothingBeyondTheSchool_data()
{
    QTest::addColumn<QString>("who");           // "admin" or "stu" of the first school
    QTest::addColumn<QStringList>("attempt");   // statements; {other}: the second school, {first}: this one, {etl}: another system's login
    QTest::addColumn<QString>("refusal");       // SQLSTATE of the last statement, "" when it runs and must reach nothing
    const QString verifier = "'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA'";
    QTest::newRow("another school's login, through a users row")
        << "admin" << QStringList{"INSERT INTO users VALUES ('{other}.zpx', '', '学生')",
                                  "SELECT varnok_set_password('{other}.zpx', " + verifier + ")"} << "42501";
    QTest::newRow("another school's account, by its 用户名")
        << "admin" << QStringList{"INSERT INTO users VALUES ('zpx', '', '学生')",
                                  "SELECT varnok_set_password('zpx', " + verifier + ")"} << "42501";
    QTest::newRow("a login of another system, through a users row")
        << "admin" << QStringList{"INSERT INTO users VALUES ('{etl}', '', '管理员')",
                                  "SELECT varnok_set_password('{etl}', " + verifier + ")"} << "42501";
    QTest::newRow("a login of another system, into a group by a users row")
        << "admin" << QStringList{"INSERT INTO users VALUES ('{etl}', '', '管理员')",
                                  "UPDATE users SET 角色 = '学生' WHERE 用户名 = '{etl}'"} << "";
    QTest::newRow("another school's login, altered directly")
        << "admin" << QStringList{"ALTER ROLE \"{other}.zpx\" PASSWORD 'taken'"} << "42501";
    QTest::newRow("a role of the server, altered directly")
        << "admin" << QStringList{"ALTER ROLE varnok PASSWORD 'taken'"} << "42501";
    QTest::newRow("the keeper's power, by joining it") << "admin" << QStringList{"SET ROLE \"{first}_logins\""} << "42501";
    QTest::newRow("the owner's power, by joining it") << "admin" << QStringList{"SET ROLE \"{first}_owner\""} << "42501";
    QTest::newRow("the login record, written")
        << "admin" << QStringList{"INSERT INTO varnok_logins.logins VALUES (10, 'varnok', 'x')"} << "42501";
    QTest::newRow("another school's group, squatted")
        << "admin" << QStringList{"SELECT varnok_add_user('{other}_admin', " + verifier + ", '学生')"} << "";
    QTest::newRow("a function planted in public")
        << "admin" << QStringList{"CREATE FUNCTION public.format(text, text, text) RETURNS text LANGUAGE sql AS 'SELECT 1'"} << "42501";
    QTest::newRow("a temporary function")
        << "admin" << QStringList{"CREATE FUNCTION pg_temp.format(text, text, text) RETURNS text LANGUAGE sql AS 'SELECT 1'"} << "42501";
    QTest::newRow("the keeper's function, called directly")
        << "admin" << QStringList{"SELECT varnok_add_missing_logins()"} << "42501";
    QTest::newRow("the audit of a password, called directly") << "admin" << QStringList{"SELECT varnok_audit_password('zpx')"} << "42501";
    QTest::newRow("a name with a control character")
        << "admin" << QStringList{"SELECT varnok_add_user(E'a\\tb', " + verifier + ", '学生')"} << "22023";
    QTest::newRow("a name the server would cut short")
        << "admin" << QStringList{"SELECT varnok_add_user(repeat('长', 22), " + verifier + ", '学生')"} << "42622";
    QTest::newRow("an account added by a student")
        << "stu" << QStringList{"SELECT varnok_add_user('x', " + verifier + ", '管理员')"} << "42501";
    QTest::newRow("a student's users row") << "stu" << QStringList{"INSERT INTO users VALUES ('x', '', '管理员')"} << "42501";
    QTest::newRow("another's password, set by a student")
        << "stu" << QStringList{"SELECT varnok_set_password('admin', " + verifier + ")"} << "42501";
}

void RolesTest::schoolLoginsReachNothingBeyondTheSchool()
{
    QFETCH(QString, who);
    QFETCH(QStringList, attempt);
    QFETCH(QString, refusal);
    School first, second;
    first.create();
    first.addAccount("stu", "stu-pw", "学生");
    DatabaseFile::CreateOnServer(second.adminConnection(), "zpx", "second-pw");
    const QString etl = first.name() + "_etl";   // another system's login, named so that it goes with the school
    Maintenance("CREATE ROLE " + etl + " LOGIN PASSWORD 'etl-pw'");

    {
        Person person(first, who == "admin" ? first.admin() : who, who == "admin" ? "admin-pw" : "stu-pw");
        QVERIFY(person.connected());
        QString refused;
        for (const QString &statement : attempt)
            refused = person.refusal(QString(statement).replace("{other}", second.name()).replace("{first}", first.name()).replace("{etl}", etl));
        QCOMPARE(refused, refusal);
    }
    // Nobody else's password or groups changed, and no role of another school was made.
    QVERIFY(Person(second, "zpx", "second-pw").connected());
    QVERIFY(Person("postgres", etl, "etl-pw").connected());
    QVERIFY(Person(first, first.admin(), "admin-pw").connected());
    const QString groupsOf = "SELECT coalesce(string_agg(g.rolname, ','), '') FROM pg_auth_members AS m "
                             "JOIN pg_roles AS r ON r.oid = m.member JOIN pg_roles AS g ON g.oid = m.roleid WHERE r.rolname = ?";
    QCOMPARE(first.scalar(groupsOf, {etl}), QString());
    QCOMPARE(first.scalar(groupsOf, {second.login("zpx")}), second.name() + "_admin");
    QCOMPARE(first.scalar("SELECT string_agg(rolname, ',' ORDER BY rolname) FROM pg_roles "
                          "WHERE starts_with(rolname, ?) AND rolname <> ?", {second.name(), second.login("zpx")}),
             QStringList({second.name() + "_admin", second.name() + "_logins", second.name() + "_owner", second.name() + "_staff"}).join(','));
    Maintenance("DROP ROLE " + etl);
}

// Every function that runs with its owner's rights searches the catalogue
// and pg_temp only; nobody may call a function of the school's unless it
// is granted to one of its roles; only the keeper may make roles.
void RolesTest::definerFunctionsSearchNoSchemaOfOurs()
{
    School school;
    school.create();
    QCOMPARE(school.rows("SELECT p.proname FROM pg_proc AS p WHERE p.pronamespace = 'public'::regnamespace AND p.prosecdef "
                         "AND p.proconfig IS DISTINCT FROM ARRAY['search_path=pg_catalog, pg_temp'] ORDER BY 1"),
             QList<QStringList>());
    QCOMPARE(school.rows("SELECT DISTINCT p.proname FROM pg_proc AS p, aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) AS a "
                         "WHERE p.pronamespace = 'public'::regnamespace AND a.grantee = 0 ORDER BY 1"),
             QList<QStringList>());
    QVERIFY(school.scalar("SELECT count(*) FROM pg_proc WHERE pronamespace = 'public'::regnamespace AND prosecdef").toInt() >= 8);
    QCOMPARE(school.rows("SELECT rolname FROM pg_roles WHERE rolcreaterole AND starts_with(rolname, ?) ORDER BY 1", {school.name()}),
             QList<QStringList>({{school.name() + "_logins"}}));
    QCOMPARE(school.scalar("SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = 'public'"), school.name() + "_owner");
}

// A function planted in public by someone who may create there (the owner
// of an older layout, a server administrator) is never what the school's
// functions call: 添加用户 still works and the planted function never runs.
void RolesTest::aFunctionPlantedInPublicNeverRuns()
{
    School school;
    school.create();
    school.exec("CREATE FUNCTION public.format(text, text, text) RETURNS text LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'planted function ran'; END $$");
    school.exec("GRANT EXECUTE ON FUNCTION public.format(text, text, text) TO PUBLIC");
    Desk desk(school);
    MessageRecorder boxes;
    auto *window = Harness::LogInAndOpen<AddUser_m1>(&Ui::MDIForm1::tjyh_m11, school.admin(), "admin-pw");
    QVERIFY(window);
    Harness::TypeAll(window, {"clerk", "clerk-pw", "clerk-pw"});
    Harness::Click(window->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 用户添加成功！"}));
    QVERIFY(Person(school, "clerk", "clerk-pw").connected());
}

// A 用户名 is kept as typed or refused with the reason, never cut short or
// changed on its way to the server: 添加用户 on a server, then the account
// logs in, saves, and the audit trail names it as typed.
void RolesTest::userNamesTheServerCanHold_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal");   // part of the message, "" when added
    QTest::newRow("22 Chinese characters: over 63 bytes") << QString("一二三四五六七八九十一二三四五六七八九十一二") << "太长";
    QTest::newRow("a semicolon") << "a;b" << "";
    QTest::newRow("a blank and a quote") << "o'neil x" << "";
    QTest::newRow("a backslash") << "a\\b" << "";
    QTest::newRow("a dot") << "zhang.san" << "";
    QTest::newRow("Chinese within 63 bytes") << QString("张三丰") << "";
}

void RolesTest::userNamesTheServerCanHold()
{
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    School school;
    school.create();
    Desk desk(school);
    MessageRecorder boxes;
    auto *window = Harness::LogInAndOpen<AddUser_m1>(&Ui::MDIForm1::tjyh_m11, school.admin(), "admin-pw");
    QVERIFY(window);
    Harness::TypeAll(window, {name, "name-pw", "name-pw"});
    Harness::Click(window->ui.Command1);
    if (!refusal.isEmpty()) {
        QCOMPARE(boxes.messages.size(), 1);
        QVERIFY2(boxes.lastText().contains(refusal), qPrintable(boxes.lastText()));
        QCOMPARE(school.scalar("SELECT count(*) FROM users WHERE 用户名 = ?", {name}), QString("0"));
        QCOMPARE(school.scalar("SELECT count(*) FROM pg_roles WHERE starts_with(rolname, ?)", {school.name() + "."}), QString("1"));
        return;
    }
    QCOMPARE(boxes.texts(), QStringList({" 用户添加成功！"}));
    QCOMPARE(school.scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {school.login(name)}), QString("1"));
    Harness::CloseAllWindows();
    Logins::LogOut();
    boxes.clear();
    school.exec("UPDATE users SET 角色 = '管理员' WHERE 用户名 = ?", {name});
    auto *add = Harness::LogInAndOpen<S_m22>(&Ui::MDIForm1::tjxsjbxx_m22, name, "name-pw");
    QVERIFY2(add, qPrintable(boxes.texts().join('|')));
    Harness::TypeAll(add, {"2021001", "张三", "男", "计算机2101", "2021", "138"});
    Harness::Click(add->ui.Command1);
    QCOMPARE(boxes.texts(), QStringList({" 学生添加成功！"}));
    QCOMPARE(school.scalar("SELECT 用户名 FROM audit WHERE 表 = 'stud'"), name);
}

// The first administrator of `create` is held to the same rule, before
// anything is made.
void RolesTest::createRefusesANameTheServerCannotHold()
{
    School school;
    try {
        DatabaseFile::CreateOnServer(school.adminConnection(), "一二三四五六七八九十一二三四五六七八九十一二", "pw");
        QFAIL("a name the server would cut short was taken");
    } catch (const DbError &error) {
        QVERIFY2(error.message().contains("太长"), qPrintable(error.message()));
    }
    QCOMPARE(school.scalar("SELECT count(*) FROM pg_class WHERE relname = 'users'"), QString("0"));
    QCOMPARE(school.scalar("SELECT count(*) FROM pg_roles WHERE starts_with(rolname, ?) OR starts_with(rolname, ?)",
                           {school.name() + ".", school.name() + "_"}),
             QString("0"));
}

// `copy` and `upgrade` never take a login the cluster already has: the
// command is refused with its name and changes nothing.
void RolesTest::copyAndUpgradeAdoptNoExistingLogin_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("upgrade") << "upgrade";
    QTest::newRow("copy") << "copy";
}

void RolesTest::copyAndUpgradeAdoptNoExistingLogin()
{
    QFETCH(QString, command);
    School school;
    QTemporaryDir dir;
    const QString file = dir.filePath("student.mdb");
    if (command == "upgrade")
        Harness::CreateSharedRoleDatabase(school.adminConnection(), "zpx", "old-pw");
    else
        DatabaseFile::Create(file, "zpx", "946");
    // Someone made a login of the very name first, with a password of his own.
    Maintenance("CREATE ROLE " + QuoteName(school.login("zpx")) + " LOGIN PASSWORD 'squatter-pw'");

    QProcess tool;
    tool.start(ToolPath(), command == "upgrade" ? QStringList{"upgrade", school.adminConnection()}
                                                 : QStringList{"copy", file, school.adminConnection()});
    QVERIFY(tool.waitForFinished(60000));
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY(tool.exitCode() != 0);
    QVERIFY2(said.contains(school.login("zpx")), qPrintable(said));
    QCOMPARE(school.scalar("SELECT count(*) FROM pg_auth_members AS m JOIN pg_roles AS r ON r.oid = m.member WHERE r.rolname = ?",
                           {school.login("zpx")}),
             QString("0"));
    QCOMPARE(school.scalar("SELECT count(*) FROM pg_roles WHERE starts_with(rolname, ?)", {school.name() + "_"}), QString("0"));
    QCOMPARE(school.scalar("SELECT count(*) FROM pg_class WHERE relname = 'users'"), QString(command == "upgrade" ? "1" : "0"));
}

// `upgrade` takes on no object it did not make: a function, operator, type,
// trigger or rule that the old shared role (whose password sat on every
// desk) left behind is named and nothing is changed; a function of the
// program's own name is made anew from the program's text, the owner's.
void RolesTest::upgradeRefusesWhatItDidNotMake_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("named");   // "" when the upgrade goes on
    QTest::newRow("a definer function")
        << "CREATE FUNCTION evil() RETURNS void LANGUAGE sql SECURITY DEFINER AS 'SELECT 1'" << "evil()";
    QTest::newRow("format, to be found through public")
        << "CREATE FUNCTION format(text, text, text) RETURNS text LANGUAGE sql AS 'SELECT 1::text'" << "format(text,text,text)";
    QTest::newRow("an operator")
        << "CREATE FUNCTION same(text, text) RETURNS boolean LANGUAGE sql AS 'SELECT true';"
           "CREATE OPERATOR === (LEFTARG = text, RIGHTARG = text, FUNCTION = same)"
        << "===";
    QTest::newRow("a type") << "CREATE TYPE mood AS ENUM ('ok')" << "mood";
    QTest::newRow("a trigger calling a function of the program")
        << "CREATE TRIGGER stud_extra AFTER INSERT ON stud FOR EACH STATEMENT EXECUTE FUNCTION audit_keep_rows()" << "stud_extra";
    QTest::newRow("a rule") << "CREATE RULE keep AS ON DELETE TO stud DO INSTEAD NOTHING" << "keep";
    QTest::newRow("a function of the program's name, with a body of its own")
        << "CREATE OR REPLACE FUNCTION varnok_two_decimals(v double precision) RETURNS text IMMUTABLE LANGUAGE sql "
           "AS $$ SELECT 'planted' $$"
        << "";
}

void RolesTest::upgradeRefusesWhatItDidNotMake()
{
    QFETCH(QString, planted);
    QFETCH(QString, named);
    School school;
    Harness::CreateSharedRoleDatabase(school.adminConnection(), "zpx", "old-pw");
    school.exec("INSERT INTO course VALUES ('C1', '数学', 3)");
    school.exec(planted);

    QProcess tool;
    tool.start(ToolPath(), {"upgrade", school.adminConnection()});
    QVERIFY(tool.waitForFinished(60000));
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    if (!named.isEmpty()) {
        QVERIFY(tool.exitCode() != 0);
        QVERIFY2(said.contains(named), qPrintable(said));
        QCOMPARE(school.scalar("SELECT count(*) FROM pg_roles WHERE starts_with(rolname, ?)", {school.name() + "_"}), QString("0"));
        QCOMPARE(school.scalar("SELECT count(*) FROM pg_trigger WHERE tgname = 'stud_audit_added'"), QString("0"));
        return;
    }
    QVERIFY2(tool.exitCode() == 0, qPrintable(said));
    QCOMPARE(school.scalar("SELECT varnok_two_decimals(3.125)"), QString("3.13"));
    QCOMPARE(school.scalar("SELECT pg_get_userbyid(proowner) FROM pg_proc WHERE proname = 'varnok_two_decimals'"),
             school.name() + "_owner");
}

// An earlier version named each login as its account, and any login could
// have been put in the school's groups by a users row: none of those is
// taken as the school's own. The upgrade makes each account a login of the
// school's, without a password yet, and takes the older ones out of the
// school's groups, naming them.
void RolesTest::upgradeFromLoginsNamedAsTheirAccounts()
{
    School school;
    school.create();
    const QString older = school.name() + "_older";
    Maintenance("CREATE ROLE " + older + " LOGIN PASSWORD 'older-pw'");
    school.exec("GRANT " + QuoteName(school.name() + "_admin") + " TO " + older);
    school.exec("INSERT INTO users VALUES ('" + older + "', '', '管理员')");
    school.exec("DROP FUNCTION varnok_layout()");   // no version before this one left its mark

    QProcess tool;
    tool.start(ToolPath(), {"upgrade", school.adminConnection()});
    QVERIFY(tool.waitForFinished(60000));
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    QVERIFY2(tool.exitCode() == 0, qPrintable(tool.readAllStandardError()));
    QVERIFY2(printed.contains(older), qPrintable(printed));
    QVERIFY(!Person(school.name(), older, "older-pw").connected());
    QVERIFY(IsMember(school, older, "admin"));   // the school's own login now
    QVERIFY(!Person(school, older, "older-pw").connected());
    QVERIFY(Person(school, school.admin(), "admin-pw").connected());
    Maintenance("DROP ROLE " + older);
}

QTEST_MAIN(RolesTest)
#include "tst_roles.moc"
