#pragma once

#include "app/MsgBox.h"

#include <QWidget>

// A refused action: the warning, then the focus into the box to correct.
inline void Refuse(QWidget *box, const QString &message)
{
    MsgBox::Warning(box->window(), message);
    box->setFocus();
}
