/*
 * One QPointer per window class, and centring of windows that are being shown.
 */
#include "Forms.h"

#include <QGuiApplication>
#include <QScreen>

QHash<std::type_index, QPointer<QWidget>> &Forms::instances()
{
    // QPointer turns null when a closed window deletes itself, so the next Get creates a fresh
    // instance.
    static QHash<std::type_index, QPointer<QWidget>> map;
    return map;
}

void Forms::ShowWindow(QWidget *window, QWidget *owner)
{
    if (!window->isVisible()) {
        // The owner's frame, or without one the available area of the window's screen.
        const QRect area = owner ? owner->frameGeometry() : window->screen()->availableGeometry();
        // Adjusting the size first makes the centring use the final frame.
        window->adjustSize();
        QRect frame = window->frameGeometry();
        frame.moveCenter(area.center());
        window->move(frame.topLeft());
        window->show();
    }
    // Raising and activating happen even for a window that is already visible.
    window->raise();
    window->activateWindow();
}

void Forms::CenterOnScreen(QWidget *window)
{
    ShowWindow(window, nullptr);
}
