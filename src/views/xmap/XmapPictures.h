#pragma once

#include "views/xmap/XmapModel.h"

#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// The pictures of the crosspoint map, drawn as vector shapes so that they stay
// sharp on any screen scale: the four cell pictures (green, red and blue
// balls, the blue ball with a red P), the logo of the corner cell and the
// toolbar icons.
namespace XmapPictures {

// Size of a cell picture and of the logo, in device-independent pixels.
inline constexpr double kPictureSize = 16.0;
inline constexpr double kLogoWidth = 50.0;
inline constexpr double kLogoHeight = 29.0;

// Draws `picture` centred in `cell` (nothing for Picture::None).
void paintPicture(QPainter& p, const QRectF& cell, XmapModel::Picture picture);

// The inhibit of a crosspoint the switcher made all the same: a red ring
// around the connection's ball, so the inhibit stays on the map.
void paintInhibitRing(QPainter& p, const QRectF& cell);

// A take's mark over a cell (inside the current cell's frame): a dashed
// amber outline and a clock while it waits for the switcher, a red outline
// and a cross when the switcher did not confirm it; and the tint under the
// cell's picture.
void paintTakeMark(QPainter& p, const QRectF& cell, XmapModel::Mark mark);
QColor takeMarkTint(XmapModel::Mark mark);

// A change selected in the desk's preset, not yet taken: a solid violet
// outline and, in the top left corner (the take marks use the right), a
// violet box with a plus (it makes the crosspoint) or a minus (it breaks
// it), or a red no-entry sign and a stroke across the cell where the gate
// would refuse it now; and the
// tint under the cell's picture.
void paintSelection(QPainter& p, const QRectF& cell, XmapModel::Selection selection);
QColor selectionTint(XmapModel::Selection selection);

// A padlock centred in `r` (its shackle above a filled body), drawn rather
// than taken from a font, so it shows on a desk without symbol fonts: the
// mark of a locked output and the icon of its tool.
void paintPadlock(QPainter& p, const QRect& r);

// Draws the logo centred in `area`.
void paintLogo(QPainter& p, const QRectF& area);

// The icon of a toolbar key ("ID_Take", ...); a null icon for other keys.
QIcon toolIcon(const QString& key);

}  // namespace XmapPictures
