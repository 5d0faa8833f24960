#pragma once
// A picture a test keeps for a person to look at: written into the folder
// that ORV_TEST_SHOTS names, and nowhere when it is not set (a test run
// leaves nothing behind by default).
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QtGlobal>

inline void keepShot(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORV_TEST_SHOTS");
    // A picture that cannot be kept fails nothing: it is for the eye only.
    if (!folder.isEmpty()) (void)image.save(folder + QLatin1Char('/') + name);
}

inline void keepShot(const QPixmap& picture, const QString& name) { keepShot(picture.toImage(), name); }
