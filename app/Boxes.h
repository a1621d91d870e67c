#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class QLineEdit;
class QWidget;

// A required box and the field name its message uses ("课程编号").
using RequiredBox = std::pair<QLineEdit *, QString>;

// A box's text without the blanks around it, the only form a value is used in.
QString Trimmed(const QLineEdit *box);

// A refused action: `message` in a warning over `window`, then the focus into
// the box to correct (a disabled box cannot take it, and the focus then stays).
void Refuse(QWidget *window, QWidget *box, const QString &message);

// The trimmed texts of `boxes`, tested in order. The first one that is empty
// after trimming is refused with "<field>不能为空！", one with a control or
// invisible character with "<field>含有控制字符或不可见字符！", and nothing is
// returned.
std::optional<QStringList> FilledBoxes(QWidget *window, std::initializer_list<RequiredBox> boxes);

// Empties the boxes in order, as after a successful save; the focus stays.
void EmptyBoxes(const QList<QLineEdit *> &boxes);

// The last steps of an add, modify or delete: runs `write` through TryWrite
// and, when the database took it, reports `done` and empties the boxes. False
// when nothing was written (the warning has been shown, the boxes keep their
// text).
bool SaveThenEmpty(QWidget *window, const std::function<void()> &write, const QString &done,
                   const QList<QLineEdit *> &boxes);
