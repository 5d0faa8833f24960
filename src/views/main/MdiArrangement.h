#pragma once

#include <Qt>

class QMdiArea;
class QMdiSubWindow;

// The Window menu's arrangements of the views in the main window's MDI
// area: side by side or one above the other, cascaded, and the minimised
// views' icons in rows along the bottom. Tiled views that do not all fit
// leave `keep` (the crosspoint map) first and filling the visible area.
void TileViews(QMdiArea& mdi, Qt::Orientation orientation, const QMdiSubWindow* keep = nullptr);
void CascadeViews(QMdiArea& mdi);
void ArrangeViewIcons(QMdiArea& mdi);
