#pragma once

#include <QCoreApplication>
#include <QPointF>
#include <QWheelEvent>
#include <QWidget>

// Notches of the mouse wheel over the middle of `w`, turned away from the
// operator (negative) or towards (positive).
inline void wheel(QWidget* w, int notches)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}
