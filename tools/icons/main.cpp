// orv-icons OUTDIR SIZE...: the program's picture (views/AppIcon) as
// OUTDIR/SIZExSIZE/apps/orvtolk.png for each size, the hicolor theme's
// layout, so the installed icons are the very picture of the windows.
#include "views/common/AppIcon.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");  // a build needs no screen
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: orv-icons OUTDIR SIZE...\n");
        return 1;
    }
    for (const QString& arg : args.mid(2)) {
        bool ok = false;
        const int size = arg.toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "orv-icons: bad size %s\n", qPrintable(arg));
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        if (!QDir().mkpath(dir) || !appPicture(size).save(dir + QStringLiteral("/orvtolk.png"), "PNG")) {
            std::fprintf(stderr, "orv-icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
