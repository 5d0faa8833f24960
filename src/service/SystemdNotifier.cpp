/*
 * Builds newline-separated assignments for systemd and passes them all through send(), from the
 * public calls as well as from the watchdog timer that the constructor starts on request.
 */
#include "service/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace {

// A status line is one line.
QByteArray statusField(const QString& status)
{
    // A line break left in the text would begin a new assignment.
    QString s = status;
    s.replace(QChar(13), QLatin1Char(' '));
    s.replace(QChar(10), QLatin1Char(' '));
    return "STATUS=" + s.toUtf8();
}

}  // namespace

SystemdNotifier::SystemdNotifier(QObject* parent) : QObject(parent)
{
    uint64_t usec = 0;
    // Microseconds become half as many milliseconds: 30000000 gives 15000. 1500 would give 0, a
    // timer firing on every loop pass, so 1 is the least.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Twice within each interval, however short it is.
        m_watchdog.setInterval(static_cast<int>(std::max<uint64_t>(1, usec / 2000)));
        connect(&m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
        m_watchdog.start();
    }
}

void SystemdNotifier::ready(const QString& status) { send("READY=1\n" + statusField(status)); }

void SystemdNotifier::stopping(const QString& status) { send("STOPPING=1\n" + statusField(status)); }

void SystemdNotifier::status(const QString& status) { send(statusField(status)); }

void SystemdNotifier::send(const QByteArray& state) { sd_notify(0, state.constData()); }
