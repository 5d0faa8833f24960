/*
 * Paints each section of a table header itself, split into a label part and a number part.
 * setExtents sets the thickness of both; paintSection cuts the section's rectangle by it and hands
 * the two parts to paintInput for a horizontal header or to paintOutput for a vertical one. Texts
 * and locks are read from the model through headerData at each paint, so the header keeps just its
 * extents, the current and hovered sections and the label direction.
 */
#include "views/xmap/XmapHeader.h"

#include "views/xmap/XmapModel.h"
#include "views/xmap/XmapPictures.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QStringList>

#include <algorithm>

namespace {

const QColor kHeaderFill(238, 238, 236);
const QColor kCurrentFill(214, 226, 244);
const QColor kHoverFill(255, 236, 170);
const QColor kRule(176, 176, 172);

// Draws a section number centred in `r`, in a smaller size of the painter's
// font when it would otherwise touch its neighbours ("001" in a column of
// 350 twips).
void drawNumber(QPainter* painter, const QRect& r, const QString& n)
{
    const QFont base = painter->font();
    QFont f = base;
    // pixelSize() is -1 for a font set in points; the search then starts from the font's height in
    // pixels.
    int size = f.pixelSize() > 0 ? f.pixelSize() : painter->fontMetrics().height();
    // Four pixels of the width stay free, so a section 30 wide allows 26 for the text. Shrinking
    // stops at size 6, even if the number is still too wide there.
    while (size > 6 && QFontMetrics(f).horizontalAdvance(n) > r.width() - 4) {
        f.setPixelSize(--size);
    }
    painter->setFont(f);
    painter->drawText(r, Qt::AlignCenter, n);
    painter->setFont(base);
}

}  // namespace

XmapHeader::XmapHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(1);
    setHighlightSections(false);
    setSectionsClickable(false);
    setSectionsMovable(false);
}

void XmapHeader::setExtents(int labelExtent, int numberExtent, int section)
{
    m_label = labelExtent;
    m_number = numberExtent;
    setDefaultSectionSize(section);
    if (orientation() == Qt::Horizontal) {
        setFixedHeight(labelExtent + numberExtent);
    } else {
        setFixedWidth(labelExtent + numberExtent);
    }
    updateGeometry();
}

void XmapHeader::setTurnedLabels(bool turned)
{
    if (turned == m_turned) return;
    m_turned = turned;
    viewport()->update();
}

// Repaints just the section that loses the mark and the one that gains it. A negative number means
// no section: going from 4 to -1 updates section 4 alone.
void XmapHeader::setCurrentSection(int logical)
{
    if (logical == m_current) return;
    const int old = m_current;
    m_current = logical;
    if (old >= 0) updateSection(old);
    if (logical >= 0) updateSection(logical);
}

void XmapHeader::setHoverSection(int logical)
{
    if (logical == m_hover) return;
    const int old = m_hover;
    m_hover = logical;
    if (old >= 0) updateSection(old);
    if (logical >= 0) updateSection(logical);
}

// The base class supplies the length along the header; the thickness is replaced to agree with the
// fixed size from setExtents.
QSize XmapHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    if (orientation() == Qt::Horizontal) {
        s.setHeight(m_label + m_number);
    } else {
        s.setWidth(m_label + m_number);
    }
    return s;
}

void XmapHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid()) return;
    painter->save();
    const bool current = logicalIndex == m_current;
    const bool hover = logicalIndex == m_hover;
    // Hover wins over current for the fill, but a section that is both still gets the bold font.
    painter->fillRect(rect, hover ? kHoverFill : current ? kCurrentFill : kHeaderFill);
    QFont f = font();
    f.setBold(current);
    painter->setFont(f);
    painter->setPen(palette().color(QPalette::WindowText));

    QRect label = rect;
    QRect number = rect;
    if (orientation() == Qt::Horizontal) {
        label.setHeight(m_label);
        // setTop moves the upper edge and keeps the lower: with m_label 80 in a section 96 high
        // starting at 0, the label takes rows 0 to 79 and the number 80 to 95.
        number.setTop(rect.top() + m_label);
        paintInput(painter, label, number, logicalIndex);
    } else {
        label.setWidth(m_label);
        number.setLeft(rect.left() + m_label);
        paintOutput(painter, label, number, logicalIndex);
    }

    // The rules between the cells, as the grid draws them between data cells.
    painter->setPen(kRule);
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (orientation() == Qt::Horizontal) {
        painter->drawLine(label.bottomLeft(), label.bottomRight());
    } else {
        painter->drawLine(label.topRight(), label.bottomRight());
    }
    painter->restore();
}

void XmapHeader::paintInput(QPainter* painter, const QRect& label, const QRect& number, int logical) const
{
    // The label text holds one character per line (lines end in CR); each
    // line is centred in the column, eight lines fill the label part.
    const QString text = model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    const QStringList lines = text.split(QChar(13));
    if (m_turned) {
        QString word;
        for (const QString& line : lines)
            word += line.trimmed().isEmpty() ? QStringLiteral(" ") : line.trimmed();
        // Blank lines have become spaces, so the lines "C", "A", "M", "", "1" give "CAM 1"; those
        // from blank lines at either end are dropped here.
        word = word.trimmed();
        painter->save();
        // From the label's lower left corner, after the quarter turn, x runs up the label and y to
        // the right, so `along` takes the label's height as its width.
        painter->translate(label.left(), label.bottom() + 1);
        painter->rotate(-90);
        const QRect along(2, 0, label.height() - 3, label.width());
        // A smaller size of the font before a cut word, as drawNumber does.
        QFont f = painter->font();
        int size = f.pixelSize() > 0 ? f.pixelSize() : painter->fontMetrics().height();
        while (size > 8 && QFontMetrics(f).horizontalAdvance(word) > along.width()) f.setPixelSize(--size);
        painter->setFont(f);
        painter->drawText(along, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(word, Qt::ElideRight, along.width()));
        painter->restore();
        drawNumber(painter, number,
                   model()->headerData(logical, Qt::Horizontal, XmapModel::NumberRole).toString());
        return;
    }
    const int lineHeight = m_label / 8;
    // Division by 8 can leave pixels over, and half of them go above the text: a label of 100
    // gives lines of 12 and an offset of 2.
    const int top = label.top() + (m_label - 8 * lineHeight) / 2;
    for (int k = 0; k < lines.size() && k < 8; ++k) {
        const QRect line(label.left(), top + k * lineHeight, label.width(), lineHeight);
        painter->drawText(line, Qt::AlignCenter, lines[k].trimmed());
    }
    drawNumber(painter, number,
               model()->headerData(logical, Qt::Horizontal, XmapModel::NumberRole).toString());
}

void XmapHeader::paintOutput(QPainter* painter, const QRect& label, const QRect& number, int logical) const
{
    const QString text = model()->headerData(logical, Qt::Vertical, Qt::DisplayRole).toString();
    QRect inner = label.adjusted(3, 0, -1, 0);
    // A locked output keeps a padlock at the right of its label (its tip
    // tells who locked it and when).
    if (!model()->headerData(logical, Qt::Vertical, XmapModel::LockRole).toString().isEmpty()) {
        const int side = std::min(label.height(), 16);
        // The padlock ends one pixel before label.right(), where paintSection draws the rule: with
        // right at 99 and side 16 it covers 83 to 98, and the text must end at 82.
        const QRect mark(label.right() - side, label.top(), side, label.height());
        XmapPictures::paintPadlock(*painter, mark);
        inner.setRight(mark.left() - 1);
    }
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
    drawNumber(painter, number, model()->headerData(logical, Qt::Vertical, XmapModel::NumberRole).toString());
}
