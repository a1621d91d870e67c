/*
 * Helpers for form windows: reading required boxes, refusing with a warning and focus, and
 * finishing a write.
 */
#include "Boxes.h"

#include "MsgBox.h"
#include "WindowDb.h"

#include "school/Tables.h"

#include <QLineEdit>

QString Trimmed(const QLineEdit *box)
{
    return box->text().trimmed();
}

void Refuse(QWidget *window, QWidget *box, const QString &message)
{
    MsgBox::Warning(window, message);
    box->setFocus();
}

std::optional<QStringList> FilledBoxes(QWidget *window, std::initializer_list<RequiredBox> boxes)
{
    QStringList texts;
    for (const auto &[box, field] : boxes) {
        texts << Trimmed(box);
        // Checking stops at the first failing box, and later boxes are not examined. Example:
        // Text1 filled and Text2 blank gives "密码不能为空！" with the focus on Text2.
        if (texts.last().isEmpty()) {
            Refuse(window, box, field + QStringLiteral("不能为空！"));
            return std::nullopt;
        }
        if (Tables::HasHiddenCharacter(texts.last())) {
            Refuse(window, box, field + QStringLiteral("含有控制字符或不可见字符！"));
            return std::nullopt;
        }
    }
    return texts;
}

void EmptyBoxes(const QList<QLineEdit *> &boxes)
{
    for (QLineEdit *box : boxes)
        box->clear();
}

bool SaveThenEmpty(QWidget *window, const std::function<void()> &write, const QString &done,
                   const QList<QLineEdit *> &boxes)
{
    // A failed write returns before the boxes are emptied, so the typed text stays for another
    // try.
    if (!TryWrite(window, write))
        return false;
    // Success is reported through MsgBox::Warning as well.
    MsgBox::Warning(window, done);
    EmptyBoxes(boxes);
    return true;
}
