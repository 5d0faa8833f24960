#pragma once

#include "panel/PanelReplyReader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdint>
#include <vector>

// One panel connection of the client, used step by step (a command-line
// tool may wait for its answers). Every message read is printed as it is
// read, so notifications that arrive between the answers are shown too.
class PanelConnection final {
public:
    PanelConnection(QTextStream& out, bool raw, bool timestamps);

    bool connectTo(const QString& host, quint16 port, int timeoutMs, QString* error);
    // Waits for the identify request and answers it as `kind`.
    bool identify(uint8_t kind, int timeoutMs, QString* error);

    // The link poll: true and `up` set when answered. A quiet poll (the one
    // before a request, the one after a take) does not print its answer.
    bool poll(bool& up, int timeoutMs, bool quiet = false);
    // A data request; waits for every reply its flags ask for.
    bool request(uint8_t flags, int timeoutMs, QString* error);
    // A take request (numbers 1-based), then a poll: once the poll is
    // answered, the take has been decoded and passed to the switcher.
    bool take(int command, int input, int output, int timeoutMs, QString* error);
    // Prints everything that arrives for `seconds` (0: until the connection ends).
    void watch(int seconds);

private:
    void send(const QByteArray& bytes);
    // The next message, printed; false when none came within `timeoutMs` or
    // the connection ended.
    bool next(PanelReplyReader::Reply& r, int timeoutMs);
    void print(const PanelReplyReader::Reply& r, bool malformed);

    QTextStream& m_out;
    bool m_raw;
    bool m_timestamps;
    bool m_quietPoll = false;
    QTcpSocket m_socket;
    QByteArray m_rx;
    QElapsedTimer m_clock;
};
