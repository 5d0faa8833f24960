#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <vector>

// The S101 framing that carries Ember+ over TCP. A frame is 0xFE, the body
// with every byte from 0xF8 up escaped (0xFD, then the byte XOR 0x20), the
// body's CRC-16 (the CCITT polynomial, reflected, from 0xFFFF, complemented,
// low byte first; escaped like the body) and 0xFF. The body is slot 0x00,
// message type 0x0E, a command and version 0x01; an Ember+ packet goes on
// with flags, the Glow DTD and its version, then a piece of the BER payload.
// A payload larger than one frame is cut into first, middle and last packets.
namespace S101 {

enum class Byte : uint8_t {
    BeginOfFrame = 0xFE,
    EndOfFrame = 0xFF,
    Escape = 0xFD,        // the next byte is the real one XOR 0x20
    FirstEscaped = 0xF8,  // every byte from here up travels escaped
};
inline constexpr uint8_t kEscapeXor = 0x20;
inline constexpr uint8_t kSlot = 0x00;
inline constexpr uint8_t kMessageEmber = 0x0E;
inline constexpr uint8_t kVersion = 0x01;

enum class Command : uint8_t {
    EmberPacket = 0x00,        // a piece of a Glow payload
    KeepAliveRequest = 0x01,   // "are you there?": answered at once
    KeepAliveResponse = 0x02,  // the answer
};

// The flags of an Ember+ packet.
enum class PacketFlag : uint8_t {
    First = 0x80,  // the first packet of a payload (with Last: the only one)
    Last = 0x40,   // the last packet of a payload
    Empty = 0x20,  // a packet without payload
};
inline constexpr uint8_t kSinglePacket = 0xC0;
inline constexpr uint8_t kDtdGlow = 0x01;
// The Glow DTD version the provider speaks: 2.31 (minor first on the wire).
inline constexpr uint8_t kGlowMinor = 0x1F;
inline constexpr uint8_t kGlowMajor = 0x02;
// A payload is cut into pieces of at most this many bytes.
inline constexpr qsizetype kPacketPayload = 1024;
// CRC-16 over a body followed by its own (complemented) CRC.
inline constexpr uint16_t kGoodResidue = 0xF0B8;

// CRC-16 as S101 computes it, continuing from `crc`.
uint16_t crc16(const uint8_t* data, qsizetype size, uint16_t crc = 0xFFFF);

// One whole frame for `body` (unescaped, without CRC).
QByteArray frame(const QByteArray& body);
QByteArray keepAliveRequest();
QByteArray keepAliveResponse();
// The frames that carry one Glow payload, in order.
QList<QByteArray> emberFrames(const QByteArray& glow);

// One message taken out of the byte stream.
struct Message {
    enum class Kind : uint8_t { KeepAliveRequest, KeepAliveResponse, EmberPayload };
    Kind kind = Kind::EmberPayload;
    QByteArray glow;  // the whole payload of an EmberPayload, pieces joined
};

// Cuts a consumer's bytes into messages. Anything that is not S101 is an
// error and the decoder stops there for good: the connection is to be
// closed (a consumer that sends garbage is not talked to any further).
class Decoder {
public:
    enum class Error : uint8_t {
        None,
        OutsideFrame,    // a byte other than 0xFE between frames
        BadEscape,       // 0xFD before a byte that is never escaped, or a raw byte from 0xF8 up
        FrameTooLong,    // a frame longer than the frame cap
        PayloadTooLong,  // a payload's pieces over the payload cap
        BadCrc,          // the CRC does not match the body
        BadHeader,       // too short, another slot or message type, unknown command or version
        OutOfOrder,      // a middle or last packet without a first one
    };
    struct Limits {
        qsizetype frameBytes = 4096;         // one frame, unescaped
        qsizetype payloadBytes = 64 * 1024;  // one payload, pieces joined
    };

    Decoder() = default;
    explicit Decoder(Limits limits) : m_limits(limits) {}

    // Takes `size` more bytes; appends every message completed to `out`.
    // False once an error has been met (then nothing more is taken).
    bool feed(const char* data, qsizetype size, std::vector<Message>& out);
    Error error() const { return m_error; }
    // The error in words, for the activity log.
    static const char* errorText(Error e);

private:
    bool fail(Error e)
    {
        m_error = e;
        return false;
    }
    bool endFrame(std::vector<Message>& out);

    Limits m_limits;
    Error m_error = Error::None;
    bool m_inFrame = false;
    bool m_escaped = false;
    QByteArray m_body;
    QByteArray m_payload;
    bool m_inPayload = false;
};

}  // namespace S101
