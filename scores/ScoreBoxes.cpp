/*
 * Reads and empties the four score boxes that the add and modify windows share.
 */
#include "ScoreBoxes.h"

#include "app/MsgBox.h"

#include <QLineEdit>

std::optional<ScoreEntry> ReadScoreBoxes(QWidget *window, const std::array<QLineEdit *, 4> &boxes)
{
    static const std::array<QString, 4> fields = {QStringLiteral("学号"), QStringLiteral("课程编号"),
                                                  QStringLiteral("分数"), QStringLiteral("开课学期")};
    std::array<QString, 4> texts;
    for (int i = 0; i < 4; ++i) {
        // Text is trimmed, so a box holding only blanks counts as empty.
        texts[i] = boxes[i]->text().trimmed();
        // The first empty box in order wins: with 分数 and 开课学期 both empty, only "分数不能为空！" is shown.
        if (texts[i].isEmpty()) {
            MsgBox::Warning(window, fields[i] + QStringLiteral("不能为空！"));
            // The modify window's key boxes are disabled and keep the focus away.
            if (boxes[i]->isEnabled())
                boxes[i]->setFocus();
            return std::nullopt;
        }
    }
    return ScoreEntry{texts[0], texts[1], texts[2], texts[3]};
}

void ClearScoreBoxes(const std::array<QLineEdit *, 4> &boxes)
{
    for (QLineEdit *box : boxes)
        box->clear();
}
