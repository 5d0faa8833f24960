#include "views/xmap/XmapDelegate.h"

#include "views/xmap/XmapModel.h"
#include "views/xmap/XmapPictures.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QPainter>

void XmapDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    const bool lastKnown = index.data(XmapModel::LastKnownRole).toBool();
    const auto mark = static_cast<XmapModel::Mark>(index.data(XmapModel::MarkRole).toInt());
    const auto selection = static_cast<XmapModel::Selection>(index.data(XmapModel::SelectionRole).toInt());
    const QRectF cell(option.rect);
    const QVariant background = index.data(Qt::BackgroundRole);
    if (mark != XmapModel::Mark::None) {
        painter->fillRect(option.rect, XmapPictures::takeMarkTint(mark));
    } else if (selection != XmapModel::Selection::None) {
        painter->fillRect(option.rect, XmapPictures::selectionTint(selection));
    } else if (lastKnown) {
        painter->fillRect(option.rect, QColor(200, 200, 200));
    } else if (background.canConvert<QBrush>()) {
        painter->fillRect(option.rect, background.value<QBrush>());
    }

    const auto picture = static_cast<XmapModel::Picture>(index.data(XmapModel::PictureRole).toInt());
    if (lastKnown) painter->setOpacity(0.45);  // what the switcher last said, faded
    XmapPictures::paintPicture(*painter, cell, picture);
    painter->setOpacity(1.0);
    // The inhibit is the program's own, not what the switcher last said, so
    // its ring is not faded with the ball.
    if (picture != XmapModel::Picture::RedDot && index.data(XmapModel::InhibitedRole).toBool()) {
        XmapPictures::paintInhibitRing(*painter, cell);
    }
    if (lastKnown) {
        // Hatched as well as grey, so it reads as "not live" without colour too.
        painter->fillRect(option.rect, QBrush(QColor(120, 120, 120, 90), Qt::BDiagPattern));
    }

    // The current cell keeps its frame while the toolbar has the focus, so
    // the operator always sees which crosspoint a tool will act on.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (view != nullptr && view->currentIndex() == index) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(cell.adjusted(1, 1, -1, -1));
        painter->restore();
    }

    // The take's mark last, inside the frame, so neither hides the other.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    XmapPictures::paintTakeMark(*painter, cell, mark);
    // A selection keeps its own corner, so a cell selected again while its
    // last take waits shows both.
    XmapPictures::paintSelection(*painter, cell, selection);
    painter->restore();
}
