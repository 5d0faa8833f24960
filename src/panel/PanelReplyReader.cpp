/*
 * Takes one message at a time off the front of a byte buffer and turns it into a Reply. The type
 * byte picks the path: link answers and stray bytes are taken singly, identify requests and
 * unknown types run to the first terminator, and tables are walked field by field through a
 * Cursor. The Cursor notes an overrun instead of stopping, so readReply tests for it once, after
 * the whole layout. The buffer shrinks only when something has been taken, so a caller can append
 * bytes and call again.
 */
#include "panel/PanelReplyReader.h"

#include "panel/PanelCodec.h"

using PanelCodec::PanelType;

namespace PanelReplyReader {

namespace {

// Reads bytes and pairs from the front of a buffer; running past its end
// marks the message incomplete.
class Cursor {
public:
    // Keeps a reference, so the buffer must outlive the cursor and stay unchanged while fields are
    // read.
    explicit Cursor(const QByteArray& b) : m_b(b) {}
    int byte()
    {
        if (m_pos >= m_b.size()) {
            m_short = true;
            return 0;
        }
        return PanelCodec::byteAt(m_b, m_pos++);
    }
    int pair()
    {
        // Two statements fix the order, low byte first; as arguments of one call the reads could
        // happen in either order.
        const int lo = byte();
        const int hi = byte();
        return PanelCodec::Join7(static_cast<uint8_t>(lo), static_cast<uint8_t>(hi));
    }
    QByteArray bytes(int n)
    {
        // Jumping to the end makes later reads fail as well, so no field is taken from the wrong
        // place.
        if (m_pos + n > m_b.size()) {
            m_short = true;
            m_pos = m_b.size();
            return {};
        }
        const QByteArray out = m_b.mid(m_pos, n);
        m_pos += n;
        return out;
    }
    bool isShort() const { return m_short; }
    qsizetype pos() const { return m_pos; }

private:
    const QByteArray& m_b;
    qsizetype m_pos = 0;
    bool m_short = false;
};

// Outputs and inputs travel 0-based: a first pair of 4 with count 2 gives outputs 5 and 6.
void readMap(Cursor& c, Reply& r)
{
    c.byte();  // 0x00
    const int count = c.pair();
    const int first = c.pair() + 1;
    // The count comes from the peer, so the loop also stops at the end of the bytes. An entry cut
    // off there is still added, and readReply discards it.
    for (int k = 0; k < count && !c.isShort(); ++k) {
        MapOutput o;
        o.output = first + k;
        const int n = c.pair();
        o.mode = c.byte();
        for (int i = 0; i < n && !c.isShort(); ++i) o.inputs.push_back(c.pair() + 1);
        r.outputs.push_back(std::move(o));
    }
}

void readLabels(Cursor& c, Reply& r)
{
    r.labelKind = c.byte();
    // The width is taken from the message, so labels of another width than 8 are read too.
    const int width = c.byte();
    const int count = c.pair();
    c.pair();  // first entry index
    for (int k = 0; k < count && !c.isShort(); ++k) {
        Label l;
        l.text = c.bytes(width);
        l.station = c.pair() + 1;
        r.labels.push_back(std::move(l));
    }
}

void readStations(Cursor& c, Reply& r)
{
    c.byte();
    const int count = c.pair();
    c.pair();
    // Station numbers are kept as sent, without the 1 added elsewhere.
    for (int k = 0; k < count && !c.isShort(); ++k) r.stations.push_back(c.pair());
}

void readButtons(Cursor& c, Reply& r)
{
    c.byte();
    const int count = c.pair();
    c.pair();
    const int perStation = c.pair();
    // Station and button numbers follow from the position alone: with 32 per station, the 33rd
    // entry is station 2, button 1.
    for (int s = 1; s <= count && !c.isShort(); ++s) {
        for (int b = 1; b <= perStation && !c.isShort(); ++b) {
            Button button;
            button.station = s;
            button.button = b;
            button.panelType = c.pair();
            button.first = c.pair() + 1;
            const int m = c.pair();
            for (int i = 0; i < m && !c.isShort(); ++i) button.prog.push_back(c.pair() + 1);
            r.buttons.push_back(std::move(button));
        }
    }
}

// Everything through the first 0xFF (or one byte when there is none yet and
// the message cannot end).
ReadStatus untilTerminator(QByteArray& buffer, Reply& out)
{
    // The search starts behind the type byte, so a type of 0xFF does not end its own message.
    const qsizetype end = buffer.indexOf(PanelCodec::kTerminator, 1);
    if (end < 0) return ReadStatus::Incomplete;
    out.bytes = buffer.left(end + 1);
    buffer.remove(0, end + 1);
    return PanelCodec::hasValidChecksum(out.bytes) ? ReadStatus::Ok : ReadStatus::Malformed;
}

}  // namespace

ReadStatus readReply(QByteArray& buffer, Reply& out)
{
    out = Reply{};
    if (buffer.isEmpty()) return ReadStatus::Incomplete;
    const uint8_t type = PanelCodec::byteAt(buffer, 0);
    // Dropping a single byte lets the next call try the byte after it as a type.
    if (!IsCommandByte(type)) {
        out.kind = Reply::Kind::Stray;
        out.bytes = buffer.left(1);
        buffer.remove(0, 1);
        return ReadStatus::Ok;
    }
    void (*layout)(Cursor&, Reply&) = nullptr;
    switch (static_cast<PanelType>(type)) {
    case PanelType::LinkUp:
    case PanelType::LinkDown:
        out.kind =
            type == static_cast<uint8_t>(PanelType::LinkUp) ? Reply::Kind::LinkUp : Reply::Kind::LinkDown;
        out.bytes = buffer.left(1);
        buffer.remove(0, 1);
        return ReadStatus::Ok;
    case PanelType::Identify: out.kind = Reply::Kind::IdentifyRequest; return untilTerminator(buffer, out);
    case PanelType::XpointMap:
        out.kind = Reply::Kind::XpointMap;
        layout = readMap;
        break;
    case PanelType::AlphaTable:
        out.kind = Reply::Kind::AlphaTable;
        layout = readLabels;
        break;
    case PanelType::StationList:
        out.kind = Reply::Kind::StationList;
        layout = readStations;
        break;
    case PanelType::ButtonTable:
        out.kind = Reply::Kind::ButtonTable;
        layout = readButtons;
        break;
    default: out.kind = Reply::Kind::Other; return untilTerminator(buffer, out);
    }

    Cursor c(buffer);
    c.byte();  // type
    layout(c, out);
    // Read only to move past it; hasValidChecksum checks it below over the whole message.
    c.byte();  // checksum
    const int end = c.byte();
    // The partly filled tables are dropped and only the kind is kept; the next call parses again
    // from the type byte.
    if (c.isShort()) {
        const Reply::Kind kind = out.kind;
        out = Reply{};
        out.kind = kind;
        return ReadStatus::Incomplete;
    }
    // The layout sets the length, so a message with a wrong end byte is still removed and cannot
    // block those behind it.
    out.bytes = buffer.left(c.pos());
    buffer.remove(0, c.pos());
    const bool ok = end == 0xFF && PanelCodec::hasValidChecksum(out.bytes);
    return ok ? ReadStatus::Ok : ReadStatus::Malformed;
}

}  // namespace PanelReplyReader
