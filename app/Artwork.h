#pragma once

#include <QPixmap>

// The decorative pictures of the log-in and main windows, painted by the
// program itself: a campus skyline at dusk over the program's name.
QPixmap DecorativePicture(const QSize &size);
