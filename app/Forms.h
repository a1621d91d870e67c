#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <typeindex>

// The window registry: one instance per window class, created on first use
// (its load step runs in the constructor), shown modeless, and destroyed when
// closed so that the next opening loads it afresh.
class Forms {
public:
    // The open instance, created if there is none. Not shown.
    template <typename Window>
    static Window &Get()
    {
        QPointer<QWidget> &slot = instances()[std::type_index(typeid(Window))];
        if (!slot) {
            auto *window = new Window();
            window->setAttribute(Qt::WA_DeleteOnClose);
            slot = window;
        }
        return *static_cast<Window *>(slot.data());
    }

    // The open instance or nullptr.
    template <typename Window>
    static Window *Find()
    {
        const QPointer<QWidget> slot = instances().value(std::type_index(typeid(Window)));
        return static_cast<Window *>(slot.data());
    }

    // Creates if needed, then shows it (centred on `owner` when it was
    // hidden) and brings it forward.
    template <typename Window>
    static Window &Show(QWidget *owner)
    {
        Window &window = Get<Window>();
        ShowWindow(&window, owner);
        return window;
    }

    static void ShowWindow(QWidget *window, QWidget *owner);
    // Centred on the screen, for the log-in and main windows.
    static void CenterOnScreen(QWidget *window);

private:
    static QHash<std::type_index, QPointer<QWidget>> &instances();
};
