/*
 * Turns Glow payloads into escaped, checksummed S101 frames and turns a received byte stream back
 * into messages. Sending runs from emberFrames or the keep-alive functions through header and
 * frame, which adds the CRC and escapes. Receiving runs through Decoder::feed, which unescapes
 * into m_body and hands each finished frame to endFrame; that checks it and joins its piece to
 * m_payload. Both buffers and their flags survive between calls, so bytes must be fed in stream
 * order, split anywhere.
 */
#include "ember/S101.h"

#include <algorithm>
#include <array>

namespace S101 {

namespace {

// Entry n is the CRC register after n is shifted out bit by bit, low bit first. For n = 1 the
// first step gives 0x8408 and the eighth 0x1189.
constexpr std::array<uint16_t, 256> makeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? (c >> 1) ^ 0x8408U : c >> 1;
        table[n] = static_cast<uint16_t>(c);
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

constexpr uint8_t byte(Byte b) { return static_cast<uint8_t>(b); }

// The XOR brings an escaped byte below 0xF8, so a frame marker can't appear inside a frame: 0xFF
// goes out as 0xFD 0xDF.
void appendEscaped(QByteArray& out, uint8_t b)
{
    if (b >= byte(Byte::FirstEscaped)) {
        out.append(static_cast<char>(byte(Byte::Escape)));
        out.append(static_cast<char>(b ^ kEscapeXor));
    } else {
        out.append(static_cast<char>(b));
    }
}

// The order is fixed: endFrame reads these four bytes back by index.
QByteArray header(Command command)
{
    QByteArray body;
    body.append(static_cast<char>(kSlot));
    body.append(static_cast<char>(kMessageEmber));
    body.append(static_cast<char>(command));
    body.append(static_cast<char>(kVersion));
    return body;
}

}  // namespace

// Passing the previous result as `crc` continues over split data; size 0 returns `crc` unchanged.
uint16_t crc16(const uint8_t* data, qsizetype size, uint16_t crc)
{
    for (qsizetype i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFFU]);
    return crc;
}

QByteArray frame(const QByteArray& body)
{
    const auto* p = reinterpret_cast<const uint8_t*>(body.constData());
    // The CRC covers the unescaped body, so a receiver must unescape before checking.
    const uint16_t crc = static_cast<uint16_t>(~crc16(p, body.size()));
    QByteArray out;
    // The 6 covers both markers and two CRC bytes that may each need an escape. The eighth is only
    // an estimate; the array grows if more bytes are escaped.
    out.reserve(body.size() + body.size() / 8 + 6);
    out.append(static_cast<char>(byte(Byte::BeginOfFrame)));
    for (qsizetype i = 0; i < body.size(); ++i) appendEscaped(out, p[i]);
    appendEscaped(out, static_cast<uint8_t>(crc & 0xFFU));
    appendEscaped(out, static_cast<uint8_t>(crc >> 8));
    out.append(static_cast<char>(byte(Byte::EndOfFrame)));
    return out;
}

QByteArray keepAliveRequest() { return frame(header(Command::KeepAliveRequest)); }

QByteArray keepAliveResponse() { return frame(header(Command::KeepAliveResponse)); }

QList<QByteArray> emberFrames(const QByteArray& glow)
{
    QList<QByteArray> frames;
    qsizetype at = 0;
    // The body runs at least once, so an empty payload still gives one frame, flagged 0xE0. 2500
    // bytes give pieces of 1024, 1024 and 452 with flags 0x80, 0x00 and 0x40.
    do {
        const qsizetype piece = std::min(kPacketPayload, glow.size() - at);
        uint8_t flags = 0;
        if (at == 0) flags |= static_cast<uint8_t>(PacketFlag::First);
        if (at + piece >= glow.size()) flags |= static_cast<uint8_t>(PacketFlag::Last);
        if (piece == 0) flags |= static_cast<uint8_t>(PacketFlag::Empty);
        QByteArray body = header(Command::EmberPacket);
        body.append(static_cast<char>(flags));
        body.append(static_cast<char>(kDtdGlow));
        body.append(static_cast<char>(2));  // two application bytes: the DTD's version
        body.append(static_cast<char>(kGlowMinor));
        body.append(static_cast<char>(kGlowMajor));
        body.append(glow.constData() + at, piece);
        frames << frame(body);
        at += piece;
    } while (at < glow.size());
    return frames;
}

