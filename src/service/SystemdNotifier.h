#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

// The service's word to systemd (sd_notify on NOTIFY_SOCKET): READY=1 once
// start-up is done, STOPPING=1 when the shutdown begins, STATUS= for the
// unit's status line, and WATCHDOG=1 from the event loop at half the
// interval systemd asks for (WatchdogSec=, as WATCHDOG_USEC), so that a loop
// that hangs gets the service restarted. Started by anything but systemd
// (no NOTIFY_SOCKET) every call does nothing.
class SystemdNotifier final : public QObject {
    Q_OBJECT
public:
    explicit SystemdNotifier(QObject* parent = nullptr);
    SystemdNotifier(const SystemdNotifier&) = delete;
    SystemdNotifier& operator=(const SystemdNotifier&) = delete;

    void ready(const QString& status);
    void stopping(const QString& status);
    void status(const QString& status);

    // The ping's interval, 0 when systemd watches nothing.
    int watchdogIntervalMs() const { return m_watchdog.isActive() ? m_watchdog.interval() : 0; }

private:
    void send(const QByteArray& state);

    QTimer m_watchdog;
};
