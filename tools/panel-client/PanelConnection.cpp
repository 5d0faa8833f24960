/*
 * Drives one TCP panel connection in blocking steps. Requests go out through send, and answers
 * come back through next, which cuts messages out of m_rx, prints each one and hands over only the
 * well-formed ones. The other steps loop over next until the reply they need arrives, so
 * notifications in between are printed and passed over. connectTo has to come first, because it
 * also starts the clock behind the timestamps. Bytes left in m_rx by one step are read by the
 * following one.
 */
#include "PanelConnection.h"

#include "ReplyPrinter.h"
#include "panel/PanelCodec.h"

#include <algorithm>

using PanelReplyReader::ReadStatus;
using PanelReplyReader::Reply;

PanelConnection::PanelConnection(QTextStream& out, bool raw, bool timestamps)
    : m_out(out), m_raw(raw), m_timestamps(timestamps)
{
}

bool PanelConnection::connectTo(const QString& host, quint16 port, int timeoutMs, QString* error)
{
    // Started before the attempt, so timestamps include the time spent connecting.
    m_clock.start();
    m_socket.connectToHost(host, port);
    if (m_socket.waitForConnected(timeoutMs)) return true;
    *error = QStringLiteral("cannot connect to %1:%2: %3").arg(host).arg(port).arg(m_socket.errorString());
    return false;
}

void PanelConnection::send(const QByteArray& bytes)
{
    if (m_raw) m_out << "> " << ReplyPrinter::hex(bytes) << Qt::endl;
    m_socket.write(bytes);
    m_socket.flush();
}

void PanelConnection::print(const Reply& r, bool malformed)
{
    // Seconds since connectTo, padded to eight characters: 1234 ms gives "[   1.234] ".
    const QString stamp =
        m_timestamps ? QStringLiteral("[%1] ").arg(static_cast<double>(m_clock.elapsed()) / 1000.0, 8, 'f', 3)
                     : QString();
    if (m_raw) m_out << stamp << "< " << ReplyPrinter::hex(r.bytes) << Qt::endl;
    // A quiet poll drops only the decoded line. The hex line above is still printed, and a
    // malformed answer is still described.
    const bool pollAnswer = r.kind == Reply::Kind::LinkUp || r.kind == Reply::Kind::LinkDown;
    if (pollAnswer && m_quietPoll && !malformed) return;
    for (const QString& line : ReplyPrinter::describe(r, malformed)) m_out << stamp << line << Qt::endl;
}

// Looks in the buffer before the socket, so messages that came in one read are handed out one per
// call without waiting. Malformed ones do not end the wait. A negative timeoutMs waits without
// limit; zero gives only what m_rx already holds.
bool PanelConnection::next(Reply& r, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const ReadStatus status = PanelReplyReader::readReply(m_rx, r);
        if (status != ReadStatus::Incomplete) {
            print(r, status == ReadStatus::Malformed);
            if (status == ReadStatus::Ok) return true;
            continue;
        }
        const qint64 left = timeoutMs < 0 ? -1 : timeoutMs - waited.elapsed();
        if (timeoutMs >= 0 && left <= 0) return false;
        // waitForReadyRead reports new data only, so bytes the socket already holds must be taken
        // without waiting.
        if (m_socket.bytesAvailable() == 0 &&
            !m_socket.waitForReadyRead(static_cast<int>(left < 0 ? -1 : left))) {
            if (m_socket.state() != QAbstractSocket::ConnectedState) return false;
            if (timeoutMs >= 0 && waited.elapsed() >= timeoutMs) return false;
        }
        m_rx.append(m_socket.readAll());
    }
}

// timeoutMs applies to each message, not to the whole call, since next measures its own time. A
// kind that is not accepted is still sent and still returns true, with a note.
bool PanelConnection::identify(uint8_t kind, int timeoutMs, QString* error)
{
    Reply r;
    while (next(r, timeoutMs)) {
        if (r.kind != Reply::Kind::IdentifyRequest) continue;
        send(PanelCodec::identifyAnswer(kind));
        if (!PanelCodec::isAcceptedKind(kind))
            m_out << "note: kind " << kind << " is not accepted; the program ignores this client" << Qt::endl;
        return true;
    }
    *error = QStringLiteral("no identify request within %1 ms").arg(timeoutMs);
    return false;
}

