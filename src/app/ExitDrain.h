#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

struct System;

// What an orderly exit (File > Exit, the window closed, SIGTERM) waits for
// before it shuts down: bytes for the switcher still on their way (the table
// a session was sending, takes, gains). The port stays open until the line
// has carried them, status bar panel 1 saying what is awaited, for at most
// their wire time and two seconds more; then `finished`, and the shutdown
// goes on as usual. The event loop runs all the while.
class ExitDrain final : public QObject {
    Q_OBJECT
public:
    static constexpr int kGraceMs = 2000;
    static constexpr int kShowMs = 100;

    explicit ExitDrain(System& sys, QObject* parent = nullptr);

    // True while the exit must wait (from now on, or already); false when
    // nothing is on its way, or the wait is over.
    bool start();
    bool running() const { return m_running; }
    bool over() const { return m_over; }
    // The wait ended at its bound with bytes still on their way.
    bool timedOut() const { return m_timedOut; }
    // The longest the wait may take for `bytes` still on their way.
    static int boundMs(qint64 bytes);
    static QString waitingText(qint64 bytes);

signals:
    void finished();

private:
    void check();
    void show();
    void end(bool timedOut);

    System& m_sys;
    QTimer m_bound;
    QTimer m_show;
    bool m_running = false;
    bool m_over = false;
    bool m_timedOut = false;
};
