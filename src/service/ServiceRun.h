#pragma once

#include "app/ExitDrain.h"

#include <QObject>
#include <QString>

class Runtime;
class JournalUi;
class SystemdNotifier;
class TestChannel;

// The order of the service's run, the desktop program's without its
// windows: start-up (INI, database and working copy, panel listener, serial
// port), then systemd told it is ready; on a stop (a termination signal, or
// the test channel) systemd told it is stopping, a running session ended,
// the bytes still on their way to the switcher carried (ExitDrain), and the
// shutdown (copy-back, INI, port, panels) run; then `stopped`.
class ServiceRun final : public QObject {
    Q_OBJECT
public:
    ServiceRun(Runtime& rt, JournalUi& ui, SystemdNotifier& notifier, QString programFolder,
               QObject* parent = nullptr);
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    void start();
    // `why` names what asked ("SIGTERM", "the test channel"); a second stop
    // while the first waits for the line changes nothing.
    void stop(const QString& why);
    bool started() const { return m_started; }
    bool stopping() const { return m_stopping; }
    // The service's exit status once stopped: 1 when the settings could not
    // be stored.
    int exitCode() const { return m_exitCode; }

    // The test channel's commands for a run nobody watches: ready, retrieve,
    // download (each answering when it began; "event retrieve-completed ..."
    // and "event download-finished ..." follow), quit.
    void attach(TestChannel& channel);

    // The words of the unit's status line once the service is ready.
    QString readyText() const;

signals:
    void stopped();

private:
    void finish();
    void updateStatus();
    QString retrieve(TestChannel& channel, QString* error);
    QString download(TestChannel& channel, QString* error);

    Runtime& m_rt;
    JournalUi& m_ui;
    SystemdNotifier& m_notifier;
    QString m_programFolder;
    ExitDrain m_drain;
    bool m_started = false;
    bool m_stopping = false;
    int m_exitCode = 0;
};
