/*
 * Only when the environment variable is non-empty, installs an application-wide event filter. As
 * each top-level window is shown, the filter writes that window's class and title to standard
 * error.
 */
#include "WindowLog.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>

namespace {

class WindowLog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow()) {
                std::fprintf(stderr, "varnok: shown %s \"%s\"\n", widget->metaObject()->className(),
                             qPrintable(widget->windowTitle()));
                // Flushed at once, so that a process reading the stream sees each line as the
                // window appears.
                std::fflush(stderr);
            }
        }
        // Returning false lets every event go on to its target; the filter only watches.
        return false;
    }
};

} // namespace

void InstallWindowLogWhenAsked()
{
    if (qEnvironmentVariableIsEmpty("VARNOK_LOG_WINDOWS"))
        return;
    qApp->installEventFilter(new WindowLog(qApp));
}
