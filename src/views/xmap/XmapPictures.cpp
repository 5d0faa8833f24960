/*
 * Draws everything the crosspoint map shows in a cell, plus the corner logo and the toolbar icons,
 * from shapes computed out of the rectangle passed in. Small helpers paint one shape each (ball,
 * letter, plus, arrow), and both the cell pictures and the icons are put together from them, so a
 * tool's icon looks like the picture in the grid. Icons reach the screen through an icon engine
 * that keeps only a function pointer and runs it again for each paint. The layers of a cell depend
 * on order: tint first, then the ball, then the ring that overlaps its edge. The ball, ring,
 * padlock and logo functions restore the painter, while those for selections and take marks leave
 * their pen and brush set on it.
 */
#include "views/xmap/XmapPictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// These base colours are shared by the cell pictures and the toolbar icons, and the logo's dots
// use the green and the blue, so a change here shows in all of them.
const QColor kGreen(0, 168, 40);
const QColor kRed(214, 30, 30);
const QColor kBlue(28, 84, 214);
const QColor kLetterRed(232, 20, 20);

// Linear blend per channel: t = 0 gives `a`, t = 1 gives `b`. Alpha is not carried over, so the
// result is opaque. With white and t = 0.75, a channel at 0 rises to 0.75.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The largest square of side `side` (or less, to fit) centred in `area`.
QRectF centredSquare(const QRectF& area, double side)
{
    // The shorter side of the area wins: side 16 in a 40 by 12 cell gives a 12 pixel square, so a
    // picture shrinks in a low row instead of spilling into its neighbours.
    const double s = std::min({side, area.width(), area.height()});
    return {area.center().x() - s / 2, area.center().y() - s / 2, s, s};
}

// A shaded ball: lit from the upper left, with a darker rim so that it reads
// on the pale band colours.
void paintBall(QPainter& p, const QRectF& r, const QColor& base)
{
    const QPointF c = r.center();
    const double radius = r.width() / 2;
    // The focal point is the highlight. Its offset is about 0.53 of the radius, so it stays inside
    // the circle.
    QRadialGradient g(c, radius, QPointF(c.x() - radius * 0.35, c.y() - radius * 0.4));
    g.setColorAt(0.0, mix(base, Qt::white, 0.75));
    g.setColorAt(0.5, base);
    g.setColorAt(1.0, base.darker(160));
    const double rim = std::max(0.75, radius / 10);
    p.setPen(QPen(base.darker(230), rim));
    p.setBrush(g);
    // A pen straddles its path, so the ellipse is pulled in by half the rim to keep the outer edge
    // within `r`. A 16 pixel ball has radius 8, a rim of 0.8 and an inset of 0.4.
    const double inset = rim / 2;
    p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
}

