#pragma once

#include <QIcon>
#include <QPixmap>

// The program's picture: a small crosspoint matrix with a few points made.
// The window icon of every window, and the heading picture of the about view.
QPixmap appPicture(int size = 48);
QIcon appIcon();
