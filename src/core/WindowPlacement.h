#pragma once

#include <QRect>
#include <QString>

// Per-user window placements (application "Tolkctl", group "Settings"),
// stored in twips as decimal text: "<prefix>Left", "Top", "Width", "Height".
// Each window names its prefix and its default placement ("Main" the main
// window; the views' rows in views/main/ChildViews.cpp).
namespace WindowPlacement {

inline constexpr int kTwipsPerPixel = 15;  // 96 dpi

struct Twips {
    float left = 0, top = 0, width = 0, height = 0;
};

// `store` is a settings file path, or empty for the per-user store
// (~/.config/Tolkctl/Tolkctl.conf); it is written through AtomicFile;
// a missing key reads as its value in `defaults`.
Twips read(const QString& store, const QString& prefix, const Twips& defaults);
// True when the store holds every key of `prefix` (the window has been
// placed and closed before).
bool stored(const QString& store, const QString& prefix);
// False when the file could not be written (it stays as it was).
bool write(const QString& store, const QString& prefix, const Twips& t);

// A view's zoom (1 = its normal size), kept with its placement as
// "<prefix>Zoom" in percent; `fallback` when missing or unreadable.
double readZoom(const QString& store, const QString& prefix, double fallback = 1.0);
bool writeZoom(const QString& store, const QString& prefix, double zoom);

QRect toPixels(const Twips& t);

// `outer` (a window with its frame) made to lie within `available`: no
// larger than it, and moved onto it where it stands over an edge. A window
// that fits stays where it is.
QRect fitted(const QRect& outer, const QRect& available);
Twips fromPixels(const QRect& r);

}  // namespace WindowPlacement
