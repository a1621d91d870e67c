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
#include <QCheckBox>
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
        QSqlQuery query = tryRun(sql, binds);
        if (query.lastError().isValid())
            qFatal("harness: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return query;
    }
    QSqlQuery tryRun(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery query(db_);
        if (query.prepare(sql)) {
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

QString TestDatabase::tryExec(const QString &sql) const
{
    Direct direct(path());
    return direct.tryRun(sql).lastError().databaseText();
}

QVariant TestDatabase::scalar(const QString &sql, const QVariantList &binds) const
{
    Direct direct(path());
    QSqlQuery query = direct.run(sql, binds);
    return query.next() ? query.value(0) : QVariant();
}

QList<QStringList> TestDatabase::rows(const QString &sql, const QVariantList &binds) const
{
    return RowsOf(path(), sql, binds);
}

QList<QStringList> RowsOf(const QString &file, const QString &sql, const QVariantList &binds)
{
    Direct direct(file);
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
