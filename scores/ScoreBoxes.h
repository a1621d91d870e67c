#pragma once

#include <QList>
#include <QString>
#include <optional>

class QLineEdit;
class QWidget;

// What the add-score and modify-score windows read from their four boxes
// (学号, 课程编号, 分数, 开课学期), each trimmed.
struct ScoreEntry {
    QString student;
    QString course;
    QString score;
    QString term;
};

// Reads the four boxes in order and stops at the first empty one, refused as
// FilledBoxes does ("<field>不能为空！"; the modify window's key boxes are
// disabled and keep the focus away).
std::optional<ScoreEntry> ReadScoreBoxes(QWidget *window, const QList<QLineEdit *> &boxes);
