#pragma once

#include "SwitcherState.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <random>

// The switcher's side of the protocol: answers the one-byte requests, applies
// take and gain commands and stores every downloaded table, using the same
// frame builders and parsers as the program. `send` puts bytes on the line,
// `log` describes what happened (one line each).
class SimSwitcher {
public:
    using Sink = std::function<void(const QByteArray&)>;
    using Log = std::function<void(const QString&)>;

    SimSwitcher(SwitcherState& state, Sink send, Log log);

    void feed(const QByteArray& bytes);
    // The line was opened again: a frame cut off with the old one is dropped.
    void newLine() { m_frame.clear(); }

    // A silent switcher reads and ignores everything.
    void setSilent(bool on) { m_silent = on; }
    bool silent() const { return m_silent; }
    // Share 0..1 of the frames sent that get a wrong checksum.
    void setCorruptShare(double share) { m_corrupt = share; }
    double corruptShare() const { return m_corrupt; }
    void seed(unsigned s) { m_random.seed(s); }

    // What the switcher sends on its own or when asked.
    void sendMap(int output);
    void sendWholeMap();
    void sendTally();
    void sendGains();
    void sendConfiguration();
    void sendRaw(const QByteArray& bytes) { m_send(bytes); }

    int framesReceived() const { return m_framesIn; }
    int badFramesReceived() const { return m_badIn; }

private:
    void onByte(uint8_t b);
    void onLineByte(uint8_t b);
    void onFrame(const QByteArray& frame);
    void storeTable(const QByteArray& frame);
    void sendFrame(QByteArray frame);

    SwitcherState& m_s;
    Sink m_send;
    Log m_log;
    QByteArray m_frame;  // a frame being received, empty between frames
    bool m_silent = false;
    double m_corrupt = 0;
    std::mt19937 m_random{1};
    int m_framesIn = 0;
    int m_badIn = 0;
};
