/*
 * Plays the switcher's side of the protocol. Incoming bytes are sorted into single-byte requests,
 * answered at once, and frames, collected up to the end byte. A whole frame is either carried out
 * as a take or gain command or parsed as a configuration table that replaces the one in the state.
 * The send methods go the other way, building frames from that same state and passing them to the
 * m_send sink. A refused frame is logged and counted but gets no answer on the line.
 */
#include "SimSwitcher.h"

#include "serial/FrameCodec.h"

namespace {

// Pads to two digits, so 10 gives 0x0A; the prefix is added after toUpper and keeps its small x.
QString hex(int b)
{
    return QStringLiteral("0x") + QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Frames longer than any layout are garbage: they are dropped unread.
constexpr qsizetype kLongestFrame = 64 * 1024;

}  // namespace

SimSwitcher::SimSwitcher(SwitcherState& state, Sink send, Log log)
    : m_s(state), m_send(std::move(send)), m_log(std::move(log))
{
}

// Bytes that arrive while silent are lost, not queued. Frames asked for at the console still go
// out, since sendFrame does not look at m_silent.
void SimSwitcher::feed(const QByteArray& bytes)
{
    if (m_silent) return;
    for (char c : bytes) onByte(static_cast<uint8_t>(c));
}

// An empty m_frame means the line is between messages; otherwise its first byte is the type of the
// frame being collected. The state lives in m_frame, so a frame may be spread over any number of
// feed calls.
void SimSwitcher::onByte(uint8_t b)
{
    if (!m_frame.isEmpty()) {
        const bool labels =
            static_cast<uint8_t>(m_frame.at(0)) == static_cast<uint8_t>(FrameType::LabelTable);
        if (b == kEndByte) {
            m_frame.append(static_cast<char>(b));
            // Copied and cleared first, so the collector is ready for a new message however
            // onFrame leaves.
            const QByteArray frame = m_frame;
            m_frame.clear();
            onFrame(frame);
            return;
        }
        // Inside a frame only label characters may have bit 7 set: any other
        // type byte means the frame broke off and a new message begins.
        if (!IsCommandByte(b) || labels) {
            m_frame.append(static_cast<char>(b));
            // Tested after the append: 65536 bytes are still held, and the next one drops the
            // frame.
            if (m_frame.size() > kLongestFrame) {
                m_log(QStringLiteral("dropped an endless frame of type %1")
                          .arg(hex(static_cast<uint8_t>(m_frame.at(0)))));
                m_frame.clear();
            }
            return;
        }
        m_log(QStringLiteral("frame of type %1 broke off after %2 bytes")
                  .arg(hex(static_cast<uint8_t>(m_frame.at(0))))
                  .arg(m_frame.size()));
        // A broken-off frame counts as bad but not in m_framesIn, which counts only frames that
        // reached their end byte. The byte that cut it short is not lost: it goes on to the switch
        // below as the start of a message.
        ++m_badIn;
        m_frame.clear();
    }
    // These requests are complete in one byte and must be caught before the test below, so that
    // they never open a frame.
    switch (b) {
    case static_cast<uint8_t>(LineByte::StatusPoll):
    case static_cast<uint8_t>(LineByte::MapRequest):
    case static_cast<uint8_t>(LineByte::TallyRequest):
    case static_cast<uint8_t>(LineByte::RetrieveRequest): onLineByte(b); return;
    default: break;
    }
    // An end byte with no frame open is stray; without this exclusion it would be stored as a
    // frame's type.
    if (IsCommandByte(b) && b != kEndByte)
        m_frame.append(static_cast<char>(b));
    else
        m_log(QStringLiteral("stray byte %1").arg(hex(b)));
}

void SimSwitcher::onLineByte(uint8_t b)
{
    switch (static_cast<LineByte>(b)) {
    // Goes straight to m_send: sendFrame may alter the byte before the last, and a one-byte answer
    // has none.
    case LineByte::StatusPoll: m_send(QByteArray(1, static_cast<char>(LineByte::StatusAnswer))); break;
    case LineByte::MapRequest:
        m_log(QStringLiteral("map request: %1 map frames").arg(m_s.counts.channels));
        sendWholeMap();
        break;
    case LineByte::TallyRequest:
        m_log(QStringLiteral("tally request"));
        sendTally();
        break;
    case LineByte::RetrieveRequest:
        m_log(QStringLiteral("retrieve request: sending every configuration table"));
        sendConfiguration();
        break;
    default: break;
    }
}

// Called with type and end byte included, so at(0) exists. The count goes up before any check and
// thus includes refused frames.
void SimSwitcher::onFrame(const QByteArray& frame)
{
    ++m_framesIn;
    const auto type = static_cast<FrameType>(static_cast<uint8_t>(frame.at(0)));
    if (type == FrameType::TakeCommand) {
        TakeFrame t;
        const int status = ParseTakeFrame(frame, &t);
        if (status != StatusOk) {
            ++m_badIn;
            m_log(QStringLiteral("take command refused: %1").arg(FrameStatusWord(status)));
            return;
        }
        // Checked before take and sendMap, because sendMap uses output - 1 as an index.
        if (!m_s.validOutput(t.output)) {
            m_log(QStringLiteral("take to output %1 ignored: no such output").arg(t.output));
            return;
        }
        const bool applied = m_s.take(t.mode, t.output, t.input);
        m_log(QStringLiteral("take mode %1 input %2 output %3%4")
                  .arg(t.mode)
                  .arg(t.input)
                  .arg(t.output)
                  .arg(applied ? QString() : QStringLiteral(" refused (inhibited or no such input)")));
        // Sent after a refused take too, so the program learns what the output is really connected
        // to.
        sendMap(t.output);
        return;
    }
    if (type == FrameType::GainCommand) {
        GainCommandFrame g;
        const int status = ParseGainCommandFrame(frame, &g);
        // The channel in this frame counts from 0, hence >= here and + 1 in the log.
        if (status != StatusOk || g.channel >= m_s.counts.channels) {
            ++m_badIn;
            m_log(QStringLiteral("gain command refused: %1").arg(FrameStatusWord(status)));
            return;
        }
        m_s.gains[static_cast<size_t>(g.channel)] = g.level;
        m_log(QStringLiteral("gain of input %1 set to %2").arg(g.channel + 1).arg(g.level));
        return;
    }
    storeTable(frame);
}

void SimSwitcher::storeTable(const QByteArray& frame)
{
    const auto type = static_cast<FrameType>(static_cast<uint8_t>(frame.at(0)));
    const FrameCounts& c = m_s.counts;
    int status = StatusSizeError;
    QString what;
    switch (type) {
    case FrameType::LabelSort: {
        LabelSortFrame f;
        status = ParseLabelSortFrame(frame, c, &f);
        what = QStringLiteral("label order of the %1 labels")
                   .arg(f.kind == kOutputLabels ? QStringLiteral("output") : QStringLiteral("input"));
        // Kept whole for each kind, because later label tables are put in place by it.
        if (status == StatusOk) m_s.sortOrder[static_cast<size_t>(f.kind)] = f;
        break;
    }
    case FrameType::LabelTable: {
        LabelTableFrame f;
        status = ParseLabelTableFrame(frame, c, &f);
        what = f.kind == kOutputLabels ? QStringLiteral("output labels") : QStringLiteral("input labels");
        if (status != StatusOk) break;
        auto& table = f.kind == kOutputLabels ? m_s.outputLabels : m_s.inputLabels;
        const auto& order = m_s.sortOrder[static_cast<size_t>(f.kind)];
        for (int j = 0; j < c.labels; ++j) {
            // Rows come in the order of the last sort table of their kind.
            const int station = order ? order->stations[static_cast<size_t>(j)] : j + 1;
            // A station number out of range skips its row, and no entry is written for it.
            if (station >= 1 && station <= c.labels)
                table[static_cast<size_t>(station - 1)] = f.labels[static_cast<size_t>(j)];
        }
        break;
    }
    case FrameType::InhibitMap:
    case FrameType::RelayAssignments: {
        OutputSetFrame f;
        const bool inhibits = type == FrameType::InhibitMap;
        status = inhibits ? ParseInhibitFrame(frame, c, &f) : ParseRelayFrame(frame, c, &f);
        what = QStringLiteral("%1 of output %2")
                   .arg(inhibits ? QStringLiteral("inhibits") : QStringLiteral("relays"))
                   .arg(f.output);
        // The output number serves as an index only after a successful parse.
        if (status == StatusOk)
            (inhibits ? m_s.inhibits : m_s.relays)[static_cast<size_t>(f.output - 1)] = f.members;
        break;
    }
    case FrameType::ButtonData: {
        ButtonFrame f;
        status = ParseButtonFrame(frame, c, &f);
        what = QStringLiteral("buttons of station %1").arg(f.station);
        if (status == StatusOk) m_s.buttons[static_cast<size_t>(f.station - 1)] = f;
        break;
    }
    case FrameType::OptoData: {
        OptoFrame f;
        status = ParseOptoFrame(frame, c, &f);
        what = QStringLiteral("opto programming");
        if (status == StatusOk) m_s.optos = f;
        break;
    }
    default:
        ++m_badIn;
        m_log(QStringLiteral("frame of unknown type %1 (%2 bytes) dropped")
                  .arg(hex(static_cast<uint8_t>(frame.at(0))))
                  .arg(frame.size()));
        return;
    }
    if (status == StatusOk) {
        // Counted by type byte, so output and input labels share one entry: storing each once adds
        // 2.
        ++m_s.downloads[static_cast<uint8_t>(type)];
        m_log(QStringLiteral("stored %1").arg(what));
    } else {
        ++m_badIn;
        m_log(
            QStringLiteral("%1 refused: %2 (%3 bytes)").arg(what, FrameStatusWord(status)).arg(frame.size()));
    }
}

// Takes the frame by value so that it can be damaged without touching the caller's copy. The
// random number is at least 0 and below 1, so a share of 1 hits every frame.
void SimSwitcher::sendFrame(QByteArray frame)
{
    if (m_corrupt > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < m_corrupt) {
        const qsizetype at = frame.size() - 2;
        // The result always differs from the old value and keeps bit 7 clear: 0x12 becomes 0x13,
        // and 0x7F wraps to 0x00.
        frame[at] = static_cast<char>((static_cast<uint8_t>(frame.at(at)) + 1) & 0x7F);
    }
    m_send(frame);
}

// The output counts from 1 and is not checked here; callers must pass one that exists.
void SimSwitcher::sendMap(int output)
{
    const size_t o = static_cast<size_t>(output - 1);
    sendFrame(BuildXpointMapFrame({m_s.modes[o], output, m_s.inputs[o]}, m_s.counts));
}

void SimSwitcher::sendWholeMap()
{
    for (int o = 1; o <= m_s.counts.channels; ++o) sendMap(o);
}

void SimSwitcher::sendTally()
{
    TallyFrame t;
    t.values = m_s.tally;
    sendFrame(BuildTallyFrame(t));
}

void SimSwitcher::sendGains() { sendFrame(BuildGainSettingsFrame({m_s.gains}, m_s.counts)); }

// Sends 4 frames, then two per channel and one per button station: 8 channels and 4 stations make
// 4 + 16 + 4 = 24. Keep the buttons last, as they mark the end of the retrieve.
void SimSwitcher::sendConfiguration()
{
    const FrameCounts& c = m_s.counts;
    sendFrame(BuildLabelTableFrame({kOutputLabels, m_s.outputLabels}, c));
    sendFrame(BuildLabelTableFrame({kInputLabels, m_s.inputLabels}, c));
    sendGains();
    sendFrame(BuildOptoFrame(m_s.optos, c));
    for (int o = 1; o <= c.channels; ++o)
        sendFrame(BuildInhibitFrame({o, m_s.inhibits[static_cast<size_t>(o - 1)]}, c));
    for (int o = 1; o <= c.channels; ++o)
        sendFrame(BuildRelayFrame({o, m_s.relays[static_cast<size_t>(o - 1)]}, c));
    // The last station's buttons end the retrieve.
    for (const ButtonFrame& f : m_s.buttons) sendFrame(BuildButtonFrame(f, c));
}