const char* Decoder::errorText(Error e)
{
    switch (e) {
    case Error::None: return "no error";
    case Error::OutsideFrame: return "bytes outside an S101 frame";
    case Error::BadEscape: return "a byte escaped wrongly";
    case Error::FrameTooLong: return "an S101 frame over the size cap";
    case Error::PayloadTooLong: return "an Ember+ message over the size cap";
    case Error::BadCrc: return "an S101 frame with a wrong CRC";
    case Error::BadHeader: return "an S101 frame that is not Ember+";
    case Error::OutOfOrder: return "an Ember+ packet out of order";
    }
    return "an unknown error";
}

// Messages completed before an error stay in `out`, even when the call returns false.
bool Decoder::feed(const char* data, qsizetype size, std::vector<Message>& out)
{
    if (m_error != Error::None) return false;
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<uint8_t>(data[i]);
        if (!m_inFrame) {
            if (b != byte(Byte::BeginOfFrame)) return fail(Error::OutsideFrame);
            m_inFrame = true;
            m_escaped = false;
            m_body.clear();
            continue;
        }
        if (b == byte(Byte::EndOfFrame)) {
            if (m_escaped) return fail(Error::BadEscape);
            m_inFrame = false;
            if (!endFrame(out)) return false;
            continue;
        }
        if (m_escaped) {
            if (b >= byte(Byte::FirstEscaped)) return fail(Error::BadEscape);
            m_body.append(static_cast<char>(b ^ kEscapeXor));
            m_escaped = false;
        } else if (b == byte(Byte::Escape)) {
            m_escaped = true;
            continue;
        } else if (b >= byte(Byte::FirstEscaped)) {
            return fail(Error::BadEscape);
        } else {
            m_body.append(static_cast<char>(b));
        }
        // Counts unescaped bytes, the two CRC bytes included.
        if (m_body.size() > m_limits.frameBytes) return fail(Error::FrameTooLong);
    }
    return true;
}

bool Decoder::endFrame(std::vector<Message>& out)
{
    const auto* p = reinterpret_cast<const uint8_t*>(m_body.constData());
    const qsizetype n = m_body.size();
    // Slot, message type, command, version and the CRC at the least.
    if (n < 6) return fail(Error::BadHeader);
    // Running the CRC over the body and its own CRC gives a constant, so the received value
    // needn't be extracted.
    if (crc16(p, n) != kGoodResidue) return fail(Error::BadCrc);
    if (p[0] != kSlot || p[1] != kMessageEmber || p[3] != kVersion) return fail(Error::BadHeader);
    const qsizetype end = n - 2;  // the CRC
    switch (static_cast<Command>(p[2])) {
    // Keep-alives return before m_payload is touched, so they may arrive between the packets of
    // one payload.
    case Command::KeepAliveRequest: out.push_back({Message::Kind::KeepAliveRequest, {}}); return true;
    case Command::KeepAliveResponse: out.push_back({Message::Kind::KeepAliveResponse, {}}); return true;
    case Command::EmberPacket: break;
    default: return fail(Error::BadHeader);
    }
    // Flags, DTD, the count of application bytes, those bytes.
    if (end < 7) return fail(Error::BadHeader);
    const uint8_t flags = p[4];
    if (p[5] != kDtdGlow) return fail(Error::BadHeader);
    // With two application bytes the piece starts at 9; start equal to end is a packet without a
    // piece.
    const qsizetype start = 7 + p[6];
    if (start > end) return fail(Error::BadHeader);
    const bool first = (flags & static_cast<uint8_t>(PacketFlag::First)) != 0;
    const bool last = (flags & static_cast<uint8_t>(PacketFlag::Last)) != 0;
    const bool empty = (flags & static_cast<uint8_t>(PacketFlag::Empty)) != 0;
    // A first packet drops any unfinished payload without an error.
    if (first) {
        m_payload.clear();
        m_inPayload = true;
    } else if (!m_inPayload) {
        return fail(Error::OutOfOrder);
    }
    if (!empty) {
        // Tested before appending, so m_payload never exceeds the cap.
        if (m_payload.size() + (end - start) > m_limits.payloadBytes) return fail(Error::PayloadTooLong);
        m_payload.append(reinterpret_cast<const char*>(p + start), end - start);
    }
    if (last) {
        m_inPayload = false;
        // A payload that ends up empty is accepted but yields no message.
        if (!m_payload.isEmpty()) out.push_back({Message::Kind::EmberPayload, m_payload});
        m_payload.clear();
    }
    return true;
}

}  // namespace S101
