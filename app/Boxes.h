#pragma once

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

// The trimmed texts of `boxes`, tested in order. The first one that is empty
// after trimming shows "<field>不能为空！", takes the focus (a disabled box
// cannot, and the focus then stays) and nothing is returned.
std::optional<QStringList> FilledBoxes(QWidget *window, std::initializer_list<RequiredBox> boxes);

// Empties the boxes in order, as after a successful save; the focus stays.
void EmptyBoxes(std::initializer_list<QLineEdit *> boxes);

// The last steps of an add or modify: runs `write` through TryWrite and, when
// the database took it, reports `done` and empties the boxes. False when
// nothing was written (the warning has been shown, the boxes keep their text).
bool SaveThenEmpty(QWidget *window, const std::function<void()> &write, const QString &done,
                   std::initializer_list<QLineEdit *> boxes);
