#pragma once

#include "serial/FrameCodec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The panel protocol as pure functions over bytes: framing, the 14-bit pairs,
// the checksum, one decoding step over a slot's receive buffer and the checks
// of the three terminated messages a panel sends. No sockets, no model: the
// panel service applies the results, the fuzz target drives them directly.
namespace PanelCodec {

// Type bytes of panel messages (bit 7 set).
enum class PanelType : uint8_t {
    Ignored80 = 0x80,    // from a panel: terminated, consumed without action
    Identify = 0x81,     // identify request to a panel, identify answer from it
    LinkDown = 0xF1,     // poll answer: switcher link down
    DataRequest = 0xF2,  // from a panel: request flags in byte 3
    LinkUp = 0xF4,       // poll answer: switcher link up; from a panel: consumed
    LinkPoll = 0xF5,     // from a panel: one byte, answered with LinkUp or LinkDown
    XpointMap = 0xF6,    // to a panel: crosspoint map of a range of outputs
    StationList = 0xFB,  // to a panel: station numbers
    AlphaTable = 0xFC,   // to a panel: input or output labels
    ButtonTable = 0xFD,  // to a panel: button tables; from a panel: consumed without action
    TakeRequest = 0xFE,  // from a panel: command code, input, output
    Terminator = 0xFF,
};

inline constexpr char kTerminator = static_cast<char>(0xFF);

// Data request flags (byte 3), acted on in this order.
inline constexpr uint8_t kRequestMap = 0x01;
inline constexpr uint8_t kRequestInputLabels = 0x02;
inline constexpr uint8_t kRequestOutputLabels = 0x04;
inline constexpr uint8_t kRequestMark20 = 0x20;
inline constexpr uint8_t kRequestButtons = 0x40;

// The largest number a pair can carry.
inline constexpr int kPairMax = 16383;

inline uint8_t byteAt(const QByteArray& text, qsizetype i) { return static_cast<uint8_t>(text.at(i)); }

// hi * 128 + lo: the number carried by a pair.
inline int Join7(uint8_t lo, uint8_t hi) { return hi * 128 + lo; }

// 7-bit running sum of every byte from the second to the end of `text`.
uint8_t Checksum7(const QByteArray& text);

// True when the next-to-last byte equals Checksum7 of the message without its
// last two bytes.
bool hasValidChecksum(const QByteArray& message);

// Appends v as a pair (low 7 bits, then the next 7 bits). False, and nothing
// appended, when v lies outside 0..kPairMax.
bool appendPair(QByteArray& out, int v);

// Appends Checksum7 of `message` and the terminator.
void finish(QByteArray& message);

// One step of the decoder over a slot's receive buffer. The buffer is
// trimmed before the caller acts on the result, so a failing action never
// sees the same message twice.
struct DecodeStep {
    enum class Kind {
        Waiting,      // a terminated message whose 0xFF has not arrived: buffer unchanged
        Dropped,      // stray byte, unknown type or filtered before identification
        Consumed,     // a message that needs no action (0x80, 0xFD, 0xF4)
        Identity,     // identify answer in `message`
        DataRequest,  // data request in `message`
        TakeRequest,  // take request in `message`
        LinkPoll,     // one-byte link poll: answer it
    };
    Kind kind = Kind::Waiting;
    QByteArray message;  // type byte through 0xFF for the three terminated kinds
};
DecodeStep DecodePanelMessage(QByteArray& buffer, bool identified);

// Identify answer: the kind byte when the checksum is right.
std::optional<int> ProcessPanelIdentity(const QByteArray& message);
// Kinds 10, 30 and 50 and above identify a slot; any other kind leaves it,
// or makes it, unidentified.
bool isAcceptedKind(int kind);
// The name of a panel kind: "TRV connection" (10), "automation connection"
// (30), "PLX-8 soft panel connection" (51) ... "unknown connection request".
QString kindName(int kind);

// Data request: the flags when the message has 11 bytes and a right checksum.
std::optional<uint8_t> ProcessDataRequest(const QByteArray& message);

// Take request with its numbers made 1-based for the switcher sender.
struct Take {
    int command = 0;
    int input = 0;   // 1-based
    int output = 0;  // 1-based
    int mode = 0;
};
// The take when the message has 9 bytes and a right checksum.
std::optional<Take> ProcessTakeCommand(const QByteArray& message);

// Crosspoint mode for a take request's command code (0, listen off, for a code
// that is not listed).
int TakeModeForCommand(int command);

// Panel code of a stored button operation code.
int PanelButtonType(int code);

// The number of "1" characters as a pair, then each one's 0-based position as
// a pair. Empty when a number does not fit a pair.
std::optional<QByteArray> EncodeProgList(const QString& flags);

// Messages a panel sends (for clients and tests).
QByteArray identifyAnswer(uint8_t kind);
QByteArray dataRequest(uint8_t flags);
QByteArray takeRequest(int command, int input0, int output0);  // numbers 0-based, as on the wire
QByteArray linkPoll();

}  // namespace PanelCodec
