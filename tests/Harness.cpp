#include "Harness.h"

#include "app/Forms.h"
#include "app/Login.h"
#include "app/MDIForm1.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/SqlStatement.h"
#include "school/DatabaseFile.h"
#include "school/Logins.h"
#include "school/Module1.h"
#include "school/Passwords.h"
#include "school/ServerRoles.h"
#include "school/Session.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QThread>
#include <QTest>

// The tests run the program as main() does: Qt's system locale read as
// Chinese before the test's QApplication is made.
[[maybe_unused]] static const bool kChineseSystemLocale = (MsgBox::UseChineseSystemLocale(), true);

namespace Harness {

bool OnServer()
{
    static const bool server = qEnvironmentVariable("VARNOK_TEST_ENGINE").compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0;
    return server;
}

QString ServerPairs()
{
    if (!OnServer())
        return {};
    const QString pairs = qEnvironmentVariable("VARNOK_TEST_SERVER");
    if (pairs.isEmpty())
        qFatal("harness: VARNOK_TEST_ENGINE=postgresql needs VARNOK_TEST_SERVER (host=…;port=…;user=…)");
    return pairs;
}

void CreateSharedRoleDatabase(const QString &connectionString, const QString &adminName, const QString &adminPassword)
{
    std::shared_ptr<Connection> connection = Module1::Connect(connectionString, Connection::Check::None);
    connection->inTransaction([&] {
        QSqlQuery query(connection->database());
        for (const QString &statement : DatabaseFile::SchemaStatements(DatabaseFile::Engine::Server))
            ExecOrThrow(query, statement);
        ExecOrThrow(query, QStringLiteral("INSERT INTO users (用户名, 密码, 角色) VALUES (?, ?, '管理员')"),
                    {adminName, Passwords::Hash(adminPassword)});
    });
}

namespace {

// The test server's key words without its user: what a desk's varnok.ini names.
QString DeskPairs()
{
    QStringList pairs;
    for (const QString &pair : ServerPairs().split(u';', Qt::SkipEmptyParts)) {
        if (pair.section(u'=', 0, 0).trimmed().compare(QLatin1String("user"), Qt::CaseInsensitive) != 0)
            pairs << pair;
    }
    return pairs.join(u';');
}

// The server administrator's connection to `database`.
QString ServerConnection(const QString &database)
{
    return QStringLiteral("Provider=PostgreSQL;") + ServerPairs() + QStringLiteral(";dbname=") + database;
}

// Runs statements on the server's maintenance database (creating and
// dropping the tests' databases); the first result's first column of each row.
QStringList OnMaintenanceDatabase(const QStringList &statements, const QVariantList &binds = {})
{
    std::shared_ptr<Connection> connection = Module1::Connect(ServerConnection(QStringLiteral("postgres")), Connection::Check::None);
    QSqlQuery query(connection->database());
    QStringList values;
    for (const QString &statement : statements) {
        bool done = false;
        if (binds.isEmpty()) {
            done = query.exec(statement);
        } else if (query.prepare(statement)) {
            for (const QVariant &bind : binds)
                query.addBindValue(bind);
            done = query.exec();
        }
        if (!done)
            qFatal("harness: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        while (query.isSelect() && query.next())
            values << query.value(0).toString();
    }
    return values;
}

// The databases and roles a test program whose process had this one's id
// left behind when it died: a new school of the same name would be refused.
void DropLeftovers(const QString &prefix)
{
    const QStringList databases = OnMaintenanceDatabase(
        {QStringLiteral("SELECT datname FROM pg_catalog.pg_database WHERE starts_with(datname, ?)")}, {prefix});
    for (const QString &database : databases)
        DropServerDatabase(database);
    const QStringList roles = OnMaintenanceDatabase(
        {QStringLiteral("SELECT rolname FROM pg_catalog.pg_roles WHERE starts_with(rolname, ?)")}, {prefix});
    for (const QString &role : roles)
        OnMaintenanceDatabase({QStringLiteral("DROP ROLE IF EXISTS %1").arg(QuoteName(role))});
}

QString NewServerDatabase()
{
    static int serial = 0;
    const QString prefix = QStringLiteral("varnok_%1_").arg(QCoreApplication::applicationPid());
    if (serial == 0)
        DropLeftovers(prefix);
    const QString name = prefix + QString::number(++serial);
    OnMaintenanceDatabase({QStringLiteral("CREATE DATABASE %1").arg(name)});
    return name;
}

// What a new school's server database needs to be the fixture a file's
// template is. Its trail starts empty, as a file's does: `create` records
// the first administrator, which the file's template does not. And what
// fixtures and tests read with on both engines: a typeof() like SQLite's, so
// that tests read a stored value's kind the same way, and the printf() forms
// that fixtures' SQL uses, in a schema of their own on the database's search
// path (`upgrade` refuses a school's schema holding functions the program
// did not make).
void PrepareFixture(const QString &database)
{
    std::shared_ptr<Connection> connection = Module1::Connect(ServerConnection(database), Connection::Check::None);
    QSqlQuery query(connection->database());
    for (const QString &statement : {
             QStringLiteral("BEGIN"),
             QStringLiteral("ALTER TABLE public.audit DISABLE TRIGGER audit_keep_all_rows"),
             QStringLiteral("TRUNCATE public.audit RESTART IDENTITY"),
             QStringLiteral("ALTER TABLE public.audit ENABLE TRIGGER audit_keep_all_rows"),
             QStringLiteral("COMMIT"),
             QStringLiteral("CREATE SCHEMA harness"),
             QStringLiteral("GRANT USAGE ON SCHEMA harness TO PUBLIC"),
             QStringLiteral("CREATE FUNCTION harness.typeof(double precision) RETURNS text IMMUTABLE LANGUAGE sql AS "
                            "$$ SELECT CASE WHEN $1 IS NULL THEN 'null' WHEN $1 = trunc($1) AND abs($1) < 9.2e18 "
                            "THEN 'integer' ELSE 'real' END $$"),
             QStringLiteral("CREATE FUNCTION harness.typeof(text) RETURNS text IMMUTABLE LANGUAGE sql AS "
                            "$$ SELECT CASE WHEN $1 IS NULL THEN 'null' ELSE 'text' END $$"),
             QStringLiteral("CREATE FUNCTION harness.typeof(integer) RETURNS text IMMUTABLE LANGUAGE sql AS "
                            "$$ SELECT CASE WHEN $1 IS NULL THEN 'null' ELSE 'integer' END $$"),
             // The two printf forms fixtures use: '%.2f' as the views print
             // an average, and one zero-padded whole number ('S%05d').
             QStringLiteral("CREATE FUNCTION harness.printf(text, double precision) RETURNS text IMMUTABLE LANGUAGE sql AS "
                            "$$ SELECT CASE WHEN $1 = '%.2f' THEN public.varnok_two_decimals($2) "
                            "ELSE regexp_replace($1, '%0([0-9])d', lpad(CAST(CAST($2 AS bigint) AS text), "
                            "CAST(substring($1 from '%0([0-9])d') AS integer), '0')) END $$"),
             QStringLiteral("ALTER DATABASE %1 SET search_path = \"$user\", public, harness").arg(database)}) {
        if (!query.exec(statement))
            qFatal("harness: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }
}

// The databases alive, newest last: ActAs logs in to the newest.
QList<const TestDatabase *> &LiveDatabases()
{
    static QList<const TestDatabase *> live;
    return live;
}

// One database made per test program, copied for every test.
QString TemplateDatabase()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("template.mdb"));
        DatabaseFile::Create(file, QStringLiteral("zpx"), QStringLiteral("946"));
        return file;
    }();
    return path;
}

} // namespace

// A connection of the harness's own: fixtures and reading back, as the file's
// or the server's administrator.
class Direct {
public:
    // A database file's path, or a server connection string: a connection of
    // its own for as long as the object lives.
    explicit Direct(const QString &path)
        : name_(QStringLiteral("harness"))
    {
        open(path);
    }
    // The connection kept under `kept` for a server database (opened at its
    // first use, opened again when the server dropped it): a new connection
    // for each fixture statement cost more than the statement.
    Direct(const QString &path, const QString &kept)
        : name_(kept), kept_(true)
    {
        db_ = QSqlDatabase::database(kept, false);
        if (db_.isValid() && db_.isOpen() && !QSqlQuery(QStringLiteral("SELECT 1"), db_).lastError().isValid())
            return;
        db_ = QSqlDatabase();
        Forget(kept);
        open(path);
    }
    ~Direct()
    {
        db_ = QSqlDatabase();
        if (!kept_)
            Forget(name_);
    }
    // Closes and removes the connection `name`, if there is one.
    static void Forget(const QString &name)
    {
        if (!QSqlDatabase::contains(name))
            return;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlQuery run(const QString &sql, const QVariantList &binds)
    {
        QSqlQuery query = tryRun(sql, binds);
        if (query.lastError().isValid())
            qFatal("harness: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return query;
    }
    QSqlQuery tryRun(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery query(db_);
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);   // a server's number as its own text
        if (binds.isEmpty()) {
            query.exec(sql);
        } else if (query.prepare(sql)) {
            for (const QVariant &bind : binds)
                query.addBindValue(bind);
            query.exec();
        }
        return query;
    }
    // A fixture's statement: on a server its writes skip the audit triggers
    // of the tables it names, inside its own transaction (so no other
    // connection ever sees them off). The trail then holds what the program
    // wrote, as a file's does. The totals' triggers stay on.
    QSqlQuery tryRunAsFixture(const QString &sql, const QVariantList &binds = {})
    {
        static const QRegularExpression audited(QStringLiteral("\\b(users|stud|course|score)\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        QStringList tables;
        for (QRegularExpressionMatchIterator it = audited.globalMatch(sql); it.hasNext();) {
            const QString table = it.next().captured(1).toLower();
            if (!tables.contains(table))
                tables << table;
        }
        if (db_.driverName() != QLatin1String("QPSQL") || tables.isEmpty())
            return tryRun(sql, binds);
        if (!db_.transaction())
            qFatal("harness: %s", qPrintable(db_.lastError().text()));
        QStringList on;
        QSqlQuery list = run(QStringLiteral("SELECT t.oid FROM pg_catalog.pg_trigger AS t JOIN pg_catalog.pg_class AS c ON c.oid = t.tgrelid "
                                            "WHERE c.relnamespace = 'public'::regnamespace AND NOT t.tgisinternal "
                                            "AND t.tgname ~ '_audit_(added|changed)$' AND t.tgenabled <> 'D' AND c.relname IN ('%1')")
                                 .arg(tables.join(QLatin1String("', '"))),
                             {});
        while (list.next())
            on << QString::number(list.value(0).toLongLong());
        setTriggers(on, QStringLiteral("DISABLE"));
        QSqlQuery query = tryRun(sql, binds);
        if (query.lastError().isValid()) {
            db_.rollback();
            return query;
        }
        // Back on, unless the statement dropped them with their table.
        setTriggers(on, QStringLiteral("ENABLE"));
        if (!db_.commit())
            qFatal("harness: %s", qPrintable(db_.lastError().text()));
        return query;
    }

private:
    void open(const QString &path)
    {
        if (DatabaseFile::IsServerConnection(path)) {
            const ConnectionTarget target = ParseConnectionString(path);
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
            db_.setConnectOptions(target.conninfo);
            db_.setUserName(target.user);
        } else {
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
            db_.setDatabaseName(path);
            db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        }
        if (!db_.open())
            qFatal("harness: cannot open %s: %s", qPrintable(path), qPrintable(db_.lastError().text()));
    }

    // ENABLE or DISABLE the triggers of these oids that still exist.
    void setTriggers(const QStringList &oids, const QString &action)
    {
        if (oids.isEmpty())
            return;
        QSqlQuery list = run(QStringLiteral("SELECT c.relname, t.tgname FROM pg_catalog.pg_trigger AS t "
                                            "JOIN pg_catalog.pg_class AS c ON c.oid = t.tgrelid WHERE t.oid IN (%1) ORDER BY 1, 2")
                                 .arg(oids.join(u',')),
                             {});
        QMap<QString, QStringList> byTable;
        while (list.next())
            byTable[list.value(0).toString()] << QStringLiteral("%1 TRIGGER %2").arg(action, QuoteName(list.value(1).toString()));
        for (auto it = byTable.cbegin(); it != byTable.cend(); ++it)
            run(QStringLiteral("ALTER TABLE public.%1 %2").arg(QuoteName(it.key()), it.value().join(QLatin1String(", "))), {});
    }

    QString name_;
    bool kept_ = false;
    QSqlDatabase db_;
};

namespace {

// The rows a query gives, as text.
QList<QStringList> TextOf(QSqlQuery query)
{
    QList<QStringList> result;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << (query.isNull(i) ? QString() : query.value(i).toString());
        result << row;
    }
    return result;
}

} // namespace

void DropServerDatabase(const QString &database)
{
    OnMaintenanceDatabase({QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(QuoteName(database))});
    // Logins first, then the groups they were in, the keeper, the owner.
    QStringList roles = OnMaintenanceDatabase(
        {QStringLiteral("SELECT rolname FROM pg_catalog.pg_roles WHERE starts_with(rolname, ?) ORDER BY 1")},
        {database + u'.'});
    for (const char *suffix : {"_admin", "_staff", "_logins", "_owner"})
        roles << database + QLatin1String(suffix);
    QStringList quoted;
    for (const QString &role : roles)
        quoted << QuoteName(role);
    OnMaintenanceDatabase({QStringLiteral("DROP ROLE IF EXISTS %1").arg(quoted.join(QLatin1String(", ")))});
}

TestDatabase::TestDatabase()
    : home_(QThread::currentThread())
{
    if (OnServer()) {
        serverDatabase_ = NewServerDatabase();
        try {
            DatabaseFile::CreateOnServer(toolConnectionString(), QStringLiteral("zpx"), QStringLiteral("946"));
        } catch (const DbError &error) {
            qFatal("harness: cannot set up %s: %s", qPrintable(serverDatabase_), qPrintable(error.message()));
        }
        PrepareFixture(serverDatabase_);
        passwords_.insert(QStringLiteral("zpx"), QStringLiteral("946"));
        writeSettings({});
    } else {
        if (!QFile::copy(TemplateDatabase(), path()))
            qFatal("harness: cannot copy the template database");
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(folder());
    Module1::SetProgramFolder(folder());
    LiveDatabases() << this;
    if (OnServer())
        logInAs(QStringLiteral("zpx"), AdministratorRole());
}

TestDatabase::~TestDatabase()
{
    LiveDatabases().removeOne(this);
    if (OnServer())
        Logins::LogOut();
    QDir::setCurrent(previousDir_);
    Module1::SetProgramFolder({});
    if (!serverDatabase_.isEmpty()) {
        Direct::Forget(QStringLiteral("harness-") + serverDatabase_);
        DropServerDatabase(serverDatabase_);
    }
}

QString TestDatabase::connectionString() const
{
    return OnServer() ? QStringLiteral("Provider=PostgreSQL;") + DeskPairs() + QStringLiteral(";dbname=") + serverDatabase_
                      : QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path();
}

QString TestDatabase::toolConnectionString() const
{
    return OnServer() ? ServerConnection(serverDatabase_) : connectionString();
}

bool TestDatabase::logsIn(const QString &user, const QString &password) const
{
    if (!OnServer())
        return Passwords::Verify(scalar(QStringLiteral("SELECT 密码 FROM users WHERE 用户名 = ?"), {user}).toString(), password);
    const ConnectionTarget target = ParseConnectionString(toolConnectionString());
    return Driver::For(target.provider).acceptsLogIn(target, ServerRoles::LoginName(serverDatabase_, user), password);
}

void TestDatabase::logInAs(const QString &user, const QString &role) const
{
    if (!passwords_.contains(user)) {
        const QString password = QStringLiteral("session-") + user;
        std::shared_ptr<Connection> connection = Module1::Connect(toolConnectionString(), Connection::Check::None);
        const ServerRoles::Names names = ServerRoles::For(*connection);
        const QString login = ServerRoles::LoginName(serverDatabase_, user);
        const QString verifier = connection->driver().passwordVerifier(*connection, login, password);
        // As varnok_add_user makes one, less the users row.
        connection->inTransaction([&] {
            QSqlQuery query(connection->database());
            ExecOrThrow(query, QStringLiteral("SET LOCAL ROLE %1").arg(QuoteName(names.keeper)));
            ExecOrThrow(query, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2").arg(QuoteName(login), SqlStatement::Quote(verifier)));
            ExecOrThrow(query, QStringLiteral("INSERT INTO varnok_logins.logins (login, rolname, 用户名) "
                                              "SELECT r.oid, r.rolname, ? FROM pg_catalog.pg_roles AS r WHERE r.rolname = ?"),
                        {user, login});
            ExecOrThrow(query, QStringLiteral("GRANT %1 TO %2")
                                   .arg(QuoteName(role == AdministratorRole() ? names.admin : names.staff), QuoteName(login)));
            ExecOrThrow(query, QStringLiteral("RESET ROLE"));
        });
        passwords_.insert(user, password);
    }
    if (Logins::LogIn(user, passwords_.value(user)) != Logins::LogInResult::Accepted)
        qFatal("harness: the server refused the log-in of %s to %s", qPrintable(user), qPrintable(serverDatabase_));
    Module1::SetCurrentUserRole(role);   // as the main window reads it from the users table
}

void TestDatabase::writeSettings(const QString &settings) const
{
    QFile ini(folder() + QStringLiteral("/varnok.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("harness: cannot write varnok.ini");
    QString text = settings;
    if (OnServer())
        text += QStringLiteral("\n[database]\nconnection=") + connectionString() + u'\n';
    ini.write(text.toUtf8());
    Module1::ReloadSettings();
}

// Where the harness reads and writes directly: the file, or the server
// database as its administrator, on the connection kept for it (on the
// thread that made the database; another thread gets one of its own).
std::unique_ptr<Direct> TestDatabase::direct() const
{
    if (!OnServer())
        return std::make_unique<Direct>(path());
    if (QThread::currentThread() != home_)
        return std::make_unique<Direct>(toolConnectionString());
    return std::make_unique<Direct>(toolConnectionString(), QStringLiteral("harness-") + serverDatabase_);
}

void TestDatabase::exec(const QString &sql, const QVariantList &binds) const
{
    const QSqlQuery query = direct()->tryRunAsFixture(sql, binds);
    if (query.lastError().isValid())
        qFatal("harness: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
}

QString TestDatabase::tryExec(const QString &sql) const
{
    return direct()->tryRunAsFixture(sql).lastError().databaseText();
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &binds) const
{
    const std::unique_ptr<Direct> connection = direct();
    QSqlQuery query = connection->run(sql, binds);
    return query.next() ? query.value(0) : QVariant();
}

QList<QStringList> TestDatabase::rows(const QString &sql, const QVariantList &binds) const
{
    return TextOf(direct()->run(sql, binds));
}

QList<QStringList> RowsOf(const QString &file, const QString &sql, const QVariantList &binds)
{
    return TextOf(Direct(file).run(sql, binds));
}

void ActAs(const QString &user, const QString &role)
{
    // The log-in starts the session; the user and role are then the ones asked for.
    if (OnServer() && !LiveDatabases().isEmpty())
        LiveDatabases().last()->logInAs(user, role);
    Module1::SetCurrentUser(user, role);
}

int TestDatabase::count(const QString &table) const
{
    return scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
}

void TestDatabase::addStudent(const QString &number, const QString &name, const QString &className) const
{
    exec(QStringLiteral("INSERT INTO stud VALUES (?, ?, '', ?, '', '')"), {number, name, className.isNull() ? QStringLiteral("") : className});
}

void TestDatabase::addCourse(const QString &number, const QString &name, const QVariant &credits) const
{
    exec(QStringLiteral("INSERT INTO course VALUES (?, ?, ?)"), {number, name, credits});
}

void TestDatabase::addScore(const QString &student, const QString &course, const QVariant &score, const QString &term) const
{
    exec(QStringLiteral("INSERT INTO score VALUES (?, ?, ?, ?)"), {student, course, score, term});
}

void TestDatabase::addUser(const QString &name, const QString &password, const QVariant &role) const
{
    if (!OnServer()) {
        exec(QStringLiteral("INSERT INTO users VALUES (?, ?, ?)"), {name, Passwords::Hash(password), role});
        return;
    }
    std::shared_ptr<Connection> connection = Module1::Connect(toolConnectionString(), Connection::Check::None);
    connection->inTransaction([&] {
        // A fixture: no audit row, as on a file.
        QSqlQuery query(connection->database());
        ExecOrThrow(query, QStringLiteral("ALTER TABLE public.users DISABLE TRIGGER users_audit_added"));
        ServerRoles::CreateAccount(*connection, name, password, role.toString());
        ExecOrThrow(query, QStringLiteral("ALTER TABLE public.users ENABLE TRIGGER users_audit_added"));
    });
    passwords_.insert(name, password);
}

void TestDatabase::addTrigger(const QString &name, const QString &when, const QString &fileAction,
                              const QString &serverAction) const
{
    if (OnServer()) {
        exec(QStringLiteral("create function %1() returns trigger language plpgsql as $$ begin %2 end $$").arg(name, serverAction));
        exec(QStringLiteral("create trigger %1 %2 for each row execute function %1()").arg(name, when));
    } else {
        exec(QStringLiteral("create trigger %1 %2 begin %3 end").arg(name, when, fileAction));
    }
}

MessageRecorder::MessageRecorder()
{
    MsgBox::SetPresenter([this](QWidget *, const MsgBox::Message &message) {
        if (onMessage)
            onMessage(message);
        messages << message;
        if (message.kind == MsgBox::Kind::FileSaved)
            return openFolder;
        return message.kind == MsgBox::Kind::Question && answerYes;
    });
}

MessageRecorder::~MessageRecorder()
{
    MsgBox::SetPresenter({});
}

QStringList MessageRecorder::texts() const
{
    QStringList list;
    for (const MsgBox::Message &message : messages)
        list << message.text;
    return list;
}

void Type(QLineEdit *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Delete);
        return;
    }
    // ASCII comes from the keyboard; anything else (Chinese) the way an input
    // method delivers it, as committed text.
    qsizetype i = 0;
    while (i < text.size()) {
        const bool ascii = text.at(i).unicode() < 0x80;
        qsizetype end = i;
        while (end < text.size() && (text.at(end).unicode() < 0x80) == ascii)
            ++end;
        if (ascii) {
            QTest::keyClicks(box, text.mid(i, end - i));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(text.mid(i, end - i));
            QApplication::sendEvent(box, &commit);
        }
        i = end;
    }
}

void Click(QAbstractButton *button)
{
    const bool radio = qobject_cast<QRadioButton *>(button);
    if (!radio && !qobject_cast<QCheckBox *>(button)) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, {}, indicator.center());
}

void Choose(QAction *menuEntry)
{
    menuEntry->trigger();
}

QList<QLineEdit *> Boxes(QWidget *window)
{
    QList<QLineEdit *> boxes;
    while (auto *box = window->findChild<QLineEdit *>(QStringLiteral("Text%1").arg(boxes.size() + 1)))
        boxes << box;
    return boxes;
}

QStringList BoxTexts(QWidget *window)
{
    QStringList texts;
    for (QLineEdit *box : Boxes(window))
        texts << box->text();
    return texts;
}

void TypeAll(QWidget *window, const QStringList &texts)
{
    const QList<QLineEdit *> boxes = Boxes(window);
    for (int i = 0; i < boxes.size(); ++i)
        Type(boxes[i], texts.value(i));
}

QStringList GridHeadings(QTableView *grid)
{
    QStringList headings;
    const QAbstractItemModel *model = grid->model();
    for (int c = 0; c < model->columnCount(); ++c)
        headings << model->headerData(c, Qt::Horizontal).toString();
    return headings;
}

QList<QStringList> GridRows(QTableView *grid)
{
    QList<QStringList> rows;
    const QAbstractItemModel *model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c)
            row << model->index(r, c).data().toString();
        rows << row;
    }
    return rows;
}

QStringList GridColumn(QTableView *grid, int column)
{
    QStringList cells;
    for (const QStringList &row : GridRows(grid))
        cells << row.at(column);
    return cells;
}

void SelectRow(QTableView *grid, int row)
{
    const QModelIndex cell = grid->model()->index(row, 0);
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
}

bool SelectGridRow(QTableView *grid, const QString &first, const QString &second)
{
    const QList<QStringList> rows = GridRows(grid);
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r][0] == first && (second.isEmpty() || rows[r][1] == second)) {
            SelectRow(grid, r);
            return true;
        }
    }
    return false;
}

QList<QWidget *> TabOrder(QWidget *first)
{
    QList<QWidget *> order{first};
    for (QWidget *w = first->nextInFocusChain(); w && w != first; w = w->nextInFocusChain()) {
        // As Qt's own Tab handling: a widget that hands its focus to another
        // (the text part of an editable combo box) is not a stop of its own.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled()
            && w->isVisibleTo(first->window()))
            order << w;
    }
    return order;
}

MDIForm1 *LogIn(const QString &user, const QString &password)
{
    auto *login = new Login();
    login->setAttribute(Qt::WA_DeleteOnClose);
    Forms::CenterOnScreen(login);
    Type(login->ui.Text1, user);
    Type(login->ui.Text2, password);
    Click(login->ui.Command1);
    if (login->isVisible()) {
        login->close();
        return nullptr;
    }
    return Forms::Find<MDIForm1>();
}

void CloseAllWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->close();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace Harness
