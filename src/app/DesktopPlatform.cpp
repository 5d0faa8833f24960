/*
 * Finds out before the application object is made whether a window system seems reachable, and
 * replaces Qt's abort when starting one fails after all. problem() judges from the options and the
 * environment only, while StartGuard swaps in a message handler for as long as it lives. Both end
 * in the same advice text.
 */
#include "app/DesktopPlatform.h"

#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <unistd.h>
#include <cstdio>

namespace {

const QString kAdvice = QStringLiteral(
    "Run orvtolk in a desktop session, name an X server with -display, or choose a platform "
    "with -platform (for example -platform offscreen, which shows nothing). To run the "
    "switcher link and the panel service without a screen, use the service orvtolkd.\n");

bool waylandReachable(const DesktopPlatform::Environment& env)
{
    if (!env("WAYLAND_DISPLAY").isEmpty()) return true;
    // Without WAYLAND_DISPLAY a Wayland client tries wayland-0 in its runtime folder.
    const QString runtime = env("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("wayland-0")));
}

// The one message handler Qt calls while the application object is made:
// a plain function, so the handler it replaces is kept here.
QtMessageHandler g_previous = nullptr;

// Passes everything but a fatal message on to the handler that was installed before.
void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        if (g_previous != nullptr) g_previous(type, context, text);
        return;
    }
    std::fputs(DesktopPlatform::startFailedText().toLocal8Bit().constData(), stderr);
    // _exit does not flush stdio, so the text is flushed by hand. The process must end here: Qt
    // aborts once a handler returns from a fatal message.
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace

namespace DesktopPlatform {

Environment processEnvironment()
{
    return [](const char* name) { return qEnvironmentVariable(name); };
}

QString problem(const CommandLine& options, const Environment& env)
{
    const bool x11 = !options.display.isEmpty() || !env("DISPLAY").isEmpty();
    QString asked = options.platform;
    if (asked.isEmpty()) asked = env("QT_QPA_PLATFORM");
    if (asked.isEmpty()) {
        if (x11 || waylandReachable(env)) return {};
        return QStringLiteral(
                   "orvtolk: no display to open the windows on: neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set.\n") +
               kAdvice;
    }
    // A list ("wayland;xcb") is tried in its order; one that can start is enough.
    QStringList missing;
    // With "wayland;xcb" and only DISPLAY set, wayland is noted as missing, then xcb returns
    // success and the note is dropped. The notes are printed only when no entry could start.
    for (const QString& entry : asked.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Plugin arguments follow a colon, so "xcb:name=value" is judged as "xcb".
        const QString base = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (base == QLatin1String("xcb")) {
            if (x11) return {};
            missing << QStringLiteral("'xcb' needs DISPLAY");
        } else if (base.startsWith(QLatin1String("wayland"))) {
            if (waylandReachable(env)) return {};
            missing << QStringLiteral("'%1' needs WAYLAND_DISPLAY").arg(base);
        } else {
            return {};  // offscreen, vnc, eglfs, ...: nothing to tell beforehand
        }
    }
    // Reached with nothing noted when the list holds no entries, such as ";".
    if (missing.isEmpty()) return {};
    return QStringLiteral("orvtolk: no display to open the windows on: the platform %1, which is not set.\n")
               .arg(missing.join(QStringLiteral(", "))) +
           kAdvice;
}

QString startFailedText()
{
    return QStringLiteral("orvtolk: the window system could not be started (see above).\n") + kAdvice;
}

// Hold one guard at a time: a second inside the first would save onStartMessage as its own
// predecessor, and an ordinary message would then call itself without end.
StartGuard::StartGuard() { g_previous = qInstallMessageHandler(onStartMessage); }

StartGuard::~StartGuard()
{
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

}  // namespace DesktopPlatform
