#include "ScoreBoxes.h"

#include "app/Boxes.h"

std::optional<ScoreEntry> ReadScoreBoxes(QWidget *window, const QList<QLineEdit *> &boxes)
{
    const auto texts = FilledBoxes(window, {{boxes[0], QStringLiteral("学号")},
                                            {boxes[1], QStringLiteral("课程编号")},
                                            {boxes[2], QStringLiteral("分数")},
                                            {boxes[3], QStringLiteral("开课学期")}});
    if (!texts)
        return std::nullopt;
    return ScoreEntry{texts->at(0), texts->at(1), texts->at(2), texts->at(3)};
}
