#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

struct System;

// The RS-232 link to the switcher: the port's events, the once-a-second poll
// (tmrPoll), the link status and the decode timer (tmrDecodeTCP) that drains
// the serial receive buffer and the panel slots one frame or message a tick.
class SwitcherLink final : public QObject {
    Q_OBJECT
public:
    explicit SwitcherLink(System& sys, QObject* parent = nullptr);

    // Opens sys.port on the device of ComPort / "COM Device". False when it
    // could not be opened (start-up shows the "Comm Error" message).
    bool open();
    void close();
    int portNumber() const;

    // tmrPoll on or off; sessions and single-table sends switch it off while
    // they work.
    void setPollEnabled(bool on);
    bool pollEnabled() const;

    // The panel service calls this when panel bytes arrive.
    void enableDecodeTimer();

    void SetLinkStatus(bool up);

    // Timer bodies, public so that tests can drive them tick by tick.
    void pollTick();
    void decodeTick();

    bool decodeTimerActive() const { return m_decode.isActive(); }

private:
    void attachPort();
    void onBytesReceived();
    void onDrained();
    void onLost();
    void writeByte(uint8_t b);

    System& m_sys;
    QTimer m_poll;
    QTimer m_decode;
    QObject* m_attached = nullptr;  // the port whose signals are connected
};

// The text of the "Comm Error" box start-up shows when the port of COMn
// cannot be opened.
QString CommErrorText(int comPort);
