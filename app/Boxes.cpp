#include "Boxes.h"

#include "MsgBox.h"
#include "WindowDb.h"

#include <QLineEdit>

std::optional<QStringList> FilledBoxes(QWidget *window, std::initializer_list<RequiredBox> boxes)
{
    QStringList texts;
    for (const auto &[box, field] : boxes) {
        texts << box->text().trimmed();
        if (texts.last().isEmpty()) {
            MsgBox::Warning(window, field + QStringLiteral("不能为空！"));
            box->setFocus();
            return std::nullopt;
        }
    }
    return texts;
}

void EmptyBoxes(std::initializer_list<QLineEdit *> boxes)
{
    for (QLineEdit *box : boxes)
        box->clear();
}

bool SaveThenEmpty(QWidget *window, const std::function<void()> &write, const QString &done,
                   std::initializer_list<QLineEdit *> boxes)
{
    if (!TryWrite(window, write))
        return false;
    MsgBox::Warning(window, done);
    EmptyBoxes(boxes);
    return true;
}
