/*
 * Turns a panel's receive buffer into messages and builds the messages a panel sends.
 * DecodePanelMessage takes at most one message or stray stretch off the front per call, so a
 * caller repeats it as bytes arrive. It only frames: the checksum and length are tested afterwards
 * by the Process functions, which return nothing for a malformed message. Nothing is kept between
 * calls; the buffer and the identified flag belong to the caller.
 */
#include "panel/PanelCodec.h"

namespace PanelCodec {

namespace {

constexpr char ch(PanelType t) { return static_cast<char>(t); }

// XpointMap passes the filter only to reach the decoder's default branch, which removes its type
// byte alone instead of everything up to the terminator.
bool passesBeforeIdentification(uint8_t type)
{
    return type == static_cast<uint8_t>(PanelType::Ignored80) ||
           type == static_cast<uint8_t>(PanelType::Identify) ||
           type == static_cast<uint8_t>(PanelType::XpointMap);
}

}  // namespace

uint8_t Checksum7(const QByteArray& text)
{
    // The type byte at index 0 is left out. Masking at each step keeps the sum below 0x80, so a
    // checksum can never look like the terminator.
    uint8_t sum = 0;
    for (qsizetype i = 1; i < text.size(); ++i) sum = (sum + byteAt(text, i)) & 0x7F;
    return sum;
}

bool hasValidChecksum(const QByteArray& message)
{
    const qsizetype n = message.size();
    // Guards the index n - 2 below.
    if (n < 2) return false;
    return byteAt(message, n - 2) == Checksum7(message.left(n - 2));
}

bool appendPair(QByteArray& out, int v)
{
    // 300 becomes 0x2C, 0x02, since 2 * 128 + 44 = 300. The upper limit keeps the second byte
    // within 7 bits too, so no half of a pair can be taken for 0xFF.
    if (v < 0 || v > kPairMax) return false;
    out.append(static_cast<char>(v & 0x7F));
    out.append(static_cast<char>(v >> 7));
    return true;
}

void finish(QByteArray& message)
{
    // The sum is taken before anything is appended, so it covers neither itself nor the
    // terminator.
    message.append(static_cast<char>(Checksum7(message)));
    message.append(kTerminator);
}

DecodeStep DecodePanelMessage(QByteArray& buffer, bool identified)
{
    DecodeStep step;
    if (buffer.isEmpty()) return step;

    const uint8_t type = byteAt(buffer, 0);
    if (!IsCommandByte(type)) {
        buffer.remove(0, 1);
        step.kind = DecodeStep::Kind::Dropped;
        return step;
    }

    // Length up to and including the first terminator; 0 while none has arrived.
    const qsizetype end = buffer.indexOf(kTerminator) + 1;

    if (!identified && !passesBeforeIdentification(type)) {
        // One-byte types have no terminator of their own; cutting to the next 0xFF would swallow
        // the message behind them. With F5 81 37 37 FF only F5 goes, and the next call finds the
        // identify answer.
        const bool oneByte = type == static_cast<uint8_t>(PanelType::LinkUp) ||
                             type == static_cast<uint8_t>(PanelType::LinkPoll);
        buffer.remove(0, !oneByte && end > 0 ? end : 1);
        step.kind = DecodeStep::Kind::Dropped;
        return step;
    }

    switch (static_cast<PanelType>(type)) {
    case PanelType::Identify:
    case PanelType::DataRequest:
    case PanelType::TakeRequest:
    case PanelType::Ignored80:
    case PanelType::ButtonTable:
        // The type byte stays in front, so a later call starts the same message again.
        if (end == 0) return step;  // the rest of the message has not arrived
        step.message = buffer.left(end);
        buffer.remove(0, end);
        switch (static_cast<PanelType>(type)) {
        case PanelType::Identify: step.kind = DecodeStep::Kind::Identity; break;
        case PanelType::DataRequest: step.kind = DecodeStep::Kind::DataRequest; break;
        case PanelType::TakeRequest: step.kind = DecodeStep::Kind::TakeRequest; break;
        default:
            step.kind = DecodeStep::Kind::Consumed;
            step.message.clear();
            break;
        }
        return step;
    case PanelType::LinkPoll:
        buffer.remove(0, 1);
        step.kind = DecodeStep::Kind::LinkPoll;
        return step;
    case PanelType::LinkUp:
        buffer.remove(0, 1);
        step.kind = DecodeStep::Kind::Consumed;
        return step;
    default:
        // 0xF6, 0xFF and unknown types: drop the type byte; the data bytes
        // behind it go one per call as stray bytes, the terminator here.
        buffer.remove(0, 1);
        step.kind = DecodeStep::Kind::Dropped;
        return step;
    }
}

// Any kind byte is returned, even one that isAcceptedKind turns down; the caller decides.
std::optional<int> ProcessPanelIdentity(const QByteArray& message)
{
    if (message.size() < 2 || !hasValidChecksum(message)) return std::nullopt;
    return byteAt(message, 1);
}

bool isAcceptedKind(int kind) { return kind == 10 || kind == 30 || kind >= 50; }

// A name says nothing about acceptance: kind 60 is accepted but gets the default text.
QString kindName(int kind)
{
    switch (kind) {
    case 10: return QStringLiteral("TRV connection");
    case 30: return QStringLiteral("automation connection");
    case 51: return QStringLiteral("PLX-8 soft panel connection");
    case 52: return QStringLiteral("PLM-8 soft panel connection");
    case 53: return QStringLiteral("multi soft panel connection");
    case 54: return QStringLiteral("mini soft panel connection");
    case 55: return QStringLiteral("intercom soft panel connection");
    default: return QStringLiteral("unknown connection request");
    }
}

std::optional<uint8_t> ProcessDataRequest(const QByteArray& message)
{
    // Type, zero, flags, six more bytes, checksum and terminator make 11.
    if (message.size() != 11 || !hasValidChecksum(message)) return std::nullopt;
    return byteAt(message, 2);
}

std::optional<Take> ProcessTakeCommand(const QByteArray& message)
{
    if (message.size() != 9 || !hasValidChecksum(message)) return std::nullopt;
    Take take;
    // FE 24 00 04 00 09 00 31 FF gives command 0x24, input 5, output 10 and mode 0x02.
    take.command = Join7(byteAt(message, 1), byteAt(message, 2));
    take.input = Join7(byteAt(message, 3), byteAt(message, 4)) + 1;
    take.output = Join7(byteAt(message, 5), byteAt(message, 6)) + 1;
    take.mode = TakeModeForCommand(take.command);
    return take;
}

// An unlisted command is not rejected: its take goes on with the listen off mode.
int TakeModeForCommand(int command)
{
    switch (command) {
    case 0x20: return 0x00;   // listen off
    case 0x24: return 0x02;   // listen on
    case 0x21: return 0x88;   // priority listen off
    case 0x25: return 0x8A;   // priority listen on
    case 0xA1: return 0x84;   // call off
    case 0xA5: return 0x86;   // call on
    case 0x121: return 0x8C;  // no view command uses it: off
    case 0x125: return 0x8E;  // no view command uses it: on
    default: return 0x00;
    }
}

// Results travel as pairs, so 255 is sent as 7F 01 and does not end the message early.
int PanelButtonType(int code)
{
    switch (code) {
    case 0: return 2;      // Talk
    case 1: return 0;      // Listen
    case 2: return 1;      // P-Listen
    case 3: return 5;      // External
    case 254: return 255;  // Inactive
    case 255: return 3;    // Group
    default: return 0;
    }
}

// "0101" gives 02 00 01 00 03 00: two entries, at positions 1 and 3. The positions are gathered
// apart because the count goes in front of them.
std::optional<QByteArray> EncodeProgList(const QString& flags)
{
    QByteArray positions;
    int count = 0;
    for (qsizetype i = 0; i < flags.size(); ++i) {
        if (flags.at(i) != QLatin1Char('1')) continue;
        if (!appendPair(positions, static_cast<int>(i))) return std::nullopt;
        ++count;
    }
    QByteArray out;
    // Can fail even when every position fitted: 16384 ones end at position 16383, but their count
    // is one too large.
    if (!appendPair(out, count)) return std::nullopt;
    return out + positions;
}

QByteArray identifyAnswer(uint8_t kind)
{
    QByteArray m;
    m.append(ch(PanelType::Identify));
    m.append(static_cast<char>(kind));
    finish(m);
    return m;
}

QByteArray dataRequest(uint8_t flags)
{
    QByteArray m;
    m.append(ch(PanelType::DataRequest));
    m.append('\0');
    m.append(static_cast<char>(flags));
    m.append(6, '\0');
    finish(m);
    return m;
}

// Returns an empty array when a number does not fit a pair, so check for that before sending.
QByteArray takeRequest(int command, int input0, int output0)
{
    QByteArray m;
    m.append(ch(PanelType::TakeRequest));
    if (!appendPair(m, command) || !appendPair(m, input0) || !appendPair(m, output0)) return {};
    finish(m);
    return m;
}

QByteArray linkPoll() { return QByteArray(1, ch(PanelType::LinkPoll)); }

}  // namespace PanelCodec
