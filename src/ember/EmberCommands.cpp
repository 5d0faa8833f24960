/*
 * Checks takes and gains before they go to the switcher and reports what became of them as an
 * Outcome. Both commands run the same way: the first check that fails fills in the outcome's text,
 * and a text that is not empty is logged through noteRefusal and ends the command. Every failing
 * check must therefore set a text, or the command would go out.
 */
#include "ember/EmberCommands.h"

#include "core/System.h"
#include "db/TableCursor.h"
#include "platform/SerialPort.h"
#include "serial/Senders.h"
#include "serial/TakeTracker.h"

#include <QVariant>

namespace {

bool portOpen(const System& sys) { return sys.port != nullptr && sys.port->isOpen(); }

// The database's inhibit of the crosspoint (false without a database).
bool inhibited(const System& sys, int output, int input)
{
    TableCursor* rs = sys.m.StationsRs;
    if (rs == nullptr || !rs->isOpen()) return false;
    const QVariantList rows = rs->columnValues(QStringLiteral("Inhibits"), output);
    // The list is indexed by output and each text by input, both from 1: with "0010" only input 3
    // is inhibited. A missing row or a text too short for the input counts as not inhibited.
    if (rows.size() < output) return false;
    const QString flags = rows.at(output - 1).toString();
    return input - 1 < flags.size() && flags.at(input - 1) == QLatin1Char('1');
}

}  // namespace

TakeTracker* EmberCommands::takes() const { return m_sys.takes; }

void EmberCommands::noteRefusal(const QString& origin, const QString& what, const Outcome& outcome) const
{
    // "Ember+ 127.0.0.1:50123: refused (Action Not Allowed On Inhibited
    // Crosspoint): input 5 to output 5 (listen on, mode 0x02)".
    emit m_sys.live.noted(QStringLiteral("Ember+"), origin + QStringLiteral(": refused (") + outcome.text +
                                                        QStringLiteral("): ") + what);
}

EmberCommands::Outcome EmberCommands::take(int input, int output, int mode, const QString& origin)
{
    const QString what = TakeText(input, output, mode);
    Outcome out;
    if (!m_sys.m.XpointMap.contains(output, input)) {
        out = {Outcome::Kind::Refused, QStringLiteral("no such crosspoint")};
    } else if (!portOpen(m_sys)) {
        out = {Outcome::Kind::NotConnected, QStringLiteral("the switcher is not connected")};
    } else if (TakeTracker::makes(mode) && inhibited(m_sys, output, input)) {
        // Modes for which TakeTracker::makes is false never reach the inhibit lookup, so they go
        // out on an inhibited crosspoint too.
        out = {Outcome::Kind::Refused, QStringLiteral("Action Not Allowed On Inhibited Crosspoint")};
    }
    if (!out.text.isEmpty()) {
        noteRefusal(origin, what, out);
        return out;
    }
    // A take that is already pending is no refusal: Outcome::sent() is true for it as well.
    // NotSent leaves the switch for the refusal at the end.
    switch (SendTake(m_sys, input, output, mode, origin)) {
    case TakeTracker::Outcome::Sent: return {Outcome::Kind::Sent, {}};
    case TakeTracker::Outcome::AlreadyPending: return {Outcome::Kind::AlreadyPending, {}};
    case TakeTracker::Outcome::NotSent: break;
    }
    return {Outcome::Kind::Refused, QStringLiteral("the take frame did not go out")};
}

EmberCommands::Outcome EmberCommands::setGain(int channel, int gain, const QString& origin)
{
    const QString what = GainText(channel, gain);
    Outcome out;
    // The channel is tested against the size of GainMap as well as the channel count, because it
    // indexes that map below.
    if (channel < 0 || channel >= m_sys.m.ChannelCount ||
        channel >= static_cast<int>(m_sys.m.GainMap.size()) || gain < 0 || gain > 127) {
        out = {Outcome::Kind::Refused, QStringLiteral("out of range")};
    } else if (!portOpen(m_sys)) {
        out = {Outcome::Kind::NotConnected, QStringLiteral("the switcher is not connected")};
    }
    if (!out.text.isEmpty()) {
        noteRefusal(origin, what, out);
        return out;
    }
    // As the level view does: the gain is the switcher's once it is sent
    // (the switcher does not answer a gain command).
    m_sys.m.GainMap[static_cast<size_t>(channel)] = static_cast<int16_t>(gain);
    // The map and the log are updated before the command goes out, and Sent is returned without a
    // result from the sender.
    emit m_sys.live.noted(QStringLiteral("Gain"), origin + QStringLiteral(": ") + what);
    SendGainCommand(m_sys, channel, gain);
    return {Outcome::Kind::Sent, {}};
}
