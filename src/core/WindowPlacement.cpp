/*
 * Keeps window rectangles and zoom factors in a settings file and converts between twips and
 * pixels. Each call that needs the file loads it anew through open(), so nothing is cached between
 * calls; the writers change their keys in that loaded copy and then save it. The pixel conversions
 * and fitted() never touch the file.
 */
#include "core/WindowPlacement.h"

#include "core/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace WindowPlacement {

namespace {

const QString kGroup = QStringLiteral("Settings");

// The placements' file: `store`, or the per-user "Tolkctl.conf" where the
// settings of the user's own programs go.
IniFile open(const QString& store)
{
    const QString path = store.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                   QStringLiteral("/Tolkctl/Tolkctl.conf")
                             : store;
    IniFile ini(path);
    ini.load();
    return ini;
}

bool save(const IniFile& ini)
{
    // On a first run the folder may not exist yet, and the file cannot be created without it.
    QDir().mkpath(QFileInfo(ini.path()).absolutePath());
    return ini.save();
}

float readKey(const IniFile& s, const QString& key, float fallback)
{
    if (!s.contains(kGroup, key)) return fallback;
    bool ok = false;
    const float f = s.value(kGroup, key).toFloat(&ok);
    // Text that is no number counts as a missing key.
    return ok ? f : fallback;
}

// Rounds to a whole number, halves away from zero: 1234.5 is stored as "1235".
QString text(float v) { return QString::number(static_cast<long long>(std::lround(v))); }

}  // namespace

Twips read(const QString& store, const QString& prefix, const Twips& d)
{
    const IniFile s = open(store);
    // Each key falls back on its own, so a partly stored placement mixes stored and default
    // values.
    return {readKey(s, prefix + QStringLiteral("Left"), d.left),
            readKey(s, prefix + QStringLiteral("Top"), d.top),
            readKey(s, prefix + QStringLiteral("Width"), d.width),
            readKey(s, prefix + QStringLiteral("Height"), d.height)};
}

bool stored(const QString& store, const QString& prefix)
{
    const IniFile s = open(store);
    for (const char* key : {"Left", "Top", "Width", "Height"}) {
        if (!s.contains(kGroup, prefix + QLatin1String(key))) return false;
    }
    return true;
}

bool write(const QString& store, const QString& prefix, const Twips& t)
{
    IniFile s = open(store);
    s.setValue(kGroup, prefix + QStringLiteral("Left"), text(t.left));
    s.setValue(kGroup, prefix + QStringLiteral("Top"), text(t.top));
    s.setValue(kGroup, prefix + QStringLiteral("Width"), text(t.width));
    s.setValue(kGroup, prefix + QStringLiteral("Height"), text(t.height));
    return save(s);
}

double readZoom(const QString& store, const QString& prefix, double fallback)
{
    const IniFile s = open(store);
    // -1 marks a missing key; zero and negative percentages also give the fallback, while 125
    // gives 1.25.
    const float percent = readKey(s, prefix + QStringLiteral("Zoom"), -1);
    return percent > 0 ? percent / 100.0 : fallback;
}

bool writeZoom(const QString& store, const QString& prefix, double zoom)
{
    IniFile s = open(store);
    // Whole percent only: 1.254 is stored as 125 and reads back as 1.25.
    s.setValue(kGroup, prefix + QStringLiteral("Zoom"), text(static_cast<float>(zoom * 100.0)));
    return save(s);
}

QRect toPixels(const Twips& t)
{
    // Rounds to the nearest pixel: 100 twips / 15 = 6.67 gives 7.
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
    // Without this, an empty area would shrink the window to nothing.
    if (available.isEmpty()) return outer;
    // Bounding the size first means that the moves below cannot push the opposite edge out. With
    // 1920 pixels available from 0, a window 400 wide at x 1800 has right 2199, is moved to right
    // 1919 and starts at 1520.
    QRect r(outer.topLeft(), outer.size().boundedTo(available.size()));
    if (r.right() > available.right()) r.moveRight(available.right());
    if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
    if (r.left() < available.left()) r.moveLeft(available.left());
    if (r.top() < available.top()) r.moveTop(available.top());
    return r;
}
