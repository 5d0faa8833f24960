/*
 * Builds a one-row key to the crosspoint pictures, with zoom controls at its right end. Each entry
 * pairs a picture, drawn by the same painter code as the grid cells, with its state word from the
 * model, so key and grid agree. The zoom itself is kept elsewhere; the legend only displays the
 * value given to showZoom.
 */
#include "views/XmapLegend.h"

#include "views/XmapPictures.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <cmath>

namespace {

QPixmap pictureSwatch(XmapModel::Picture picture, qreal ratio)
{
    const int side = static_cast<int>(XmapPictures::kPictureSize);
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it has
    // twice the pixels each way and the swatch stays sharp at the same size.
    QPixmap pm(QSize(side, side) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    XmapPictures::paintPicture(p, QRectF(0, 0, side, side), picture);
    return pm;
}

}  // namespace

XmapLegend::XmapLegend(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("XmapLegend"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 4, 2);
    row->setSpacing(4);
    for (const auto& [picture, word] : entries()) {
        auto* swatch = new QLabel(this);
        swatch->setPixmap(pictureSwatch(picture, devicePixelRatioF()));
        auto* text = new QLabel(word, this);
        text->setObjectName(QStringLiteral("XmapLegendEntry"));
        row->addWidget(swatch);
        row->addWidget(text);
        row->addSpacing(8);
    }
    row->addStretch(1);
    m_zoom = new QLabel(this);
    m_zoom->setObjectName(QStringLiteral("XmapZoom"));
    row->addWidget(m_zoom);
}

std::vector<std::pair<XmapModel::Picture, QString>> XmapLegend::entries()
{
    using Picture = XmapModel::Picture;
    using Made = XmapModel::Made;
    return {
        {Picture::GreenDot, XmapModel::stateWord(Picture::GreenDot, Made::Talk) + QStringLiteral(" or ") +
                                XmapModel::stateWord(Picture::GreenDot, Made::Listen)},
        {Picture::BlueDot, XmapModel::stateWord(Picture::BlueDot)},
        {Picture::BlueP, XmapModel::stateWord(Picture::BlueP)},
        {Picture::RedDot, XmapModel::stateWord(Picture::RedDot)},
    };
}

void XmapLegend::addZoomActions(const QList<QAction*>& actions)
{
    for (QAction* a : actions) {
        auto* key = new QToolButton(this);
        key->setDefaultAction(a);
        key->setAutoRaise(true);
        key->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Added at the end of the row, the buttons stand to the right of the zoom text.
        layout()->addWidget(key);
    }
}

void XmapLegend::showZoom(double zoom)
{
    // Rounding matters: 0.29 * 100 falls just under 29 in floating point, and truncation would
    // show 28.
    m_zoom->setText(QString::number(std::lround(zoom * 100)) + QStringLiteral(" %"));
}

QString XmapLegend::zoomText() const { return m_zoom->text(); }
