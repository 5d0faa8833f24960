#pragma once

#include <QRect>
#include <QString>

// Per-user window placements (application "Tolkctl", group "Settings"),
// stored in twips as decimal text: "<prefix>Left", "Top", "Width", "Height".
// Prefixes: "Main", "Butns", "Alphas", "Xmap".
namespace WindowPlacement {

inline constexpr int kTwipsPerPixel = 15;  // 96 dpi

struct Twips {
    float left = 0, top = 0, width = 0, height = 0;
};

// The defaults used for keys that are missing.
Twips defaultsFor(const QString& prefix);

// `store` is a settings file path, or empty for the native per-user store.
Twips read(const QString& store, const QString& prefix);
// True when the store holds every key of `prefix` (the window has been
// placed and closed before).
bool stored(const QString& store, const QString& prefix);
void write(const QString& store, const QString& prefix, const Twips& t);

// A view's zoom (1 = its normal size), kept with its placement as
// "<prefix>Zoom" in percent; `fallback` when missing or unreadable.
double readZoom(const QString& store, const QString& prefix, double fallback = 1.0);
void writeZoom(const QString& store, const QString& prefix, double zoom);

QRect toPixels(const Twips& t);

// `outer` (a window with its frame) made to lie within `available`: no
// larger than it, and moved onto it where it stands over an edge. A window
// that fits stays where it is.
QRect fitted(const QRect& outer, const QRect& available);
Twips fromPixels(const QRect& r);

}  // namespace WindowPlacement
