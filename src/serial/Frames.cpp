/*
 * Turns records into switcher frames and back, on top of FrameWriter and FrameReader. A builder
 * writes its fields in wire order, fills in defaults for absent list entries and closes the frame
 * with finish(), so the length depends on the counts alone. A parser resets its record, tests
 * length and type through hasLayout, reads the same fields in the same order and ends in
 * finishParse. A builder, its parser and the matching FrameLength formula must therefore change
 * together. Label text has one more step, where a hidden label loses its first character going out
 * and may regain it coming in.
 */
#include "serial/Frames.h"

#include "core/Cp1252.h"
#include "core/SystemModel.h"

namespace {

// A wrong type byte fails here just as a wrong length does, so the parsers report both as
// StatusSizeError.
bool hasLayout(const QByteArray& frame, FrameType type, int length)
{
    // The length is compared first, so at(0) is not reached on an empty frame: the shortest length
    // asked for is 3, even with counts of zero.
    return frame.size() == length && static_cast<uint8_t>(frame.at(0)) == static_cast<uint8_t>(type);
}

// The common tail of every parser: a bad pair anywhere rejects the frame as
// a corrupt one, then the checksum byte, then the end byte.
int finishParse(FrameReader& r)
{
    if (!r.valid()) return StatusFailedCsum;
    if (!r.checksumByteMatches()) return StatusFailedCsum;
    if (!r.endByteFollows()) return StatusMissingEom;
    return r.valid() ? StatusOk : StatusFailedCsum;
}

QByteArray buildOutputSet(FrameType type, const OutputSetFrame& f, int members, const ProgressTick& tick)
{
    FrameWriter w(type);
    // Output 64 travels as 63, bytes 3F 00. An output of 0 becomes -1, of which the low eight bits
    // are 255, bytes 7F 01; read back that is 256, which parseOutputSet refuses when there are
    // fewer outputs.
    w.pair(f.output - 1);
    w.bitSet(f.members, members, tick);
    return w.finish();
}

// With 64 members the length is 21: type, one pair for the output, eight pairs for the set,
// checksum and end byte.
int parseOutputSet(FrameType type, const QByteArray& frame, int members, int maxOutput, int length,
                   OutputSetFrame* out)
{
    // Cleared before the length test, so a frame of the wrong length is reported with output 0 and
    // not with a number left from an earlier use of the record.
    out->output = 0;
    out->members.clear();
    if (!hasLayout(frame, type, length)) return StatusSizeError;
    FrameReader r(frame);
    out->output = r.pair() + 1;
    // A pair is never negative, so the number is at least 1 and only the upper bound needs a test.
    // It comes before the checksum test, so a number damaged on the line can show up as a channel
    // error.
    if (out->output > maxOutput) return StatusChannelError;
    out->members = r.bitSet(members);
    return finishParse(r);
}

}  // namespace

// Takes a snapshot: a later change of the model does not reach a FrameCounts already made.
FrameCounts FrameCounts::of(const SystemModel& m)
{
    FrameCounts c;
    c.stations = m.StationCount;
    c.channels = m.ChannelCount;
    c.labels = m.LabelCount;
    c.buttons = m.ButtonCount;
    c.relays = m.RelayCount;
    c.optos = m.OptoCount;
    return c;
}

QByteArray BuildTakeFrame(const TakeFrame& f)
{
    FrameWriter w(FrameType::TakeCommand);
    // The mode needs a pair because the listen and call modes have bit 7 set: 0x8A goes out as 0A
    // 01.
    w.pair(f.mode);
    w.pair(f.output - 1);
    w.pair(f.input - 1);
    return w.finish();
}

// There are no counts to check against, so StatusOk vouches for the frame only. Output and input
// can be anything from 1 to 256, and the caller has to compare them with its own limits.
int ParseTakeFrame(const QByteArray& frame, TakeFrame* out)
{
    *out = {};
    if (!hasLayout(frame, FrameType::TakeCommand, FrameLength::takeCommand())) return StatusSizeError;
    FrameReader r(frame);
    out->mode = r.pair();
    out->output = r.pair() + 1;
    out->input = r.pair() + 1;
    return finishParse(r);
}

