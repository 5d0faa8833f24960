#pragma once

#include "platform/SerialDevices.h"
#include "serial/LinkHealth.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

struct System;

// The RS-232 link to the switcher: the port's events, the once-a-second poll
// (tmrPoll), the link status and the decode timer that drains the serial
// receive buffer one frame a tick.
//
// A device that did not open at start-up is tried again in the same way,
// so a service started before its adapter appears needs no restart.
//
// When the device goes away under the open port (a USB adapter unplugged,
// the cable's far end gone), the port is closed and the same device is
// tried again every three seconds, quietly, until it opens; the map is then
// asked for again, as the switcher may have changed meanwhile. The retries
// run alongside the poll: while the poll is switched off (a session, the
// shutdown) the port is left closed. A path that, opened again, leads to
// another device than the one the port had (a link made again to another
// pseudo-terminal) is said so in the activity log and on the status bar,
// and the line is taken as a new one: map and tally are both asked for
// afresh.
class SwitcherLink final : public QObject {
    Q_OBJECT
public:
    explicit SwitcherLink(System& sys, QObject* parent = nullptr);

    // Opens sys.port on the device of ComPort / "COM Device". False when it
    // could not be opened (start-up shows the "Comm Error" message).
    bool open();
    // The device did not open at start-up (not there yet, not allowed yet):
    // it is tried again every kReopenMs as a lost one is, and its opening is
    // recorded once.
    void retryOpen();
    void close();
    // Closes the port and opens it again on the device the model names now
    // (another "COM Device" chosen while the program runs), starting the
    // link afresh. False when the new device could not be opened; the
    // caller tells the operator, and the status bar shows "Status".
    bool reopen();
    int portNumber() const;

    // tmrPoll on or off; sessions and single-table sends switch it off while
    // they work. The retries of a lost device pause with it.
    void setPollEnabled(bool on);
    bool pollEnabled() const;

    // True when nothing written is still on its way to the switcher (or
    // there is no open port to carry it).
    bool lineIdle() const;
    // A single-table send ("Program Single Station", "Send Inhibits", ...):
    // the poll is switched off, `send` writes its tables, and the poll comes
    // on again once the line has carried their last byte, so that no poll
    // waits behind them and none goes between them.
    void sendWithPollOff(const std::function<void()>& send);
    // The same for a send whose outcome the operator is told: `send` returns
    // how many tables it wrote, and once the line has carried their last
    // byte "<what> sent: N tables" goes to the status bar and the activity
    // log ("not sent" when nothing went out, "not sent in full" when the
    // device went away before the line had carried them).
    void sendWithPollOff(const QString& what, const std::function<int()>& send);
    bool pollResumePending() const { return m_resumePollWhenIdle; }
    // Outcomes waiting for the line to carry their tables.
    bool outcomePending() const { return !m_pendingOutcomes.empty(); }

    void setLinkStatus(bool up);
    // Whether what the screen shows of the switcher is live.
    LinkHealth& health() { return m_health; }

    // Timer bodies, public so that tests can drive them tick by tick.
    void pollTick();
    void decodeTick();
    // One try at reopening a lost device; true when the port is open again.
    bool reopenTick();

    bool decodeTimerActive() const { return m_decode.isActive(); }
    // The device was lost and is being tried again.
    bool reopenPending() const { return m_reopenWanted; }
    bool reopenTimerActive() const { return m_reopen.isActive(); }
    static constexpr int kReopenMs = 3000;

signals:
    // Everything written has left the line.
    void lineIdleNow();

private:
    void attachPort();
    void enableDecodeTimer();
    void onBytesReceived();
    void onDrained();
    void onLost();
    void onCarried();
    void writeByte(uint8_t b);
    // Tells the outcomes waiting for the line: carried, or cut off.
    void reportOutcomes(bool carried);

    System& m_sys;
    LinkHealth m_health;
    QTimer m_poll;
    QTimer m_decode;
    QTimer m_reopen;
    bool m_reopenWanted = false;
    bool m_everOpened = false;  // "Port opened" the first time, "Port reopened" after
    bool m_resumePollWhenIdle = false;
    QObject* m_attached = nullptr;    // the port whose signals are connected
    SerialDeviceIdentity m_identity;  // the device the port had open last
    struct PendingOutcome {
        QString what;
        int tables = 0;
    };
    std::vector<PendingOutcome> m_pendingOutcomes;
};

// The text of the "Comm Error" box start-up shows when the port of COMn
// cannot be opened.
QString CommErrorText(int comPort);