bool PanelConnection::poll(bool& up, int timeoutMs, bool quiet)
{
    send(PanelCodec::linkPoll());
    m_quietPoll = quiet;
    Reply r;
    bool answered = false;
    while (!answered && next(r, timeoutMs)) {
        answered = r.kind == Reply::Kind::LinkUp || r.kind == Reply::Kind::LinkDown;
        // Written for each message read, so the value means something only when the call returns
        // true.
        up = r.kind == Reply::Kind::LinkUp;
    }
    // Reset whether or not an answer came, or watch would hide later link messages.
    m_quietPoll = false;
    return answered;
}

bool PanelConnection::request(uint8_t flags, int timeoutMs, QString* error)
{
    bool up = false;
    if (!poll(up, timeoutMs, true)) {
        *error = QStringLiteral("the link poll was not answered");
        return false;
    }
    if (!up) {
        *error = QStringLiteral("the switcher link is down: data requests are not answered");
        return false;
    }
    // The replies the flags ask for, in the order they come.
    std::vector<Reply::Kind> expected;
    // With all four flags the list holds five entries, AlphaTable twice, so two label tables must
    // arrive. If no flag matches, the list is empty and the call returns right after sending.
    if (flags & PanelCodec::kRequestMap) expected.push_back(Reply::Kind::XpointMap);
    if (flags & PanelCodec::kRequestInputLabels) expected.push_back(Reply::Kind::AlphaTable);
    if (flags & PanelCodec::kRequestOutputLabels) expected.push_back(Reply::Kind::AlphaTable);
    if (flags & PanelCodec::kRequestButtons) {
        expected.push_back(Reply::Kind::StationList);
        expected.push_back(Reply::Kind::ButtonTable);
    }
    send(PanelCodec::dataRequest(flags));
    Reply r;
    while (!expected.empty()) {
        if (!next(r, timeoutMs)) {
            *error = QStringLiteral("%1 replies missing after %2 ms").arg(expected.size()).arg(timeoutMs);
            return false;
        }
        // A map notification carries one output; the requested map carries
        // every output (channels come in groups of 8).
        if (r.kind == Reply::Kind::XpointMap && r.outputs.size() == 1) continue;
        const auto at = std::find(expected.begin(), expected.end(), r.kind);
        // Takes out one entry only, so a second expected AlphaTable stays until another table
        // comes.
        if (at != expected.end()) expected.erase(at);
    }
    return true;
}

// Numbers are 1-based here and 0-based in the message: input 5, output 12 are passed on as 4 and
// 11. An empty message means they were refused, and nothing is sent.
bool PanelConnection::take(int command, int input, int output, int timeoutMs, QString* error)
{
    const QByteArray message = PanelCodec::takeRequest(command, input - 1, output - 1);
    if (message.isEmpty()) {
        *error = QStringLiteral("take numbers must lie in 0..16383 (inputs and outputs 1..16384)");
        return false;
    }
    send(message);
    m_out << QStringLiteral("take: command 0x%1, input %2, output %3 (mode 0x%4 to the switcher)")
                 .arg(command, 2, 16, QLatin1Char('0'))
                 .arg(input)
                 .arg(output)
                 .arg(PanelCodec::TakeModeForCommand(command), 2, 16, QLatin1Char('0'))
          << Qt::endl;
    bool up = false;
    if (!poll(up, timeoutMs, true)) {
        *error = QStringLiteral("the take was sent but the following poll was not answered");
        return false;
    }
    m_out << "take passed to the switcher" << (up ? "" : " (its link is down)") << Qt::endl;
    return true;
}

void PanelConnection::watch(int seconds)
{
    QElapsedTimer t;
    t.start();
    Reply r;
    for (;;) {
        // With 10 seconds asked for and 4000 ms gone, next gets 6000; -1 means no limit.
        const int left = seconds > 0 ? static_cast<int>(seconds * 1000 - t.elapsed()) : -1;
        if (seconds > 0 && left <= 0) return;
        if (!next(r, left) && m_socket.state() != QAbstractSocket::ConnectedState) {
            m_out << "connection closed" << Qt::endl;
            return;
        }
    }
}