QByteArray BuildGainCommandFrame(const GainCommandFrame& f)
{
    FrameWriter w(FrameType::GainCommand);
    // The channel is already 0-based, so nothing is subtracted here. The masks keep both bytes
    // below 0x80, out of the range of command bytes; channel 64 would wrap to 0.
    w.single(f.channel & 0x3F);
    w.single(f.level & 0x7F);
    return w.finish();
}

int ParseGainCommandFrame(const QByteArray& frame, GainCommandFrame* out)
{
    *out = {};
    if (!hasLayout(frame, FrameType::GainCommand, FrameLength::gainCommand())) return StatusSizeError;
    FrameReader r(frame);
    out->channel = r.single();
    out->level = r.single();
    // The builder's masks cannot produce such values. This test runs before the checksum is
    // compared.
    if (out->channel > 0x3F || out->level > 0x7F) return StatusChannelError;
    return finishParse(r);
}

QByteArray BuildXpointMapFrame(const XpointMapFrame& f, const FrameCounts& c)
{
    FrameWriter w(FrameType::XpointMap);
    w.pair(f.mode);
    w.pair(f.output - 1);
    w.bitSet(f.inputs, c.channels);
    return w.finish();
}

int ParseXpointMapFrame(const QByteArray& frame, const FrameCounts& c, XpointMapFrame* out)
{
    *out = {};
    if (!hasLayout(frame, FrameType::XpointMap, FrameLength::xpointMap(c.channels))) return StatusSizeError;
    FrameReader r(frame);
    out->mode = r.pair();
    out->output = r.pair() + 1;
    if (out->output > c.channels) return StatusChannelError;
    out->inputs = r.bitSet(c.channels);
    return finishParse(r);
}

QByteArray BuildGainSettingsFrame(const GainSettingsFrame& f, const FrameCounts& c)
{
    FrameWriter w(FrameType::GainSettings);
    // Channels without an entry go out with gain 0, and entries beyond the channel count are
    // dropped.
    for (int k = 0; k < c.channels; ++k)
        w.single(k < static_cast<int>(f.gains.size()) ? f.gains[static_cast<size_t>(k)] & 0x7F : 0);
    return w.finish();
}

int ParseGainSettingsFrame(const QByteArray& frame, const FrameCounts& c, GainSettingsFrame* out)
{
    out->gains.clear();
    if (!hasLayout(frame, FrameType::GainSettings, FrameLength::gainSettings(c.channels)))
        return StatusSizeError;
    FrameReader r(frame);
    for (int k = 0; k < c.channels; ++k) out->gains.push_back(r.single());
    return finishParse(r);
}

// Sends 64 values whatever the counts are, which is why neither tally function takes a
// FrameCounts: 1 + 64 * 2 + 2 = 131 bytes.
QByteArray BuildTallyFrame(const TallyFrame& f)
{
    FrameWriter w(FrameType::Tally);
    for (int v : f.values) w.pair(v);
    return w.finish();
}

int ParseTallyFrame(const QByteArray& frame, TallyFrame* out)
{
    *out = {};
    if (!hasLayout(frame, FrameType::Tally, FrameLength::tally())) return StatusSizeError;
    FrameReader r(frame);
    for (int& v : out->values) v = r.pair();
    return finishParse(r);
}

QByteArray BuildInhibitFrame(const OutputSetFrame& f, const FrameCounts& c, const ProgressTick& tick)
{
    return buildOutputSet(FrameType::InhibitMap, f, c.channels, tick);
}

int ParseInhibitFrame(const QByteArray& frame, const FrameCounts& c, OutputSetFrame* out)
{
    // Channels serve twice: as the size of the set, one flag per input, and as the highest output
    // number.
    return parseOutputSet(FrameType::InhibitMap, frame, c.channels, c.channels,
                          FrameLength::inhibitMap(c.channels), out);
}

QByteArray BuildRelayFrame(const OutputSetFrame& f, const FrameCounts& c, const ProgressTick& tick)
{
    return buildOutputSet(FrameType::RelayAssignments, f, c.relays, tick);
}

