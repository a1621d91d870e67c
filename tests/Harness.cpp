#include "Harness.h"

#include "app/Forms.h"
#include "app/Login.h"
#include "app/MDIForm1.h"
#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "school/DatabaseFile.h"
#include "school/Module1.h"
#include "school/Passwords.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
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
    std::shared_ptr<Connection> connection = Connection::Open(connectionString, Connection::Check::None);
    connection->inTransaction([&] {
        QSqlQuery query(connection->database());
        for (const QString &statement : DatabaseFile::SchemaStatements(DatabaseFile::Engine::Server))
            ExecOrThrow(query, statement);
        ExecOrThrow(query, QStringLiteral("INSERT INTO users (用户名, 密码, 角色) VALUES (?, ?, '管理员')"),
                    {adminName, Passwords::Hash(adminPassword)});
    });
}

namespace {

QString ServerConnection(const QString &database)
{
    return QStringLiteral("Provider=PostgreSQL;") + ServerPairs() + QStringLiteral(";dbname=") + database;
}

// Runs statements on the server's maintenance database (creating and
// dropping the tests' databases).
void OnMaintenanceDatabase(const QStringList &statements)
{
    std::shared_ptr<Connection> connection = Connection::Open(ServerConnection(QStringLiteral("postgres")), Connection::Check::None);
    QSqlQuery query(connection->database());
    for (const QString &statement : statements) {
        if (!query.exec(statement))
            qFatal("harness: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }
}

// One database made per test program on the server, copied for every test
// (CREATE DATABASE … TEMPLATE). It also has a typeof() like SQLite's, so that
// tests read a stored value's kind the same way on both engines, and the
// printf() forms that fixtures' SQL uses.
class ServerTemplate {
public:
    ServerTemplate()
        : name_(QStringLiteral("varnok_tpl_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->bounded(1000000)))
    {
        OnMaintenanceDatabase({QStringLiteral("CREATE DATABASE %1").arg(name_)});
        CreateSharedRoleDatabase(ServerConnection(name_), QStringLiteral("zpx"), QStringLiteral("946"));
        // Unchecked, so not kept open: a template must have no connections.
        std::shared_ptr<Connection> connection = Connection::Open(ServerConnection(name_), Connection::Check::None);
        QSqlQuery query(connection->database());
        for (const QString &function : {
                 QStringLiteral("CREATE FUNCTION typeof(double precision) RETURNS text IMMUTABLE LANGUAGE sql AS "
                                "$$ SELECT CASE WHEN $1 IS NULL THEN 'null' WHEN $1 = trunc($1) AND abs($1) < 9.2e18 "
                                "THEN 'integer' ELSE 'real' END $$"),
                 QStringLiteral("CREATE FUNCTION typeof(text) RETURNS text IMMUTABLE LANGUAGE sql AS "
                                "$$ SELECT CASE WHEN $1 IS NULL THEN 'null' ELSE 'text' END $$"),
                 QStringLiteral("CREATE FUNCTION typeof(integer) RETURNS text IMMUTABLE LANGUAGE sql AS "
                                "$$ SELECT CASE WHEN $1 IS NULL THEN 'null' ELSE 'integer' END $$"),
                 // The two printf forms fixtures use: '%.2f' as the views print
                 // an average, and one zero-padded whole number ('S%05d').
                 QStringLiteral("CREATE FUNCTION printf(text, double precision) RETURNS text IMMUTABLE LANGUAGE sql AS "
                                "$$ SELECT CASE WHEN $1 = '%.2f' THEN varnok_two_decimals($2) "
                                "ELSE regexp_replace($1, '%0([0-9])d', lpad(CAST(CAST($2 AS bigint) AS text), "
                                "CAST(substring($1 from '%0([0-9])d') AS integer), '0')) END $$")}) {
            if (!query.exec(function))
                qFatal("harness: %s", qPrintable(query.lastError().text()));
        }
    }
    ~ServerTemplate()
    {
        OnMaintenanceDatabase({QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_)});
    }
    QString name() const { return name_; }

private:
    QString name_;
};

QString NewServerDatabase()
{
    static ServerTemplate model;
    static int serial = 0;
    const QString name = QStringLiteral("varnok_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    OnMaintenanceDatabase({QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, model.name())});
    return name;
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

class Direct {
public:
    // A database file's path, or a server connection string.
    explicit Direct(const QString &path)
    {
        if (DatabaseFile::IsServerConnection(path)) {
            const ConnectionTarget target = ParseConnectionString(path);
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("harness"));
            db_.setConnectOptions(target.conninfo);
            db_.setUserName(target.user);
        } else {
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("harness"));
            db_.setDatabaseName(path);
            db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        }
        if (!db_.open())
            qFatal("harness: cannot open %s: %s", qPrintable(path), qPrintable(db_.lastError().text()));
    }
    ~Direct()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("harness"));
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

private:
    QSqlDatabase db_;
};

} // namespace

TestDatabase::TestDatabase()
{
    if (OnServer()) {
        serverDatabase_ = NewServerDatabase();
        writeSettings({});
    } else {
        if (!QFile::copy(TemplateDatabase(), path()))
            qFatal("harness: cannot copy the template database");
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(folder());
    Module1::SetProgramFolder(folder());
}

TestDatabase::~TestDatabase()
{
    QDir::setCurrent(previousDir_);
    Module1::SetProgramFolder({});
    if (!serverDatabase_.isEmpty())
        OnMaintenanceDatabase({QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(serverDatabase_)});
}

QString TestDatabase::connectionString() const
{
    return OnServer() ? ServerConnection(serverDatabase_)
                      : QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path();
}

QString TestDatabase::toolConnectionString() const
{
    return connectionString();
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
}

// Where the harness reads and writes directly: the file, or the server database.
static QString DirectTarget(const TestDatabase &db)
{
    return OnServer() ? db.connectionString() : db.path();
}

void TestDatabase::exec(const QString &sql, const QVariantList &binds) const
{
    Direct(DirectTarget(*this)).run(sql, binds);
}

QString TestDatabase::tryExec(const QString &sql) const
{
    Direct direct(DirectTarget(*this));
    return direct.tryRun(sql).lastError().databaseText();
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &binds) const
{
    Direct direct(DirectTarget(*this));
    QSqlQuery query = direct.run(sql, binds);
    return query.next() ? query.value(0) : QVariant();
}

QList<QStringList> TestDatabase::rows(const QString &sql, const QVariantList &binds) const
{
    return RowsOf(DirectTarget(*this), sql, binds);
}

QList<QStringList> RowsOf(const QString &file, const QString &sql, const QVariantList &binds)
{
    Direct direct(file);
    QSqlQuery query = direct.run(sql, binds);
    QList<QStringList> result;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << (query.isNull(i) ? QString() : query.value(i).toString());
        result << row;
    }
    return result;
}

void ActAs(const QString &user, const QString &role)
{
    Module1::CurrentUserName = user;
    Module1::CurrentUserRole = role;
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
    exec(QStringLiteral("INSERT INTO users VALUES (?, ?, ?)"), {name, Passwords::Hash(password), role});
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
