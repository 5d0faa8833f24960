#include "views/main/MdiArrangement.h"

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <vector>

void TileViews(QMdiArea& mdi, Qt::Orientation orientation, const QMdiSubWindow* keep)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : mdi.subWindowList(QMdiArea::CreationOrder)) {
        if (w->isVisible() && !w->isMinimized()) windows << w;
    }
    if (windows.isEmpty()) return;
    {
        // When the views' minimums do not fit the area, the view to keep
        // usable (the crosspoint map) comes first and fills what is visible;
        // the others follow beyond the end, where the scroll bars reach them.
        QRect visible = mdi.viewport()->rect();
        const bool across = orientation == Qt::Horizontal;
        // The views beyond the end bring the scroll bar along it, which
        // takes its width from what is visible.
        if (across && !mdi.verticalScrollBar()->isVisible())
            visible.setWidth(visible.width() - mdi.verticalScrollBar()->sizeHint().width());
        if (!across && !mdi.horizontalScrollBar()->isVisible())
            visible.setHeight(visible.height() - mdi.horizontalScrollBar()->sizeHint().height());
        int needed = 0;
        for (QMdiSubWindow* w : windows) {
            const QSize min = w->minimumSizeHint().expandedTo(w->minimumSize());
            needed += across ? min.height() : min.width();
        }
        const int room = across ? visible.height() : visible.width();
        const auto kept = std::find(windows.begin(), windows.end(), keep);
        if (needed > room && kept != windows.end() && windows.size() > 1) {
            QMdiSubWindow* first = *kept;
            windows.erase(kept);
            if (first->isMaximized()) first->showNormal();
            const QSize min = first->minimumSizeHint().expandedTo(first->minimumSize());
            const int length = std::max(room, across ? min.height() : min.width());
            if (across)
                first->setGeometry(0, 0, std::max(visible.width(), min.width()), length);
            else
                first->setGeometry(0, 0, length, std::max(visible.height(), min.height()));
            int pos = length;
            for (QMdiSubWindow* w : windows) {
                if (w->isMaximized()) w->showNormal();
                const QSize m = w->minimumSizeHint().expandedTo(w->minimumSize());
                if (across) {
                    w->setGeometry(0, pos, std::max(visible.width(), m.width()), m.height());
                    pos += m.height();
                } else {
                    w->setGeometry(pos, 0, m.width(), std::max(visible.height(), m.height()));
                    pos += m.width();
                }
            }
            return;
        }
    }
    const QRect area = mdi.viewport()->rect();
    const bool stacked = orientation == Qt::Horizontal;
    const int length = stacked ? area.height() : area.width();
    // Horizontal tiling stacks the views one above the other, vertical tiling
    // sets them side by side, in equal shares; a view whose layout needs more
    // than its share (a squeezed view clips its captions) gets its minimum
    // and the others share what is left. When even the minimums do not fit,
    // the area scrolls to the views beyond its end.
    const int n = static_cast<int>(windows.size());
    std::vector<int> mins;
    std::vector<int> across;  // the other way each view takes the whole area, or its minimum
    for (QMdiSubWindow* w : windows) {
        if (w->isMaximized()) w->showNormal();
        const QSize min = w->minimumSizeHint().expandedTo(w->minimumSize());
        mins.push_back(stacked ? min.height() : min.width());
        across.push_back(stacked ? std::max(area.width(), min.width())
                                 : std::max(area.height(), min.height()));
    }
    std::vector<int> sizes(mins.size(), 0);
    std::vector<bool> fixed(mins.size(), false);
    for (bool changed = true; changed;) {
        changed = false;
        int left = length, open = 0;
        for (size_t i = 0; i < mins.size(); ++i) {
            if (fixed[i])
                left -= mins[i];
            else
                ++open;
        }
        const int share = open > 0 ? std::max(0, left) / open : 0;
        for (size_t i = 0; i < mins.size(); ++i) {
            if (!fixed[i] && mins[i] > share) {
                fixed[i] = true;
                changed = true;
            }
            sizes[i] = fixed[i] ? mins[i] : share;
        }
    }
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        int size = sizes[static_cast<size_t>(i)];
        if (i == n - 1 && pos + size < length) size = length - pos;  // rounding remainder
        // Views whose minimums together exceed the area follow each other
        // beyond its end, where the area's scroll bars reach them; none
        // covers another.
        const int start = pos;
        const int other = across[static_cast<size_t>(i)];
        if (stacked)
            windows[i]->setGeometry(0, start, other, size);
        else
            windows[i]->setGeometry(start, 0, size, other);
        pos = start + size;
    }
}

void CascadeViews(QMdiArea& mdi)
{
    // Each view a title bar lower and to the right of the one before, all of
    // one size that fills the rest of the area, the active view on top.
    // (QMdiArea's own cascade shrinks views to their size hints, which
    // leaves the crosspoint map a sliver.)
    QList<QMdiSubWindow*> windows;
    QMdiSubWindow* active = mdi.activeSubWindow();
    for (QMdiSubWindow* w : mdi.subWindowList(QMdiArea::CreationOrder)) {
        if (w->isVisible() && !w->isMinimized() && w != active) windows << w;
    }
    if (active != nullptr && active->isVisible() && !active->isMinimized()) windows << active;
    if (windows.isEmpty()) return;
    const QRect area = mdi.viewport()->rect();
    const int step = mdi.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.first()) +
                     mdi.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, windows.first());
    const int n = static_cast<int>(windows.size());
    const QSize size((area.width() - (n - 1) * step), (area.height() - (n - 1) * step));
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* w = windows[i];
        if (w->isMaximized()) w->showNormal();
        w->setGeometry(QRect(QPoint(i * step, i * step), size.expandedTo(w->minimumSizeHint())));
        w->raise();
    }
}

void ArrangeViewIcons(QMdiArea& mdi)
{
    const QRect area = mdi.viewport()->rect();
    int x = 0;
    int y = area.bottom() + 1;
    for (QMdiSubWindow* w : mdi.subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized()) continue;
        const QSize s = w->size();
        if (x > 0 && x + s.width() > area.width()) {
            x = 0;
            y -= s.height();
        }
        w->move(x, y - s.height());
        x += s.width();
    }
}
