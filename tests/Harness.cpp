#include "Harness.h"

#include "app/Forms.h"
#include "app/Login.h"
#include "app/MDIForm1.h"
#include "data/DatabaseFile.h"
#include "data/Module1.h"
#include "data/Passwords.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>

namespace Harness {

namespace {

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
    explicit Direct(const QString &path)
    {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("harness"));
        db_.setDatabaseName(path);
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db_.open())
            qFatal("harness: cannot open %s", qPrintable(path));
    }
    ~Direct()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("harness"));
    }
    QSqlQuery run(const QString &sql, const QVariantList &binds)
    {
        QSqlQuery query(db_);
        if (!query.prepare(sql))
            qFatal("harness: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        for (const QVariant &bind : binds)
            query.addBindValue(bind);
        if (!query.exec())
            qFatal("harness: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return query;
    }

private:
    QSqlDatabase db_;
};

} // namespace

TestDatabase::TestDatabase()
{
    if (!QFile::copy(TemplateDatabase(), path()))
        qFatal("harness: cannot copy the template database");
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(folder());
    Module1::SetProgramFolder(folder());
}

TestDatabase::~TestDatabase()
{
    QDir::setCurrent(previousDir_);
    Module1::SetProgramFolder({});
}

void TestDatabase::exec(const QString &sql, const QVariantList &binds) const
{
    Direct(path()).run(sql, binds);
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &binds) const
{
    Direct direct(path());
    QSqlQuery query = direct.run(sql, binds);
    return query.next() ? query.value(0) : QVariant();
}

QList<QStringList> TestDatabase::rows(const QString &sql, const QVariantList &binds) const
{
    Direct direct(path());
    QSqlQuery query = direct.run(sql, binds);
    QList<QStringList> result;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i).toString();
        result << row;
    }
    return result;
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

MessageRecorder::MessageRecorder()
{
    MsgBox::SetPresenter([this](QWidget *, const MsgBox::Message &message) {
        messages << message;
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
    // Plain keys for ASCII; other text (Chinese) arrives as an input method
    // commits it, a run at a time.
    qsizetype start = 0;
    while (start < text.size()) {
        const bool ascii = text.at(start).unicode() < 0x80;
        qsizetype end = start;
        while (end < text.size() && (text.at(end).unicode() < 0x80) == ascii)
            ++end;
        const QString run = text.mid(start, end - start);
        if (ascii) {
            QTest::keyClicks(box, run);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(run);
            QApplication::sendEvent(box, &commit);
        }
        start = end;
    }
}

void Click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void Choose(QAction *menuEntry)
{
    menuEntry->trigger();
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

void SelectRow(QTableView *grid, int row)
{
    const QModelIndex cell = grid->model()->index(row, 0);
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
}

QList<QWidget *> TabOrder(QWidget *first)
{
    QList<QWidget *> order{first};
    for (QWidget *w = first->nextInFocusChain(); w && w != first; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(first->window()))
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
