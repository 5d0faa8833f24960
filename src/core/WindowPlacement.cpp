/*
 * Keeps window placements and zoom factors in a QSettings store and converts between twips and
 * pixels. Each read or write opens the store anew through open(), which selects the group, so no
 * state is shared between calls. Values are saved as whole numbers in text form and parsed back by
 * readKey, which falls back for each key separately.
 */
#include "core/WindowPlacement.h"

#include <QSettings>

#include <cmath>
#include <memory>

namespace WindowPlacement {

namespace {

// The group stays selected for the life of the returned object, so callers use bare keys such as
// "MainLeft", which land under "Settings".
std::unique_ptr<QSettings> open(const QString& store)
{
    auto s = store.isEmpty()
                 ? std::make_unique<QSettings>(QStringLiteral("Tolkctl"), QStringLiteral("Tolkctl"))
                 : std::make_unique<QSettings>(store, QSettings::IniFormat);
    s->beginGroup(QStringLiteral("Settings"));
    return s;
}

// Goes through text because that is how write() stores the numbers; a missing key and one that
// does not parse both give the fallback.
float readKey(QSettings& s, const QString& key, float fallback)
{
    const QVariant v = s.value(key);
    if (!v.isValid()) return fallback;
    bool ok = false;
    const float f = v.toString().toFloat(&ok);
    return ok ? f : fallback;
}

QString text(float v) { return QString::number(static_cast<long long>(std::lround(v))); }

}  // namespace

Twips read(const QString& store, const QString& prefix, const Twips& d)
{
    auto s = open(store);
    return {readKey(*s, prefix + QStringLiteral("Left"), d.left),
            readKey(*s, prefix + QStringLiteral("Top"), d.top),
            readKey(*s, prefix + QStringLiteral("Width"), d.width),
            readKey(*s, prefix + QStringLiteral("Height"), d.height)};
}

bool stored(const QString& store, const QString& prefix)
{
    auto s = open(store);
    // One missing key is enough for false, although read() would fill that gap from the defaults.
    // The zoom is not asked for.
    for (const char* key : {"Left", "Top", "Width", "Height"}) {
        if (!s->contains(prefix + QLatin1String(key))) return false;
    }
    return true;
}

void write(const QString& store, const QString& prefix, const Twips& t)
{
    auto s = open(store);
    s->setValue(prefix + QStringLiteral("Left"), text(t.left));
    s->setValue(prefix + QStringLiteral("Top"), text(t.top));
    s->setValue(prefix + QStringLiteral("Width"), text(t.width));
    s->setValue(prefix + QStringLiteral("Height"), text(t.height));
    s->sync();
}

double readZoom(const QString& store, const QString& prefix, double fallback)
{
    auto s = open(store);
    // The fallback of -1 lets one test catch a missing, unreadable, zero or negative percentage. A
    // stored 125 gives 1.25.
    const float percent = readKey(*s, prefix + QStringLiteral("Zoom"), -1);
    return percent > 0 ? percent / 100.0 : fallback;
}

void writeZoom(const QString& store, const QString& prefix, double zoom)
{
    auto s = open(store);
    s->setValue(prefix + QStringLiteral("Zoom"), text(static_cast<float>(zoom * 100.0)));
    s->sync();
}

QRect toPixels(const Twips& t)
{
    // Rounds to the nearest pixel: 100 twips / 15 = 6.67 gives 7. Whole pixels from fromPixels
    // come back unchanged: 7 becomes 105 and then 7 again.
    return QRect(static_cast<int>(std::lround(t.left / kTwipsPerPixel)),
                 static_cast<int>(std::lround(t.top / kTwipsPerPixel)),
                 static_cast<int>(std::lround(t.width / kTwipsPerPixel)),
                 static_cast<int>(std::lround(t.height / kTwipsPerPixel)));
}

Twips fromPixels(const QRect& r)
{
    return {static_cast<float>(r.x() * kTwipsPerPixel), static_cast<float>(r.y() * kTwipsPerPixel),
            static_cast<float>(r.width() * kTwipsPerPixel), static_cast<float>(r.height() * kTwipsPerPixel)};
}

}  // namespace WindowPlacement

QRect WindowPlacement::fitted(const QRect& outer, const QRect& available)
{
    if (available.isEmpty()) return outer;
    // The size is limited first, so that the moves below can satisfy opposite edges at once. On a
    // 1920 x 1080 area at 0,0, a window 400 wide at x = 1800 is moved to x = 1520.
    QRect r(outer.topLeft(), outer.size().boundedTo(available.size()));
    if (r.right() > available.right()) r.moveRight(available.right());
    if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
    if (r.left() < available.left()) r.moveLeft(available.left());
    if (r.top() < available.top()) r.moveTop(available.top());
    return r;
}
