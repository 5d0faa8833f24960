/*
 * Builds the messages sent to panels from model data. The table builders assemble into a local
 * array and assign it to the output only after the checksum and terminator are on, so a failed
 * build leaves the caller's output as it was and fills in the error. Numbers go through one pair
 * helper that turns a value outside the pair range into an overflow error.
 */
#include "panel/PanelMessages.h"

#include "core/SystemModel.h"
#include "panel/PanelCodec.h"

using PanelCodec::appendPair;
using PanelCodec::PanelType;

namespace PanelMessages {

namespace {

// The numbers and texts the program reports for these failures.
constexpr long long kOverflow = 6;
constexpr long long kSubscriptOutOfRange = 9;

// The constant false lets a caller record the error and fail in a single expression.
bool overflow(int v, BuildError& error)
{
    error = {kOverflow, QStringLiteral("Overflow: %1 does not fit in a panel number").arg(v)};
    return false;
}

bool pair(QByteArray& out, int v, BuildError& error) { return appendPair(out, v) || overflow(v, error); }

// The zero second byte adds nothing to the checksum; alphaTable puts its table number there
// instead.
QByteArray header(PanelType type)
{
    QByteArray m;
    m.append(static_cast<char>(type));
    m.append('\0');
    return m;
}

}  // namespace

QByteArray identifyRequest()
{
    QByteArray m = header(PanelType::Identify);
    PanelCodec::finish(m);
    return m;
}

// A lone type byte, without checksum or terminator.
QByteArray linkPollAnswer(bool linkUp)
{
    return QByteArray(1, static_cast<char>(linkUp ? PanelType::LinkUp : PanelType::LinkDown));
}

bool xpointMap(const XpointMatrix& map, const std::vector<uint8_t>& modes, int channelCount, int first,
               int count, QByteArray& out, BuildError& error)
{
    const int last = first + count - 1;
    // The modes are indexed by 1-based output number, so outputs 3 to 4 need at least five
    // elements. A count of 0 skips the upper bounds, as the loop then reads nothing.
    const bool inRange = count >= 0 && first >= 1 && channelCount >= 0 && channelCount <= map.size() &&
                         (count == 0 || (last <= map.size() && static_cast<size_t>(last) < modes.size()));
    if (!inRange) {
        error = {kSubscriptOutOfRange, QStringLiteral("Subscript out of range")};
        return false;
    }
    QByteArray m = header(PanelType::XpointMap);
    if (!pair(m, count, error) || !pair(m, first - 1, error)) return false;
    QByteArray inputs;
    for (int o = first; o <= last; ++o) {
        // Inputs are collected apart because their count and the mode byte precede them. Inputs 2
        // and 5 on give 02 00, the mode, then 01 00 04 00.
        inputs.clear();
        int n = 0;
        for (int i = 1; i <= channelCount; ++i) {
            if (map.at(o, i) != 1) continue;
            if (!pair(inputs, i - 1, error)) return false;
            ++n;
        }
        if (!pair(m, n, error)) return false;
        m.append(static_cast<char>(modes[static_cast<size_t>(o)]));
        m.append(inputs);
    }
    PanelCodec::finish(m);
    out = m;
    return true;
}

bool alphaTable(LabelTable table, const std::vector<LabelEntry>& entries, QByteArray& out, BuildError& error)
{
    QByteArray m;
    m.append(static_cast<char>(PanelType::AlphaTable));
    m.append(static_cast<char>(table));
    m.append(static_cast<char>(kLabelWidth));
    if (!pair(m, static_cast<int>(entries.size()), error) || !pair(m, 0, error)) return false;
    for (const LabelEntry& e : entries) {
        // The width byte promises 8 bytes per label; a longer one would shift
        // every entry behind it.
        m.append(e.label.left(kLabelWidth).leftJustified(kLabelWidth, ' '));
        // Sent 0-based, so a station number of 0 becomes -1 and fails the whole table with an
        // overflow.
        if (!pair(m, e.stationNum - 1, error)) return false;
    }
    PanelCodec::finish(m);
    out = m;
    return true;
}

bool stationList(int channelCount, QByteArray& out, BuildError& error)
{
    QByteArray m = header(PanelType::StationList);
    if (!pair(m, channelCount, error) || !pair(m, 0, error)) return false;
    for (int s = 1; s <= channelCount; ++s)
        if (!pair(m, s, error)) return false;
    PanelCodec::finish(m);
    out = m;
    return true;
}

bool buttonTable(int stationCount, const std::vector<ButtonEntry>& buttons, QByteArray& out,
                 BuildError& error)
{
    // The entries are one flat list, station after station, and the panel splits it by the counts
    // in the header, so the size must match exactly. The sign is tested first because a negative
    // count would turn into a huge size.
    if (stationCount < 0 || buttons.size() != static_cast<size_t>(stationCount) * kButtonsPerStation) {
        error = {kSubscriptOutOfRange, QStringLiteral("Subscript out of range")};
        return false;
    }
    QByteArray m = header(PanelType::ButtonTable);
    if (!pair(m, stationCount, error) || !pair(m, 0, error) || !pair(m, kButtonsPerStation, error))
        return false;
    for (const ButtonEntry& b : buttons) {
        const std::optional<QByteArray> prog = PanelCodec::EncodeProgList(b.prog);
        // The error names the length of the text, not the position that failed.
        if (!prog) return overflow(static_cast<int>(b.prog.size()), error);
        if (!pair(m, PanelCodec::PanelButtonType(b.type), error) || !pair(m, b.first - 1, error))
            return false;
        m.append(*prog);
    }
    PanelCodec::finish(m);
    out = m;
    return true;
}

}  // namespace PanelMessages
