#pragma once

#include <QStyledItemDelegate>

// Paints one crosspoint cell: its band colour, its picture centred, and a
// frame around the current cell. Selections are never highlighted: the map
// shows state, and the current cell is all the toolbar acts on.
class XmapDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
