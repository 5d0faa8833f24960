#include "views/XmapDelegate.h"

#include "views/XmapModel.h"
#include "views/XmapPictures.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QPainter>

void XmapDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>()) painter->fillRect(option.rect, background.value<QBrush>());

    const auto picture = static_cast<XmapModel::Picture>(index.data(XmapModel::PictureRole).toInt());
    XmapPictures::paintPicture(*painter, QRectF(option.rect), picture);

    // The current cell keeps its frame while the toolbar has the focus, so
    // the operator always sees which crosspoint a tool will act on.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (view != nullptr && view->currentIndex() == index) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}
