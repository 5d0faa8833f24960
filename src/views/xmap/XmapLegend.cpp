#include "views/xmap/XmapLegend.h"

#include "views/xmap/XmapPictures.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QPixmap pictureSwatch(XmapModel::Picture picture, qreal ratio)
{
    const int side = static_cast<int>(XmapPictures::kPictureSize);
    QPixmap pm(QSize(side, side) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    XmapPictures::paintPicture(p, QRectF(0, 0, side, side), picture);
    return pm;
}

// A cell-sized swatch of a take's mark on its tint.
QPixmap markSwatch(XmapModel::Mark mark, qreal ratio)
{
    const int side = static_cast<int>(XmapPictures::kPictureSize) + 4;
    QPixmap pm(QSize(side, side) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(XmapPictures::takeMarkTint(mark));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    XmapPictures::paintTakeMark(p, QRectF(0, 0, side, side), mark);
    return pm;
}

// A made crosspoint the database inhibits: the ball with the inhibit's ring.
QPixmap inhibitRingSwatch(qreal ratio)
{
    const int side = static_cast<int>(XmapPictures::kPictureSize) + 4;
    QPixmap pm(QSize(side, side) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QRectF cell(0, 0, side, side);
    XmapPictures::paintPicture(p, cell, XmapModel::Picture::GreenDot);
    XmapPictures::paintInhibitRing(p, cell);
    return pm;
}

}  // namespace

XmapLegend::XmapLegend(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("XmapLegend"));
    setAutoFillBackground(true);
    // Two rows: the balls with the zoom keys, then the marks of takes, so
    // that no word is cut off in a view of the default width.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 2, 4, 2);
    rows->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* marks = new QHBoxLayout;
    marks->setSpacing(4);
    rows->addLayout(row);
    rows->addLayout(marks);
    const auto entry = [this](QHBoxLayout* in, const QPixmap& swatchPicture, const QString& word) {
        auto* swatch = new QLabel(this);
        swatch->setPixmap(swatchPicture);
        auto* text = new QLabel(word, this);
        text->setObjectName(QStringLiteral("XmapLegendEntry"));
        in->addWidget(swatch);
        in->addWidget(text);
        in->addSpacing(8);
    };
    for (const auto& [picture, word] : entries())
        entry(row, pictureSwatch(picture, devicePixelRatioF()), word);
    for (const auto& [mark, word] : markEntries()) entry(marks, markSwatch(mark, devicePixelRatioF()), word);
    entry(marks, inhibitRingSwatch(devicePixelRatioF()), QString::fromLatin1(kInhibitRingWord));
    marks->addStretch(1);
    row->addStretch(1);
    m_zoom = new QLabel(this);
    m_zoom->setObjectName(QStringLiteral("XmapZoom"));
    row->addWidget(m_zoom);
    m_keys = row;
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

std::vector<std::pair<XmapModel::Mark, QString>> XmapLegend::markEntries()
{
    return {{XmapModel::Mark::Pending, QStringLiteral("take pending")},
            {XmapModel::Mark::NotConfirmed, QStringLiteral("take not confirmed by the switcher")}};
}

void XmapLegend::addZoomActions(const QList<QAction*>& actions)
{
    for (QAction* a : actions) {
        auto* key = new QToolButton(this);
        key->setDefaultAction(a);
        key->setAutoRaise(true);
        key->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_keys->addWidget(key);
    }
}

void XmapLegend::showZoom(double zoom)
{
    m_zoom->setText(QString::number(std::lround(zoom * 100)) + QStringLiteral(" %"));
}

QString XmapLegend::zoomText() const { return m_zoom->text(); }
