/*
 * Paints a picture of the given size in the order the code runs: a vertical gradient sky, two
 * layers of rectangles as buildings, and small translucent rectangles as lit windows. The
 * program's name then goes in a band near the top. The generator's fixed seed and fixed draw order
 * give the same picture for the same size.
 */
#include "Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

QPixmap DecorativePicture(const QSize &size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = size.width();
    const int h = size.height();

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(24, 44, 92));
    sky.setColorAt(0.6, QColor(86, 120, 178));
    sky.setColorAt(1.0, QColor(236, 186, 132));
    painter.fillRect(picture.rect(), sky);

    // Buildings: a fixed seed keeps the skyline the same on every start.
    QRandomGenerator random(1946);
    painter.setPen(Qt::NoPen);
    for (int layer = 0; layer < 2; ++layer) {
        painter.setBrush(layer == 0 ? QColor(52, 64, 96) : QColor(28, 34, 56));
        int x = -20;
        // Starting at -20 lets the first building begin past the left edge.
        while (x < w) {
            // The +1 keeps the bound at least 1 on tiny pictures. For example, w = 420 gives
            // widths of 30 plus 0 to 42.
            const int bw = w / 14 + int(random.bounded(w / 10 + 1));
            const int bh = h / 6 + int(random.bounded(h / (layer == 0 ? 3 : 4) + 1));
            // Each rectangle reaches h below its top, so it runs off the bottom edge and leaves no
            // gap. The back layer is raised by h/12.
            painter.drawRect(x, h - bh - (layer == 0 ? h / 12 : 0), bw, bh + h);
            x += bw + int(random.bounded(8));
        }
    }
    // Lit windows.
    painter.setBrush(QColor(255, 224, 150, 200));
    // One window per six pixels of width, for example 70 at width 420, all within the bottom
    // quarter.
    for (int i = 0; i < w / 6; ++i)
        painter.drawRect(int(random.bounded(w)), h - int(random.bounded(h / 4)) - 6, 3, 4);

    QFont title = painter.font();
    // The title is at least 14 px high even on small pictures.
    title.setPixelSize(qMax(14, h / 8));
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(255, 255, 255, 220));
    painter.drawText(QRect(0, h / 8, w, h / 4), Qt::AlignCenter, QStringLiteral("Varnok 学生成绩管理"));
    return picture;
}
