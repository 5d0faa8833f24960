/*
 * Draws the program's picture in code at whatever size is asked for, and builds the icon from five
 * such drawings.
 */
#include "views/common/AppIcon.h"

#include <QPainter>

QPixmap appPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The coordinates below lie in a 48 by 48 square; at size 16 the scale is 1/3.
    p.scale(size / 48.0, size / 48.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 70, 120));
    p.drawRoundedRect(QRectF(1, 1, 46, 46), 7, 7);
    p.setPen(QPen(QColor(150, 175, 210), 1.2));
    for (int i = 0; i < 4; ++i) {
        // Lines fall at 12, 20, 28 and 36, so the dots drawn below are centred on crossings.
        const double c = 12 + i * 8;
        p.drawLine(QPointF(8, c), QPointF(40, c));
        p.drawLine(QPointF(c, 8), QPointF(c, 40));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 230, 0));
    for (const QPointF& pt : {QPointF(12, 20), QPointF(20, 12), QPointF(28, 36), QPointF(36, 28)})
        p.drawEllipse(pt, 3.2, 3.2);
    p.end();
    return pm;
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(appPicture(size));
    return icon;
}