int ParseRelayFrame(const QByteArray& frame, const FrameCounts& c, OutputSetFrame* out)
{
    // The relays of an output: the output is checked against the channels.
    return parseOutputSet(FrameType::RelayAssignments, frame, c.relays, c.channels,
                          FrameLength::relayAssignments(c.relays), out);
}

QByteArray BuildButtonFrame(const ButtonFrame& f, const FrameCounts& c, const ProgressTick& tick)
{
    // Stands in for buttons the record lacks: type 0, first station 1 and an empty set, which
    // bitSet writes as zeros. It is declared outside the lambda because the lambda returns a
    // reference to it.
    const ButtonFrame::Button none;
    auto button = [&](int b) -> const ButtonFrame::Button& {
        return b < static_cast<int>(f.buttons.size()) ? f.buttons[static_cast<size_t>(b)] : none;
    };
    FrameWriter w(FrameType::ButtonData);
    w.pair(f.station - 1);
    for (int b = 0; b < c.buttons; ++b) {
        w.pair(button(b).type);
        if (tick) tick();
        w.pair(button(b).first - 1);
        if (tick) tick();
    }
    // The sets follow in a second pass, after the type and first station of the last button. For
    // 32 buttons and 64 stations that makes 1 + 2 + 128 + 512 + 2 = 645 bytes and 64 + 256 = 320
    // ticks.
    for (int b = 0; b < c.buttons; ++b) w.bitSet(button(b).prog, c.stations, tick);
    return w.finish();
}

int ParseButtonFrame(const QByteArray& frame, const FrameCounts& c, ButtonFrame* out)
{
    *out = {};
    if (!hasLayout(frame, FrameType::ButtonData, FrameLength::buttonData(c.buttons, c.stations)))
        return StatusSizeError;
    FrameReader r(frame);
    out->station = r.pair() + 1;
    if (out->station > c.stations) return StatusChannelError;
    out->buttons.resize(static_cast<size_t>(c.buttons));
    // Two loops, as in the builder: the sets start only after the pairs of the last button.
    for (auto& b : out->buttons) {
        b.type = r.pair();
        b.first = r.pair() + 1;
    }
    for (auto& b : out->buttons) b.prog = r.bitSet(c.stations);
    return finishParse(r);
}

QByteArray BuildOptoFrame(const OptoFrame& f, const FrameCounts& c, const ProgressTick& tick)
{
    // An absent opto goes out with type 254, bytes 7E 01, channel and first station 1 and no
    // stations.
    const OptoFrame::Opto none;
    FrameWriter w(FrameType::OptoData);
    for (int i = 0; i < c.optos; ++i) {
        const OptoFrame::Opto& o =
            i < static_cast<int>(f.optos.size()) ? f.optos[static_cast<size_t>(i)] : none;
        w.pair(o.type);
        if (tick) tick();
        w.pair(o.channel - 1);
        if (tick) tick();
        w.pair(o.first - 1);
        if (tick) tick();
        // Here the set follows its own opto directly, unlike in the button frame. Three field
        // pairs and eight set pairs make the 22 bytes per opto that FrameLength::optoData counts,
        // and 11 ticks.
        w.bitSet(o.stations, kOptoStationMembers, tick);
    }
    return w.finish();
}

int ParseOptoFrame(const QByteArray& frame, const FrameCounts& c, OptoFrame* out)
{
    out->optos.clear();
    if (!hasLayout(frame, FrameType::OptoData, FrameLength::optoData(c.optos))) return StatusSizeError;
    FrameReader r(frame);
    out->optos.resize(static_cast<size_t>(c.optos));
    for (auto& o : out->optos) {
        o.type = r.pair();
        o.channel = r.pair() + 1;
        o.first = r.pair() + 1;
        o.stations = r.bitSet(kOptoStationMembers);
    }
    return finishParse(r);
}

