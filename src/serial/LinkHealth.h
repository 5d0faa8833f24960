#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

struct System;

// Whether what the screen shows of the switcher is live. The link
// supervision says whether the switcher answers; this adds what the operator
// must not miss: since when it has not, whether its crosspoint map has come
// again since it came back (until then the map, the levels and the tally
// show the last state it reported), and whether the poll is paused for a
// retrieve or download (while the line carries a session, nothing checks the
// link). The views show it; nothing here names a view.
class LinkHealth final : public QObject {
    Q_OBJECT
public:
    enum class State {
        PortClosed,  // the port is not open (start-up failed, or the device went away)
        Down,        // the switcher does not answer
        Resyncing,   // it answers again; its map has not come since
        Live,        // it answers and its map has come since it last did not
    };
    using Clock = std::function<QDateTime()>;

    explicit LinkHealth(System& sys, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LinkHealth)

    State state() const { return m_state; }
    bool live() const { return m_state == State::Live; }
    // Once the switcher's map has come at least once in this run.
    bool everLive() const { return m_everLive; }
    // When the state last stopped being live (the start of the run, before
    // the first map), and when it last became live.
    QDateTime downSince() const { return m_downSince; }
    QDateTime liveSince() const { return m_liveSince; }
    // The session the poll is paused for ("retrieve", "download"); empty
    // while the poll runs.
    QString pausedFor() const { return m_pollOn ? QString() : m_session; }
    // "COM 1 on /dev/ttyUSB0".
    QString portCaption() const;

    // The link tells of its port and poll; the runtime of its sessions.
    void portChanged();
    void pollChanged(bool on);
    void setSession(const QString& name);
    // Times come from here (the wall clock unless a test sets its own).
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void changed();

private:
    void enter(State s);
    void onMapChanged(int output);

    System& m_sys;
    State m_state = State::PortClosed;
    bool m_everLive = false;
    bool m_pollOn = true;
    QString m_session;
    QDateTime m_downSince;
    QDateTime m_liveSince;
    Clock m_clock = [] { return QDateTime::currentDateTime(); };
};
