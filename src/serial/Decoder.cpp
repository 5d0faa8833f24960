#include "serial/Decoder.h"

#include "core/System.h"
#include "serial/FrameCodec.h"
#include "serial/InboundHandlers.h"

namespace {

using Handler = bool (*)(System&, const QByteArray&);

Handler handlerFor(uint8_t type)
{
    switch (static_cast<FrameType>(type)) {
    case FrameType::OptoData: return ReceiveOptoData;
    case FrameType::GainSettings: return ReceiveGainSettings;
    case FrameType::Tally: return ReceiveTally;
    case FrameType::XpointMap: return ReceiveXpointMap;
    case FrameType::RelayAssignments: return ReceiveRelayAssignments;
    case FrameType::InhibitMap: return ReceiveInhibitMap;
    case FrameType::LabelTable: return ReceiveAlphaLabels;
    case FrameType::ButtonData: return ReceiveButtonData;
    default: return nullptr;
    }
}

}  // namespace

void AppendSerialBytes(SystemModel& m, const QByteArray& bytes)
{
    QByteArray& buf = m.SerialRxBuffer;
    buf.append(bytes);
    if (buf.size() <= kSerialRxCap) return;
    // Drop at least the excess, up to the first place a frame can begin: just
    // after an end byte, or at a type byte.
    qsizetype cut = buf.size() - kSerialRxCap;
    while (cut < buf.size()) {
        const char b = buf.at(cut);
        if (buf.at(cut - 1) == static_cast<char>(kEndByte) ||
            (IsCommandByte(b) && b != static_cast<char>(kEndByte)))
            break;
        ++cut;
    }
    buf.remove(0, cut);
}

bool DecodeSerialFrame(System& sys)
{
    QByteArray& buf = sys.m.SerialRxBuffer;
    if (buf.isEmpty()) return false;
    if (!IsCommandByte(buf.at(0))) {
        // Resynchronisation: drop the whole run of stray bytes up to the next
        // type byte in one step. Dropping one byte a tick would let a burst
        // of line noise hold back the frames behind it for minutes.
        qsizetype next = 1;
        while (next < buf.size() && !IsCommandByte(buf.at(next))) ++next;
        buf.remove(0, next);
        return false;
    }
    const qsizetype end = buf.indexOf(static_cast<char>(kEndByte));
    if (end < 0) {
        // Still arriving, unless it has filled the buffer without an end:
        // then the type byte is garbage.
        if (buf.size() >= kSerialRxCap) buf.remove(0, 1);
        return false;
    }
    const QByteArray frame = buf.left(end + 1);
    buf.remove(0, end + 1);
    const Handler handler = handlerFor(static_cast<uint8_t>(frame.at(0)));
    return handler ? handler(sys, frame) : false;
}