QByteArray BuildLabelTableFrame(const LabelTableFrame& f, const FrameCounts& c, const ProgressTick& tick)
{
    FrameWriter w(FrameType::LabelTable);
    w.single(f.kind);
    for (int i = 0; i < c.labels; ++i) {
        QByteArray label =
            i < static_cast<int>(f.labels.size()) ? f.labels[static_cast<size_t>(i)] : QByteArray();
        // Cut, then padded, so that a label of any length fills exactly eight bytes; a missing one
        // becomes eight blanks.
        label = label.left(8).leftJustified(8, ' ');
        for (char ch : label) {
            // The cast keeps characters above 0x7F positive where char is signed: 0xE9 stays 233
            // instead of becoming -23.
            w.single(static_cast<uint8_t>(ch));
            if (tick) tick();
        }
    }
    return w.finish();
}

int ParseLabelTableFrame(const QByteArray& frame, const FrameCounts& c, LabelTableFrame* out)
{
    out->kind = kInputLabels;  // how a frame of the wrong length is described
    out->labels.clear();
    if (!hasLayout(frame, FrameType::LabelTable, FrameLength::labelTable(c.labels))) return StatusSizeError;
    FrameReader r(frame);
    out->kind = r.single();
    // Without a known kind the labels have no destination, so they are not read. The odd kind
    // stays in the record.
    if (out->kind != kInputLabels && out->kind != kOutputLabels) return StatusChannelError;
    out->labels.reserve(static_cast<size_t>(c.labels));
    for (int i = 0; i < c.labels; ++i) {
        QByteArray label(8, ' ');
        for (int j = 0; j < 8; ++j) label[j] = static_cast<char>(r.single());
        out->labels.push_back(label);
    }
    return finishParse(r);
}

QByteArray BuildLabelSortFrame(const LabelSortFrame& f, const FrameCounts& c)
{
    FrameWriter w(FrameType::LabelSort);
    // The kind is a pair here but a single byte in the label table, hence 2 * labels + 5 against 8
    // * labels + 4.
    w.pair(f.kind);
    for (int i = 0; i < c.labels; ++i)
        w.pair((i < static_cast<int>(f.stations.size()) ? f.stations[static_cast<size_t>(i)] : 1) - 1);
    return w.finish();
}

int ParseLabelSortFrame(const QByteArray& frame, const FrameCounts& c, LabelSortFrame* out)
{
    *out = {};
    if (!hasLayout(frame, FrameType::LabelSort, FrameLength::labelSort(c.labels))) return StatusSizeError;
    FrameReader r(frame);
    out->kind = r.pair();
    if (out->kind != kInputLabels && out->kind != kOutputLabels) return StatusChannelError;
    // The numbers are neither compared with the label count nor checked for repeats.
    for (int i = 0; i < c.labels; ++i) out->stations.push_back(r.pair() + 1);
    return finishParse(r);
}

QByteArray WireLabel(const QString& label, bool hidden)
{
    QString text = label.left(8);
    // "STUDIO" hidden travels as "{TUDIO" and two blanks. An empty label has no character to
    // replace, so its hidden state does not travel.
    if (hidden && !text.isEmpty()) text[0] = QLatin1Char('{');
    return Cp1252::encode(text).leftJustified(8, ' ');
}

ReceivedLabel FromWireLabel(const QString& received, const QString& stored)
{
    ReceivedLabel r;
    r.label = received;
    if (!received.startsWith(QLatin1Char('{'))) return r;
    r.hidden = true;
    const QString known = stored.left(8).leftJustified(8, QLatin1Char(' '));
    const QString sent = received.left(8).leftJustified(8, QLatin1Char(' '));
    // Both sides are padded so that trailing blanks do not matter: stored "CAM 1" matches a
    // received "{AM 1" and is kept whole. An empty stored label would match a "{" followed by
    // blanks, but keeping it would lose the "{" on the next send, so it is excluded.
    if (!stored.isEmpty() && known.mid(1) == sent.mid(1)) {
        r.label = stored;
        return r;
    }
    // If "CAM 2" was stored instead, the row gets " AM 1" padded to eight, which WireLabel turns
    // into "{AM 1" again.
    r.label = QLatin1Char(' ') + sent.mid(1);
    r.firstUnknown = true;
    return r;
}
