// libFuzzer target for the panel decoder. The input is what one panel sends,
// cut into arrivals; every arrival is decoded step by step as the decode
// timer does, the slot's identification following the identify answers.
// The decoder must always make progress or wait for a terminator, hand over
// only whole messages, and its handlers must accept only well-formed ones.
// The same bytes also drive a crosspoint map and a label table through the
// builders and back through the panel-side reader.
#include "core/SystemModel.h"
#include "core/Tables.h"
#include "panel/PanelCodec.h"
#include "panel/PanelMessages.h"
#include "panel/PanelReplyReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

using PanelCodec::DecodeStep;

void check(bool ok)
{
    if (!ok) std::abort();
}

bool terminatedType(uint8_t t) { return t == 0x81 || t == 0xF2 || t == 0xFE || t == 0x80 || t == 0xFD; }

void checkMessage(const QByteArray& m, uint8_t type)
{
    check(m.size() >= 2);
    check(PanelCodec::byteAt(m, 0) == type);
    check(m.indexOf(PanelCodec::kTerminator) == m.size() - 1);
}

void decodeAll(QByteArray& rx, bool& identified)
{
    while (!rx.isEmpty()) {
        const QByteArray before = rx;
        const DecodeStep step = PanelCodec::DecodePanelMessage(rx, identified);
        if (step.kind == DecodeStep::Kind::Waiting) {
            // Only a terminated message that passed the filter waits, and only
            // while its terminator is missing; the buffer is left alone.
            check(rx == before);
            check(terminatedType(PanelCodec::byteAt(rx, 0)));
            check(!rx.contains(PanelCodec::kTerminator));
            check(identified || PanelCodec::byteAt(rx, 0) == 0x81 || PanelCodec::byteAt(rx, 0) == 0x80);
            return;
        }
        check(rx.size() < before.size());
        check(before.endsWith(rx));
        switch (step.kind) {
        case DecodeStep::Kind::Identity: {
            checkMessage(step.message, 0x81);
            const auto kind = PanelCodec::ProcessPanelIdentity(step.message);
            if (kind) {
                check(*kind == PanelCodec::byteAt(step.message, 1));
                identified = PanelCodec::isAcceptedKind(*kind);
            }
            break;
        }
        case DecodeStep::Kind::DataRequest: {
            check(identified);
            checkMessage(step.message, 0xF2);
            const auto flags = PanelCodec::ProcessDataRequest(step.message);
            if (flags) check(step.message.size() == 11 && PanelCodec::hasValidChecksum(step.message));
            break;
        }
        case DecodeStep::Kind::TakeRequest: {
            check(identified);
            checkMessage(step.message, 0xFE);
            const auto take = PanelCodec::ProcessTakeCommand(step.message);
            if (take) {
                check(step.message.size() == 9);
                // Pair bytes stop short of the terminator: hi * 128 + lo < 32767.
                check(take->input >= 1 && take->input <= 32767);
                check(take->output >= 1 && take->output <= 32767);
                check(take->mode == PanelCodec::TakeModeForCommand(take->command));
                // With 7-bit data bytes, as panels send them, the panel side
                // builds the same bytes for the same numbers.
                bool sevenBit = true;
                for (qsizetype i = 1; i < 8; ++i) sevenBit &= PanelCodec::byteAt(step.message, i) < 0x80;
                if (sevenBit)
                    check(PanelCodec::takeRequest(take->command, take->input - 1, take->output - 1) ==
                          step.message);
            }
            break;
        }
        case DecodeStep::Kind::LinkPoll:
            check(identified && PanelCodec::byteAt(before, 0) == 0xF5 && rx.size() == before.size() - 1);
            break;
        default: break;
        }
    }
}

// A small matrix from the input bytes, sent as a map and read back.
void mapRoundTrip(const uint8_t* data, size_t size)
{
    const int channels = 8;
    XpointMatrix map;
    map.resize(channels);
    std::vector<uint8_t> modes(channels + 1, 0);
    for (size_t k = 0; k < size && k < 64; ++k)
        map.at(static_cast<int>(k / 8) + 1, static_cast<int>(k % 8) + 1) = data[k] & 1;
    for (int o = 1; o <= channels; ++o)
        modes[static_cast<size_t>(o)] = size > 64 + static_cast<size_t>(o) ? data[64 + o] & 0x7F : 0;
    const int first = size > 0 ? data[0] % channels + 1 : 1;
    const int count = size > 1 ? data[1] % (channels - first + 2) : 0;
    QByteArray message;
    PanelMessages::BuildError e;
    check(PanelMessages::xpointMap(map, modes, channels, first, count, message, e));
    QByteArray buffer = message;
    PanelReplyReader::Reply r;
    check(PanelReplyReader::readReply(buffer, r) == PanelReplyReader::ReadStatus::Ok);
    check(buffer.isEmpty() && r.bytes == message);
    check(r.outputs.size() == static_cast<size_t>(count));
    for (const auto& o : r.outputs) {
        check(o.mode == modes[static_cast<size_t>(o.output)]);
        std::vector<int> inputs;
        for (int i = 1; i <= channels; ++i)
            if (map.at(o.output, i) == 1) inputs.push_back(i);
        check(o.inputs == inputs);
    }
}

// Labels straight from the input, as the label table carries them.
void labelRoundTrip(const uint8_t* data, size_t size)
{
    std::vector<PanelMessages::LabelEntry> entries;
    for (size_t at = 0; at + 1 < size && entries.size() < 16; at += 9) {
        const size_t len = std::min<size_t>(data[at] % 12, size - at - 1);
        entries.push_back(
            {QByteArray(reinterpret_cast<const char*>(data + at + 1), static_cast<qsizetype>(len)),
             static_cast<int>(entries.size()) + 1});
    }
    QByteArray message;
    PanelMessages::BuildError e;
    check(PanelMessages::alphaTable(LabelTable::Outputs, entries, message, e));
    check(message.size() == 7 + static_cast<qsizetype>(entries.size()) * 10 + 2);
    QByteArray buffer = message;
    PanelReplyReader::Reply r;
    const auto status = PanelReplyReader::readReply(buffer, r);
    check(status == PanelReplyReader::ReadStatus::Ok && buffer.isEmpty());
    check(r.labels.size() == entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        check(r.labels[k].text == entries[k].label.left(8).leftJustified(8, ' '));
        check(r.labels[k].station == entries[k].stationNum);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte: bit 0 starts the slot identified, the rest cuts the
    // input into arrivals of 1..64 bytes.
    bool identified = (data[0] & 1) != 0;
    const size_t piece = static_cast<size_t>(data[0] >> 1) % 64 + 1;
    QByteArray rx;
    for (size_t at = 1; at < size; at += piece) {
        rx.append(reinterpret_cast<const char*>(data + at),
                  static_cast<qsizetype>(std::min(piece, size - at)));
        decodeAll(rx, identified);
    }
    mapRoundTrip(data, size);
    labelRoundTrip(data, size);

    // Whatever the bytes, the panel-side reader ends on every input.
    QByteArray any(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PanelReplyReader::Reply r;
    while (PanelReplyReader::readReply(any, r) != PanelReplyReader::ReadStatus::Incomplete) {}
    return 0;
}
