#include "views/xmap/XmapLegend.h"

#include "views/xmap/XmapPictures.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The pixmap is made in physical pixels but painted in logical ones: a side of 20 at a ratio of
// 1.5 gives 30 by 30 pixels, still drawn as 20 by 20. The fill is needed because a new pixmap's
// contents are undefined.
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
    // paintTakeMark sets no render hint of its own, unlike paintPicture, so it has to be set here.
    p.setRenderHint(QPainter::Antialiasing, true);
    XmapPictures::paintTakeMark(p, QRectF(0, 0, side, side), mark);
    return pm;
}

// A cell-sized swatch of a selection's mark on its tint.
QPixmap selectionSwatch(XmapModel::Selection selection, qreal ratio)
{
    const int side = static_cast<int>(XmapPictures::kPictureSize) + 4;
    QPixmap pm(QSize(side, side) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(XmapPictures::selectionTint(selection));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    XmapPictures::paintSelection(p, QRectF(0, 0, side, side), selection);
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

// Lays its items out in rows, left to right, and starts a new row where the
// next item would pass the right edge: a wide view shows the legend in one
// row, a narrow one in as many as its words need, none of them cut.
class XmapLegendFlow final : public QLayout {
public:
    explicit XmapLegendFlow(QWidget* parent) : QLayout(parent) {}
    ~XmapLegendFlow() override
    {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override
    {
        return index >= 0 && index < count() ? m_items[static_cast<size_t>(index)] : nullptr;
    }
    QLayoutItem* takeAt(int index) override
    {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = m_items[static_cast<size_t>(index)];
        m_items.erase(m_items.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        QSize least;
        for (const QLayoutItem* item : m_items) least = least.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return least + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Places the items in `rect` (when `place`) and gives the height they take.
    int arrange(const QRect& rect, bool place) const
    {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int rowHeight = 0;
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty()) continue;  // a hidden entry takes no room
            const QSize size = item->sizeHint();
            if (x > area.x() && x + size.width() > area.right() + 1) {
                x = area.x();
                y += rowHeight;
                rowHeight = 0;
            }
            if (place) item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + kGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight - rect.y() + contentsMargins().bottom();
    }

    static constexpr int kGap = 8;
    std::vector<QLayoutItem*> m_items;
};

}  // namespace

XmapLegend::XmapLegend(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("XmapLegend"));
    setAutoFillBackground(true);
    // Each swatch stays with its words; the entries flow into as many rows
    // as the view's width needs, the zoom and its keys last.
    auto* flow = new XmapLegendFlow(this);
    flow->setContentsMargins(6, 2, 4, 2);
    const auto entry = [this, flow](const QPixmap& swatchPicture, const QString& word) {
        auto* pair = new QWidget(this);
        auto* row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* swatch = new QLabel(pair);
        swatch->setPixmap(swatchPicture);
        auto* text = new QLabel(word, pair);
        text->setObjectName(QStringLiteral("XmapLegendEntry"));
        row->addWidget(swatch);
        row->addWidget(text);
        flow->addWidget(pair);
        return pair;
    };
    for (const auto& [picture, word] : entries()) entry(pictureSwatch(picture, devicePixelRatioF()), word);
    for (const auto& [mark, word] : markEntries()) entry(markSwatch(mark, devicePixelRatioF()), word);
    // The preset's marks share one short entry beside the take marks, each
    // mark's words in its tip, so that Preset mode costs the grid no row of
    // the legend (a short view would give up the toolbar's captions for it).
    QWidget* selected = entry(QPixmap(), QString::fromLatin1(kSelectionWord));
    auto* swatches = qobject_cast<QHBoxLayout*>(selected->layout());
    QStringList tips;
    int at = 0;
    for (const auto& [selection, word] : selectionEntries()) {
        auto* swatch = new QLabel(selected);
        swatch->setPixmap(selectionSwatch(selection, devicePixelRatioF()));
        swatch->setToolTip(word);
        swatches->insertWidget(at++, swatch);
        tips << word;
    }
    if (QLayoutItem* empty = swatches->takeAt(at)) {  // the entry's own swatch, empty here
        delete empty->widget();
        delete empty;
    }
    selected->setToolTip(tips.join(QLatin1Char('\n')));
    m_selectionEntries << selected;
    showSelectionEntries(false);
    entry(inhibitRingSwatch(devicePixelRatioF()), QString::fromLatin1(kInhibitRingWord));
    auto* zoom = new QWidget(this);
    m_keys = new QHBoxLayout(zoom);
    m_keys->setContentsMargins(0, 0, 0, 0);
    m_keys->setSpacing(0);
    m_zoom = new QLabel(zoom);
    m_zoom->setObjectName(QStringLiteral("XmapZoom"));
    m_keys->addWidget(m_zoom);
    flow->addWidget(zoom);
}

void XmapLegend::showSelectionEntries(bool shown)
{
    for (QWidget* w : m_selectionEntries) w->setVisible(shown);
}

bool XmapLegend::selectionEntriesShown() const
{
    return !m_selectionEntries.isEmpty() && !m_selectionEntries.front()->isHidden();
}

int XmapLegend::heightForWidth(int width) const { return layout()->heightForWidth(width); }

std::vector<std::pair<XmapModel::Picture, QString>> XmapLegend::entries()
{
    using Picture = XmapModel::Picture;
    using Made = XmapModel::Made;
    // Both ways of making a green ball share one entry, which reads "talk or listen/sum".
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

std::vector<std::pair<XmapModel::Selection, QString>> XmapLegend::selectionEntries()
{
    return {{XmapModel::Selection::Makes,
             QStringLiteral("selected in the preset, not yet taken: + makes, \u2212 breaks the crosspoint")},
            {XmapModel::Selection::Refused,
             QStringLiteral("selected, but an inhibit or a lock would refuse it now (struck through)")}};
}

// Keys follow the zoom label in the order of the list. Each call appends, so a second call adds to
// the first set instead of replacing it. The default action gives the button its text and enabled
// state.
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
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point and would otherwise
    // show as 28.
    m_zoom->setText(QString::number(std::lround(zoom * 100)) + QStringLiteral(" %"));
}

QString XmapLegend::zoomText() const { return m_zoom->text(); }