// A letter centred on `r`, filled with `fill` and outlined in white so that a
// red letter stays legible on the blue ball.
void paintLetter(QPainter& p, const QRectF& r, const QString& letter, const QColor& fill)
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    // The pixel size must be above zero, hence the floor of 1. A 16 pixel ball gives 12.48,
    // rounded to 12.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(r.height() * 0.78))));
    QPainterPath path;
    path.addText(0, 0, f, letter);
    const QRectF b = path.boundingRect();
    // Centres the drawn outline of the glyph, not its font metrics, so ascent and side bearings
    // cannot push the letter off the middle of the ball.
    path.translate(r.center() - b.center());
    p.setPen(QPen(Qt::white, std::max(0.8, r.height() / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The fill has to come after the stroke: it covers the inner half of the white line, leaving
    // the letter at full weight with a white edge outside it. On a 16 pixel ball the stroke is
    // about 1.8 wide, of which 0.9 stays visible.
    p.fillPath(path, fill);
}

// A white plus inside a ball of width `r`. Each arm reaches 0.26 of the width and its round cap
// adds 0.07, so it ends at 0.33, well within the ball's radius of 0.5.
void paintPlus(QPainter& p, const QRectF& r)
{
    const QPointF c = r.center();
    const double arm = r.width() * 0.26;
    p.setPen(QPen(Qt::white, r.width() * 0.14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
}

// A block arrow filling `r`: the shaft is the middle 30 percent of the height and runs to 55
// percent of the width, where the head takes over at full height.
void paintArrowRight(QPainter& p, const QRectF& r, const QColor& colour)
{
    const double w = r.width();
    const double h = r.height();
    QPainterPath arrow;
    arrow.moveTo(r.left(), r.top() + h * 0.35);
    arrow.lineTo(r.left() + w * 0.55, r.top() + h * 0.35);
    arrow.lineTo(r.left() + w * 0.55, r.top());
    arrow.lineTo(r.right(), r.center().y());
    arrow.lineTo(r.left() + w * 0.55, r.bottom());
    arrow.lineTo(r.left() + w * 0.55, r.top() + h * 0.65);
    arrow.lineTo(r.left(), r.top() + h * 0.65);
    arrow.closeSubpath();
    p.setPen(QPen(colour.darker(150), std::max(0.6, w / 20)));
    p.setBrush(colour);
    p.drawPath(arrow);
}

void paintRefresh(QPainter& p, const QRectF& area)
{
    const double inset = area.width() * 0.12;
    const QRectF r = centredSquare(area, area.width()).adjusted(inset, inset, -inset, -inset);
    const QColor colour(30, 110, 150);
    const double pen = r.width() * 0.16;
    p.setPen(QPen(colour, pen, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The arc
    // runs from 100 to 380 degrees, which leaves an 80 degree gap at the upper right for the arrow
    // head.
    p.drawArc(r, 100 * 16, 280 * 16);
    // Arrow head at the open end of the arc (top, pointing right).
    const QPointF tip(r.center().x() + r.width() * 0.22, r.top());
    QPainterPath head;
    head.moveTo(tip + QPointF(pen * 1.1, 0));
    head.lineTo(tip + QPointF(-pen * 0.9, -pen * 1.3));
    head.lineTo(tip + QPointF(-pen * 0.9, pen * 1.3));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
}

void paintLamps(QPainter& p, const QRectF& area)
{
    const QRectF r = centredSquare(area, area.width());
    const double gap = r.width() * 0.1;
    // Two lamps and three equal gaps fill the side. A 20 pixel square has gaps of 2 and lamps of
    // 7, placed at 2 and 11, so the last one ends at 18 with the same gap after it.
    const double s = (r.width() - 3 * gap) / 2;
    const QColor on(0, 220, 0);
    const QColor off(192, 0, 0);
    const QColor lamps[4] = {on, on, off, on};
    p.setPen(QPen(QColor(40, 40, 40), std::max(0.6, r.width() / 24)));
    for (int k = 0; k < 4; ++k) {
        const int column = k % 2;
        const int row = k / 2;
        const double x = r.left() + gap + column * (s + gap);
        const double y = r.top() + gap + row * (s + gap);
        p.setBrush(lamps[k]);
        p.drawRoundedRect(QRectF(x, y, s, s), s * 0.2, s * 0.2);
    }
}

using PaintFn = void (*)(QPainter&, const QRectF&);

// An icon drawn afresh for every size asked for, so it is sharp at any scale.
class DrawnIcon final : public QIconEngine {
public:
    explicit DrawnIcon(PaintFn fn) : m_fn(fn) {}

    // The painter belongs to the caller, so the antialiasing hint and the opacity of a disabled
    // icon are undone before returning.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (mode == QIcon::Disabled) painter->setOpacity(0.35);
        m_fn(*painter, QRectF(rect));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty()) return {};
        QPixmap pm(size);
        // A new pixmap has undefined contents; without this fill, the area around the shape would
        // show garbage.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // The function pointer is the engine's whole state, so a copy needs nothing else.
    QIconEngine* clone() const override { return new DrawnIcon(m_fn); }

private:
    PaintFn m_fn;
};

// Leaves a margin of 7 percent on either side of the ball in a square icon.
QRectF iconBall(const QRectF& r) { return centredSquare(r, r.width() * 0.86); }

}  // namespace

namespace {

// ---- The marks of takes waiting for, or not confirmed by, the switcher.

const QColor kAmber(230, 140, 0);
// Used for the unconfirmed mark and also for the refused selection's badge.
const QColor kMarkRed(210, 0, 0);

// The corner glyph's box: a third of the cell, at least 7 pixels.
QRectF cornerBox(const QRectF& r)
{
    // Below about 15.6 pixels on the shorter side the floor of 7 applies; a 20 pixel high cell
    // gives a box of 9.
    const double d = std::max(7.0, std::min(r.width(), r.height()) * 0.45);
    return {r.right() - d - 1, r.top() + 1, d, d};
}

// A take waiting for the switcher: an amber dashed outline inside the cell
// (clear of the current cell's frame) and a small clock face.
void paintPending(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kAmber.darker(115), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // No brush is set, so the ball under the outline stays visible. The 2 pixel pen on a 3 pixel
    // inset covers the band from 2 to 4 pixels inside the edge.
    p.drawRect(r.adjusted(3, 3, -3, -3));
    const QRectF face = cornerBox(r);
    p.setPen(QPen(kAmber.darker(160), 1));
    p.setBrush(QColor(255, 248, 225));
    p.drawEllipse(face);
    const QPointF c = face.center();
    p.drawLine(c, QPointF(c.x(), face.top() + face.height() * 0.2));
    p.drawLine(c, QPointF(face.right() - face.width() * 0.25, c.y()));
}

// A take the switcher did not confirm: a red outline and a cross.
void paintNotConfirmed(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(kMarkRed, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(3, 3, -3, -3));
    const QRectF box = cornerBox(r);
    p.fillRect(box, kMarkRed);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawLine(box.topLeft() + QPointF(1.5, 1.5), box.bottomRight() - QPointF(1.5, 1.5));
    p.drawLine(box.topRight() + QPointF(-1.5, 1.5), box.bottomLeft() + QPointF(1.5, -1.5));
}

const QColor kViolet(110, 50, 180);

// The selection's badge box: as the take marks' corner box, at the left.
QRectF leftCornerBox(const QRectF& r)
{
    const double d = std::max(7.0, std::min(r.width(), r.height()) * 0.45);
    return {r.left() + 0.5, r.top() + 0.5, d, d};
}

}  // namespace

namespace XmapPictures {

// Making and breaking share one tint and are told apart only by the badge. None returns an invalid
// colour, which a caller can test with isValid().
QColor selectionTint(XmapModel::Selection selection)
{
    switch (selection) {
    case XmapModel::Selection::Makes:
    case XmapModel::Selection::Breaks: return {226, 212, 255};
    case XmapModel::Selection::Refused: return {242, 214, 222};
    case XmapModel::Selection::None: break;
    }
    return {};
}

void paintSelection(QPainter& p, const QRectF& cell, XmapModel::Selection selection)
{
    if (selection == XmapModel::Selection::None) return;
    // Along the cell's edge, so that the ball inside stays in sight.
    p.setPen(QPen(kViolet, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell.adjusted(1.5, 1.5, -1.5, -1.5));
    const QRectF box = leftCornerBox(cell);
    const QPointF c = box.center();
    const double arm = box.width() * 0.3;
    if (selection == XmapModel::Selection::Refused) {
        // Struck through: the take would not go.
        p.setPen(QPen(kMarkRed.darker(130), 1.5));
        // The stroke rises from bottom left to top right, away from the badge in the top left
        // corner.
        p.drawLine(cell.bottomLeft() + QPointF(2.5, -2.5), cell.topRight() + QPointF(-2.5, 2.5));
        p.setPen(Qt::NoPen);
        p.setBrush(kMarkRed);
        p.drawEllipse(box);
        p.setPen(QPen(Qt::white, std::max(1.5, box.height() / 5)));
        p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
        return;
    }
    p.fillRect(box, kViolet);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    // The minus is already drawn, so a change that makes the crosspoint only needs the upright to
    // turn it into a plus.
    if (selection == XmapModel::Selection::Makes)
        p.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
}

void paintPadlock(QPainter& p, const QRect& r)
{
    static const QColor kLockColour(150, 40, 30);
    // The size follows the height alone and stops at 14, in cells and icons alike. Under 8 pixels
    // of height nothing is drawn.
    const int h = std::min(r.height() - 2, 14);
    if (h < 6) return;
    const int w = h * 3 / 4;
    const QRect box(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
    // Integer division is taken once and subtracted, so shackle space and body add up to the full
    // height: for h = 14 the body starts at 5 and is 9 high.
    const QRect body(box.left(), box.top() + h * 2 / 5, w, h - h * 2 / 5);
    const int inset = std::max(1, w / 5);
    const QRect shackle(box.left() + inset, box.top(), w - 2 * inset, h * 4 / 5 - 1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLockColour, std::max(1.0, h / 7.0)));
    p.setBrush(Qt::NoBrush);
    // Only the upper half of the shackle's ellipse is drawn; the two lines below carry its ends
    // down to the body. For h = 14 the shackle is 10 high and its middle lies just above the body.
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(shackle.left(), shackle.center().y(), shackle.left(), body.top());
    p.drawLine(shackle.right(), shackle.center().y(), shackle.right(), body.top());
    p.setPen(Qt::NoPen);
    p.setBrush(kLockColour);
    p.drawRoundedRect(body, 1, 1);
    p.restore();
}

void paintPicture(QPainter& p, const QRectF& cell, XmapModel::Picture picture)
{
    if (picture == XmapModel::Picture::None) return;
    const QRectF r = centredSquare(cell, kPictureSize);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case XmapModel::Picture::GreenDot: paintBall(p, r, kGreen); break;
    case XmapModel::Picture::RedDot: paintBall(p, r, kRed); break;
    case XmapModel::Picture::BlueDot: paintBall(p, r, kBlue); break;
    case XmapModel::Picture::BlueP:
        paintBall(p, r, kBlue);
        paintLetter(p, r, QStringLiteral("P"), kLetterRed);
        break;
    case XmapModel::Picture::None: break;
    }
    p.restore();
}

void paintInhibitRing(QPainter& p, const QRectF& cell)
{
    // In a cell of at least 20 pixels the ring covers radii 7.5 to 10 and the ball ends at 8, so
    // they overlap by half a pixel and no background shows between them. In smaller cells the ring
    // covers more of the ball, so it must be painted after the picture.
    const QRectF r = centredSquare(cell, kPictureSize + 4.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kRed, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(1.25, 1.25, -1.25, -1.25));
    p.restore();
}

void paintLogo(QPainter& p, const QRectF& area)
{
    const double w = std::min(kLogoWidth, area.width());
    const double h = std::min(kLogoHeight, area.height());
    const QRectF r(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient plate(r.topLeft(), r.bottomLeft());
    plate.setColorAt(0, QColor(44, 70, 120));
    plate.setColorAt(1, QColor(18, 30, 60));
    p.setPen(QPen(QColor(10, 16, 34), 1));
    p.setBrush(plate);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

    // A small crosspoint matrix: three outputs by three inputs, three made.
    const double dot = h * 0.17;
    const double step = h * 0.24;
    const double left = r.left() + h * 0.14;
    // Centres the three rows vertically. At the full height of 29 a dot is 4.93 and a step 6.96,
    // so the block is about 18.9 high with 5.1 above and below.
    const double top = r.top() + (h - (2 * step + dot)) / 2;
    const QColor off(90, 110, 150);
    const QColor lit[3][3] = {{off, off, kGreen}, {kGreen, off, off}, {off, kBlue, off}};
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            p.setBrush(lit[row][col]);
            p.drawEllipse(QRectF(left + col * step, top + row * step, dot, dot));
        }
    }

    // The program's mark beside it, as large as the rest of the plate allows.
    const double textLeft = left + 2 * step + dot + h * 0.08;
    const QRectF text(textLeft, r.top(), r.right() - textLeft - h * 0.1, r.height());
    const QString mark = QStringLiteral("ORV");
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    int size = std::max(1, static_cast<int>(std::lround(h * 0.45)));
    // Tries sizes downwards until the text fits, starting at 13 on a full plate where about 21.9
    // pixels are left for it. At 4 the loop gives up and the text is drawn whether it fits or not.
    for (; size > 4; --size) {
        f.setPixelSize(size);
        if (QFontMetricsF(f).horizontalAdvance(mark) <= text.width()) break;
    }
    // Needed because the loop can end at size 4, or be skipped, without having set that size on
    // the font.
    f.setPixelSize(size);
    p.setFont(f);
    p.setPen(QColor(240, 244, 255));
    p.drawText(text, Qt::AlignCenter, mark);
    p.restore();
}

// The keys must match those in the tool table of XmapTools.cpp, which passes them here; a key
// changed on one side only yields a tool without an icon. The lambdas must stay free of captures,
// or they no longer convert to the function pointer the engine stores.
QIcon toolIcon(const QString& key)
{
    PaintFn fn = nullptr;
    if (key == QLatin1String("ID_Take")) {
        fn = [](QPainter& p, const QRectF& r) { paintBall(p, iconBall(r), kGreen); };
    } else if (key == QLatin1String("ID_Sum") || key == QLatin1String("ID_Listen")) {
        fn = [](QPainter& p, const QRectF& r) {
            paintBall(p, iconBall(r), kGreen);
            paintPlus(p, iconBall(r));
        };
    } else if (key == QLatin1String("ID_Call")) {
        fn = [](QPainter& p, const QRectF& r) { paintBall(p, iconBall(r), kBlue); };
    } else if (key == QLatin1String("ID_PriorityListen")) {
        fn = [](QPainter& p, const QRectF& r) {
            paintBall(p, iconBall(r), kBlue);
            paintLetter(p, iconBall(r), QStringLiteral("P"), kLetterRed);
        };
    } else if (key == QLatin1String("ID_ToggleInhibit")) {
        fn = [](QPainter& p, const QRectF& r) { paintBall(p, iconBall(r), kRed); };
    } else if (key == QLatin1String("ID_ToggleLock")) {
        fn = [](QPainter& p, const QRectF& r) { paintPadlock(p, r.toAlignedRect()); };
    } else if (key == QLatin1String("ID_RefreshMap")) {
        fn = paintRefresh;
    } else if (key == QLatin1String("ID_SendInhibits")) {
        fn = [](QPainter& p, const QRectF& r) {
            // The ball spans 0.02 to 0.60 of the width and the arrow 0.52 to 0.98, so the arrow's
            // tail lies over the ball and has to be painted second.
            const double s = r.width() * 0.58;
            paintBall(p, QRectF(r.left() + r.width() * 0.02, r.center().y() - s / 2, s, s), kRed);
            paintArrowRight(p,
                            QRectF(r.left() + r.width() * 0.52, r.center().y() - r.height() * 0.24,
                                   r.width() * 0.46, r.height() * 0.48),
                            QColor(70, 70, 70));
        };
    } else if (key == QLatin1String("ID_KDTStatus")) {
        fn = paintLamps;
    }
    // The QIcon takes ownership of the engine.
    return fn != nullptr ? QIcon(new DrawnIcon(fn)) : QIcon();
}

// As with the selection's tint, None gives an invalid colour, meaning no tint.
QColor takeMarkTint(XmapModel::Mark mark)
{
    switch (mark) {
    case XmapModel::Mark::Pending: return {255, 214, 140};
    case XmapModel::Mark::NotConfirmed: return {255, 170, 170};
    case XmapModel::Mark::None: break;
    }
    return {};
}

// The marks are drawn with whatever render hints the caller has set, and the painter's pen and
// brush are not restored afterwards.
void paintTakeMark(QPainter& p, const QRectF& cell, XmapModel::Mark mark)
{
    switch (mark) {
    case XmapModel::Mark::Pending: paintPending(p, cell); break;
    case XmapModel::Mark::NotConfirmed: paintNotConfirmed(p, cell); break;
    case XmapModel::Mark::None: break;
    }
}

}  // namespace XmapPictures
