#pragma once

#include "app/MsgBox.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

class QAbstractButton;
class QAction;
class QLineEdit;
class QTableView;
class QWidget;
class MDIForm1;

namespace Harness {

// A fresh folder holding its own student.mdb (tables, views, administrator
// zpx / 946), made the program's folder and the current directory for as long
// as the object lives.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();

    QString folder() const { return dir_.path(); }
    QString path() const { return dir_.filePath(QStringLiteral("student.mdb")); }

    // Direct access for fixtures and for reading back what a window wrote.
    void exec(const QString &sql, const QVariantList &binds = {}) const;
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const;
    QList<QStringList> rows(const QString &sql, const QVariantList &binds = {}) const;
    int count(const QString &table) const;

    void addStudent(const QString &number, const QString &name, const QString &className = {}) const;
    void addCourse(const QString &number, const QString &name, const QVariant &credits) const;
    void addScore(const QString &student, const QString &course, const QVariant &score, const QString &term) const;
    void addUser(const QString &name, const QString &password, const QVariant &role) const;   // password stored hashed

private:
    QTemporaryDir dir_;
    QString previousDir_;
};

// Records every message box and answers questions with `answerYes`.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();

    QList<MsgBox::Message> messages;
    bool answerYes = true;

    QString lastText() const { return messages.isEmpty() ? QString() : messages.last().text; }
    QStringList texts() const;
    void clear() { messages.clear(); }
};

// Typing and clicking as a user does.
void Type(QLineEdit *box, const QString &text);   // replaces the box's text
void Click(QAbstractButton *button);
void Choose(QAction *menuEntry);

// What a grid shows: its column headings, and one list of cell texts per row.
QStringList GridHeadings(QTableView *grid);
QList<QStringList> GridRows(QTableView *grid);
// Clicks a row of a grid, making it the current row.
void SelectRow(QTableView *grid, int row);

// The widgets the Tab key visits in `window`, in order, starting from
// `first` (the whole cycle once).
QList<QWidget *> TabOrder(QWidget *first);

// Logs in through the log-in window and returns the main window (nullptr
// when the log-in failed).
MDIForm1 *LogIn(const QString &user = QStringLiteral("zpx"), const QString &password = QStringLiteral("946"));

// Closes every top-level window (between tests).
void CloseAllWindows();

} // namespace Harness
