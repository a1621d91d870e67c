#pragma once

#include <QString>
#include <array>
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

// Reads the four boxes in order and stops at the first empty one: it shows
// "<field>不能为空！", puts the focus in that box when the box can take it, and
// returns nothing.
std::optional<ScoreEntry> ReadScoreBoxes(QWidget *window, const std::array<QLineEdit *, 4> &boxes);

// Empties the four boxes after a save; the focus stays where it is.
void ClearScoreBoxes(const std::array<QLineEdit *, 4> &boxes);
