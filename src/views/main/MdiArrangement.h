#pragma once

#include <Qt>

class QMdiArea;

// The Window menu's arrangements of the views in the main window's MDI
// area: side by side or one above the other, cascaded, and the minimised
// views' icons in rows along the bottom.
void TileViews(QMdiArea& mdi, Qt::Orientation orientation);
void CascadeViews(QMdiArea& mdi);
void ArrangeViewIcons(QMdiArea& mdi);
