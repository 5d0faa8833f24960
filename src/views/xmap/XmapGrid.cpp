/*
 * Builds the crosspoint table from two custom headers, a cell delegate and a logo laid over the
 * corner where the headers meet. Sizes come in through applyLayout, which passes them to the
 * headers and then has the geometry worked out again, so the logo follows the new header sizes.
 * Mouse movement and changes of the current cell are passed on to both headers as section numbers,
 * with -1 meaning none. Callers that count the header rows and columns as 0 and 1 get their sizes
 * through gridColumnWidth and gridRowHeight.
 */
#include "views/xmap/XmapGrid.h"

#include "views/xmap/XmapDelegate.h"
#include "views/xmap/XmapHeader.h"
#include "views/xmap/XmapModel.h"
#include "views/xmap/XmapPictures.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// Cell (0, 0): the logo, centred, on the header colour.
class LogoCorner final : public QWidget {
public:
    explicit LogoCorner(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("XmapLogo"));
        // Clicks and moves pass through the logo to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(238, 238, 236));
        p.setPen(QColor(176, 176, 172));
        p.drawLine(rect().topRight(), rect().bottomRight());
        p.drawLine(rect().bottomLeft(), rect().bottomRight());
        XmapPictures::paintLogo(p, QRectF(rect()));
    }
};

}  // namespace

XmapGrid::XmapGrid(XmapModel& model, QWidget* parent) : QTableView(parent), m_model(model)
{
    setObjectName(QStringLiteral("msfgXmap"));
    m_inputs = new XmapHeader(Qt::Horizontal, this);
    m_outputs = new XmapHeader(Qt::Vertical, this);
    setHorizontalHeader(m_inputs);
    setVerticalHeader(m_outputs);
    setModel(&m_model);
    setItemDelegate(new XmapDelegate(this));

    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCornerButtonEnabled(false);
    setWordWrap(true);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAutoScroll(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);

    m_corner = new LogoCorner(this);
    // Without tracking, Qt sends move events only while a button is held, and the hover shading
    // would not follow a free mouse.
    viewport()->setMouseTracking(true);
}

bool XmapGrid::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: setHover(indexAt(static_cast<QMouseEvent*>(event)->position().toPoint())); break;
    // An invalid index clears the shading in both headers once the mouse is outside the cells.
    case QEvent::Leave: setHover({}); break;
    default: break;
    }
    return QTableView::viewportEvent(event);
}

void XmapGrid::setHover(const QModelIndex& index)
{
    m_inputs->setHoverSection(index.isValid() ? index.column() : -1);
    m_outputs->setHoverSection(index.isValid() ? index.row() : -1);
}

void XmapGrid::applyLayout(const Layout& layout)
{
    m_layout = layout;
    // The arguments swap between the headers: the input numbers take one row's height and each
    // input one column's width, while the output numbers take one column's width and each output
    // one row's height.
    m_inputs->setExtents(layout.labelRow, layout.row, layout.column);
    m_inputs->setTurnedLabels(layout.turnedLabels);
    m_outputs->setExtents(layout.labelColumn, layout.column, layout.row);
    // Scrolling is per pixel, so the step is set to a full cell.
    horizontalScrollBar()->setSingleStep(layout.column);
    verticalScrollBar()->setSingleStep(layout.row);
    updateGeometries();
}

int XmapGrid::gridColumnWidth(int col) const
{
    if (col == 0) return m_outputs->labelExtent();
    if (col == 1) return m_outputs->numberExtent();
    // With 3 inputs the valid columns are 0 to 4: column 4 reads model column 2, and column 5
    // gives -1.
    if (col < 0 || col >= m_model.columnCount() + 2) return -1;
    return columnWidth(col - 2);
}

int XmapGrid::gridRowHeight(int row) const
{
    if (row == 0) return m_inputs->labelExtent();
    if (row == 1) return m_inputs->numberExtent();
    if (row < 0 || row >= m_model.rowCount() + 2) return -1;
    return rowHeight(row - 2);
}

void XmapGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // Over the corner button, which the table view places in the same spot.
    if (m_corner != nullptr) {
        // The corner is a child of the table itself, not of its viewport, so it starts inside the
        // frame.
        const int f = frameWidth();
        m_corner->setGeometry(f, f, m_outputs->width(), m_inputs->height());
        m_corner->raise();
    }
}

void XmapGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    m_inputs->setCurrentSection(current.isValid() ? current.column() : -1);
    m_outputs->setCurrentSection(current.isValid() ? current.row() : -1);
    // The frame of the current cell moves with it.
    if (previous.isValid()) viewport()->update(visualRect(previous));
    // Both the old and the new cell need repainting, since the delegate draws the frame from the
    // view's current index.
    if (current.isValid()) viewport()->update(visualRect(current));
}
