/*
 * Puts operator commands through their checks before they change the shared model, the database or
 * the locks, or reach the switcher. A command first builds its log text, so that a refusal and a
 * success are recorded in the same words, then runs its checks in a fixed order and returns at the
 * first that fails. What passes goes to the take tracker, the frame senders, the stations table or
 * the output locks, and signals on System tell the views. Downloads also need the session hooks,
 * which have to be set before the first one is asked for.
 */
#include "control/OperatorCommands.h"

#include "control/OutputLocks.h"
#include "core/ErrorText.h"
#include "core/FlagString.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Ui.h"
#include "db/DbError.h"
#include "platform/SerialPort.h"
#include "serial/HandlerSupport.h"
#include "serial/SendOutcome.h"
#include "serial/Senders.h"
#include "serial/SwitcherLink.h"

namespace {

const QString kControlError = QStringLiteral("Control Error");
const QString kNotOpen = QStringLiteral("the serial port is not open");
const QString kNotAnswering = QStringLiteral("the switcher does not answer (the link is down)");
// setGain checks against these before it indexes GainMap and GainKnown, so kGainChannels must not
// exceed the size of either.
constexpr int kGainChannels = 64;
constexpr int kMaxGain = 127;

// Output 4, input 7 and on = true give "inhibit on output 4 ← input 7". `on` is the state asked
// for, not the one in force.
QString inhibitText(int output, int input, bool on)
{
    return QStringLiteral("inhibit %1 output %2 \u2190 input %3")
        .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(output)
        .arg(input);
}

}  // namespace

QString SendTable::what() const
{
    switch (kind) {
    case Kind::Inhibits: return QStringLiteral("Inhibits");
    case Kind::Alphas: return QStringLiteral("Alphas");
    case Kind::Station: return QStringLiteral("Button and relay data of station %1").arg(station);
    // OptoData leaves the switch for the return below it, which also gives the function a value on
    // every path.
    case Kind::OptoData: break;
    }
    return QStringLiteral("Opto data");
}

OperatorCommands::OperatorCommands(System& sys, SwitcherLink& link, QObject* parent)
    : QObject(parent),
      m_sys(sys),
      m_link(link),
      m_takes(std::make_unique<TakeTracker>(sys)),
      m_locks(std::make_unique<OutputLocks>())
{
}

// Defined here and not in the header, where OutputLocks is only declared: the unique_ptr needs the
// complete type to delete it.
OperatorCommands::~OperatorCommands() = default;

// A run without a port object counts as one with its port closed.
bool OperatorCommands::portOpen() const { return m_sys.port != nullptr && m_sys.port->isOpen(); }

// The bounds are tested before the cell is read, so numbers outside the map give false. Only the
// value 1 counts as made.
bool OperatorCommands::made(Crosspoint xp) const
{
    const XpointMatrix& map = m_sys.m.XpointMap;
    return map.contains(xp.output, xp.input) && map.at(xp.output, xp.input) == 1;
}

// Reads the flag from the stations cursor that the whole run shares, so `keep` is built before the
// seek moves it. An output without a row ends at the failed seek and counts as not inhibited, as
// does a database that is not open.
bool OperatorCommands::inhibited(Crosspoint xp) const
{
    TableCursor* rs = m_sys.m.StationsRs;
    if (rs == nullptr || !rs->isOpen()) return false;
    const CursorReturn keep(rs);
    return rs->seek(xp.output) && ButtonsFlags::isSet(rs->text(QStringLiteral("Inhibits")), xp.input);
}

// Read-only is tested before the role, so a read-only actor of too low a role is told that it only
// reads. The role test compares enumerators, so ActorRole has to stay ordered from the lowest role
// to the highest. The refusal is recorded here: callers return it as it is, and a second
// noteRefusal would put it in the log twice.
std::optional<CommandOutcome> OperatorCommands::refusedActor(const Actor& actor, ActorRole need,
                                                             const QString& category, const QString& command)
{
    std::optional<CommandOutcome> out;
    if (actor.readOnly) {
        // Ember+'s setting has its own words, which its consumers' operators know.
        out = CommandOutcome::refused(
            Refusal::ReadOnly, actor.face == Face::Ember ? QStringLiteral("Ember Read Only is on")
                                                         : QStringLiteral("%1 only reads").arg(actor.origin));
    } else if (actor.role < need) {
        out =
            CommandOutcome::refused(Refusal::Role, QStringLiteral("the role %1 may not do this; it needs %2")
                                                       .arg(ActorRoleName(actor.role), ActorRoleName(need)));
    }
    if (out) noteRefusal(category, actor, command, *out);
    return out;
}

CommandOutcome OperatorCommands::admit(const Actor& actor, ActorRole need, const QString& category,
                                       const QString& command)
{
    // refusedActor has already recorded the refusal, so it is only passed on.
    if (const auto out = refusedActor(actor, need, category, command)) return *out;
    return CommandOutcome::done();
}

// Only writes the record; the caller still has to return the outcome. An outcome without text
// drops the brackets, so the record does not read "refused ()".
void OperatorCommands::noteRefusal(const QString& category, const Actor& actor, const QString& command,
                                   const CommandOutcome& outcome)
{
    const QString& origin = actor.origin;
    // "Panel slot 1 (...): refused (Action Not Allowed On Inhibited
    // Crosspoint): input 4 to output 4 (listen on, mode 0x02)": the command
    // ends the record, as it ends the record of one that went out.
    const QString why =
        outcome.text.isEmpty() ? QString() : QStringLiteral(" (") + outcome.text + QLatin1Char(')');
    emit m_sys.live.noted(category,
                          origin + QStringLiteral(": refused") + why + QStringLiteral(": ") + command);
}

// The checks run in the order actor, numbers, lock, inhibit, line, and the first that fails gives
// the reason: a take on a locked output whose crosspoint is also inhibited is refused for the
// lock. The numbers have to be checked before the lock and the inhibit are looked up with them.
// takeBlocked repeats the middle three checks, so a change to one of them belongs in both places.
CommandOutcome OperatorCommands::take(Crosspoint xp, TakeMode takeMode, const Actor& actor)
{
    const int input = xp.input;
    const int output = xp.output;
    const int mode = takeMode.byte;
    const QString command = TakeText(input, output, mode);
    if (const auto out = refusedActor(actor, ActorRole::Operator, QStringLiteral("Take"), command))
        return *out;
    // One count bounds both sides, as the switcher has as many inputs as outputs. With 64
    // channels, output 64 passes and output 65 is refused.
    const int channels = m_sys.m.ChannelCount;
    if (input < 1 || output < 1 || input > channels || output > channels) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::OutOfRange, QStringLiteral("no crosspoint output %1, input %2 of %3 channels, mode %4")
                                     .arg(output)
                                     .arg(input)
                                     .arg(channels)
                                     .arg(mode));
        noteRefusal(QStringLiteral("Take"), actor, command, out);
        return out;
    }
    if (m_locks->refuses(output, actor)) {
        const CommandOutcome out =
            CommandOutcome::refused(Refusal::Locked, m_locks->refusalText(output), kControlError);
        noteRefusal(QStringLiteral("Take"), actor, command, out);
        // The desk hears of a take another face had refused on a lock: one
        // notice for each output and holder, counting the refusals.
        if (actor.face != Face::Desk && m_sys.ui != nullptr) {
            // An output can be refused without a lock to show for it, so the holder's name needs a
            // fallback.
            const auto lock = m_locks->lockOf(output);
            const QString holder = lock ? lock->by.name : QStringLiteral("an unknown holder");
            m_sys.ui->showNotice(
                QStringLiteral("Output %1 locked by %2").arg(TakeTracker::outputText(m_sys, output), holder),
                Ui::Icon::Exclamation,
                QStringLiteral(
                    "A take on output %1 was refused: %2. Who asked for it is in the activity log.")
                    .arg(TakeTracker::outputText(m_sys, output), out.text));
        }
        return out;
    }
    // makes() is asked first, so a take that breaks a crosspoint passes here without a look at the
    // database.
    if (takeMode.makes() && inhibited(xp)) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::Inhibited, QStringLiteral("Action Not Allowed On Inhibited Crosspoint"), kControlError);
        noteRefusal(QStringLiteral("Take"), actor, command, out);
        return out;
    }
    // Without the line no take can go out: one notice that counts them
    // instead of the sender's box for each (a burst would bury the desk).
    if (!portOpen() && m_sys.m.DemoMode != 1) {
        // Demonstration mode does not come in here: with the port closed its take still goes on to
        // the tracker and to the map change below.
        const CommandOutcome out = CommandOutcome::notConnected(kNotOpen);
        noteRefusal(QStringLiteral("Take"), actor, command, out);
        // The refusal is recorded above whether or not there is a desk to show the notice.
        if (m_sys.ui != nullptr)
            m_sys.ui->showNotice(QStringLiteral("Serial Port Closed"), Ui::Icon::Exclamation,
                                 QStringLiteral("Takes are not sent while the serial port is closed."));
        return out;
    }
    const TakeTracker::Outcome sent = m_takes->take(xp, takeMode, actor.origin);
    // A repeat of a waiting take ends here, before the demonstration map is touched, so it causes
    // no second mapChanged.
    if (sent == TakeTracker::Outcome::AlreadyPending) return CommandOutcome::pending();
    if (m_sys.m.DemoMode == 1 && m_sys.m.XpointMap.contains(output, input)) {
        // No switcher answers: the map changes as its answer would change
        // it, whether or not the frame could go out.
        const bool on = takeMode.makes();
        // Written before mapChanged goes out, so that a listener reading the map finds the new
        // state. 1 is the value that made() looks for. The indices are output first, then input.
        m_sys.m.XpointMap.at(output, input) = on ? 1 : 0;
        // The map frame's mode: 1 for a call or a priority listen, else 0.
        const int frameMode = on && (mode & 0x80) != 0 ? 1 : 0;
        // A making take with mode byte 0x82 has bit 0x80 set and gives frame mode 1; with 0x02 it
        // gives 0. A breaking take gives 0 whatever its bits are.
        emit m_sys.live.mapChanged(output, frameMode);
    }
    if (sent == TakeTracker::Outcome::Sent) return CommandOutcome::done();
    // The sender has shown its own box.
    if (!portOpen()) return CommandOutcome::notConnected(kNotOpen);
    // The port is still open at this point, so it was the write that failed. The title stays
    // empty, as the operator has seen the sender's box.
    return CommandOutcome::refused(Refusal::Failed, QStringLiteral("the take frame could not be written"));
}

// The category is the caller's, so the refusal is filed under the feature that keeps the
// crosspoint and not under "Take".
CommandOutcome OperatorCommands::admitTake(Crosspoint xp, const Actor& actor, const QString& category,
                                           const QString& command)
{
    if (const auto out = refusedActor(actor, ActorRole::Operator, category, command)) return *out;
    // The bounds have to stay those of take(); otherwise a crosspoint could be kept here that its
    // later take refuses as out of range.
    const int channels = m_sys.m.ChannelCount;
    if (xp.input < 1 || xp.output < 1 || xp.input > channels || xp.output > channels) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::OutOfRange, QStringLiteral("no crosspoint output %1, input %2 of %3 channels")
                                     .arg(xp.output)
                                     .arg(xp.input)
                                     .arg(channels));
        noteRefusal(category, actor, command, out);
        return out;
    }
    return CommandOutcome::done();
}

// Asks the questions of take() in the same order, so the answer carries the reason take() would
// give. It looks at neither the actor's role nor the port: an empty result does not promise that
// the take will go out.
std::optional<CommandOutcome> OperatorCommands::takeBlocked(Crosspoint xp, TakeMode mode,
                                                            const Actor& actor) const
{
    const int channels = m_sys.m.ChannelCount;
    if (xp.input < 1 || xp.output < 1 || xp.input > channels || xp.output > channels)
        return CommandOutcome::refused(Refusal::OutOfRange,
                                       QStringLiteral("no crosspoint output %1, input %2 of %3 channels")
                                           .arg(xp.output)
                                           .arg(xp.input)
                                           .arg(channels));
    if (m_locks->refuses(xp.output, actor))
        return CommandOutcome::refused(Refusal::Locked, m_locks->refusalText(xp.output), kControlError);
    if (mode.makes() && inhibited(xp))
        return CommandOutcome::refused(
            Refusal::Inhibited, QStringLiteral("Action Not Allowed On Inhibited Crosspoint"), kControlError);
    return std::nullopt;
}

// The direction is not passed in but read from the database: the command asks for the opposite of
// the flag stored now. Two calls in a row that both succeed therefore leave the inhibit as it was.
CommandOutcome OperatorCommands::toggleInhibit(Crosspoint xp, const Actor& actor)
{
    const int output = xp.output;
    const int input = xp.input;
    const QString& origin = actor.origin;
    // The record has to name the direction, so the present state is looked up before the numbers
    // are checked. An output without a row reads as not inhibited, and the text says "on".
    if (const auto out = refusedActor(actor, ActorRole::Engineer, QStringLiteral("Inhibit"),
                                      inhibitText(output, input, !inhibited(xp))))
        return *out;
    const int channels = m_sys.m.ChannelCount;
    TableCursor* rs = m_sys.m.StationsRs;
    if (input < 1 || output < 1 || input > channels || output > channels) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::OutOfRange, QStringLiteral("no crosspoint output %1, input %2 of %3 channels")
                                     .arg(output)
                                     .arg(input)
                                     .arg(channels));
        // No stored flag belongs to numbers outside the range, so the record takes the direction
        // as "on".
        noteRefusal(QStringLiteral("Inhibit"), actor, inhibitText(output, input, true), out);
        return out;
    }
    // Start-up has told the operator why the database is not open.
    if (rs == nullptr || !rs->isOpen())
        return CommandOutcome::refused(Refusal::Failed, QStringLiteral("the database is not open"));
    // Built before the seek and kept to the end of the function, as the edit and the update below
    // need the cursor to stay on this output's row.
    const CursorReturn keep(rs);
    if (!rs->seek(output))
        return CommandOutcome::refused(Refusal::Failed, QStringLiteral("output %1 has no row").arg(output));
    const QString inhibits = rs->text(QStringLiteral("Inhibits"));
    // The new state is the opposite of the stored one: a flag that is set at the input gives on =
    // false, and the update clears it.
    const bool on = !ButtonsFlags::isSet(inhibits, input);
    // This has to wait until the direction is known. Taking an inhibit off skips the test, so an
    // inhibit on a made crosspoint can still be cleared.
    if (on && made(xp)) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::CrosspointMade, QStringLiteral("Inhibit Not Possible With Existing Crosspoint"),
            kControlError);
        noteRefusal(QStringLiteral("Inhibit"), actor, inhibitText(output, input, on), out);
        return out;
    }
    // A shorter text is filled up with "0", so the flag lands at the input.
    DbError err;
    // The error comes from two places: update() fills `err` itself, while a failed edit() leaves
    // it to be fetched from the cursor.
    bool ok = rs->edit();
    if (ok) {
        rs->setValue(QStringLiteral("Inhibits"), ButtonsFlags::with(inhibits, input, on, channels));
        ok = rs->update(&err);
    } else {
        err = rs->lastError();
    }
    // The cursor is shared, so a failed edit or update is cancelled and not left pending on it.
    // `err` was filled before the cancel, and the message is built from that copy.
    if (!ok) {
        rs->cancelUpdate();
        const CommandOutcome out =
            CommandOutcome::refused(Refusal::Failed,
                                    ErrorText::errorLines(QStringLiteral("Error Storing Crosspoint Inhibit"),
                                                          err.number, err.description),
                                    QStringLiteral("Database Error"));
        noteRefusal(QStringLiteral("Inhibit"), actor, inhibitText(output, input, on), out);
        return out;
    }
    // Reached only once the row is stored, so neither this record nor the signal after it tells of
    // a change the database refused.
    emit m_sys.live.noted(QStringLiteral("Inhibit"),
                          origin + QStringLiteral(": ") + inhibitText(output, input, on));
    // Every view that shows the inhibits (and any other face) hears of it.
    emit m_sys.changes.inhibitsChanged(output);
    return CommandOutcome::done();
}

// The order is actor, numbers, port, link. A refusal at any of these leaves GainMap and GainKnown
// as they were and sends no gainsChanged.
CommandOutcome OperatorCommands::setGain(int channel, int gain, const Actor& actor)
{
    const QString& origin = actor.origin;
    if (const auto out =
            refusedActor(actor, ActorRole::Operator, QStringLiteral("Gain"), GainText(channel, gain)))
        return *out;
    // The index is 0-based but the text counts from 1: index 63 is the last that passes, and index
    // 64 is refused as "channel 65". The cast to size_t below relies on negative numbers having
    // been turned away here.
    if (channel < 0 || channel >= kGainChannels || gain < 0 || gain > kMaxGain) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::OutOfRange, QStringLiteral("no gain %1 for channel %2 (channels 1 to %3, gains 0 to %4)")
                                     .arg(gain)
                                     .arg(channel + 1)
                                     .arg(kGainChannels)
                                     .arg(kMaxGain));
        noteRefusal(QStringLiteral("Gain"), actor, GainText(channel, gain), out);
        return out;
    }
    // Without the line the gain is not connected as a take is (the sender
    // tells the operator why), and it is not stored: no face shows it, and
    // the record says it was refused rather than read as if it went out.
    if (!portOpen()) {
        (void)SendGainCommand(m_sys, channel, gain);  // fails, with its box
        const CommandOutcome out = CommandOutcome::notConnected(kNotOpen);
        noteRefusal(QStringLiteral("Gain"), actor, GainText(channel, gain), out);
        return out;
    }
    // With the switcher silent nothing would confirm it, and the gain would
    // be shown as the switcher's though it never took it: refused as a
    // take is without the line.
    if (m_sys.m.LinkState[0] == 0) {
        // The port is open here but the link is down, so the text differs from the one for a
        // closed port while the kind of outcome is the same.
        const CommandOutcome out = CommandOutcome::notConnected(kNotAnswering);
        noteRefusal(QStringLiteral("Gain"), actor, GainText(channel, gain), out);
        return out;
    }
    // The gain the switcher is told is the one it holds from now on.
    m_sys.m.GainMap[static_cast<size_t>(channel)] = static_cast<int16_t>(gain);
    // The value and its known mark are set together, and before gainsChanged, so a listener does
    // not read one without the other.
    m_sys.m.GainKnown[static_cast<size_t>(channel)] = true;
    emit m_sys.live.noted(QStringLiteral("Gain"), origin + QStringLiteral(": ") + GainText(channel, gain));
    // The level view, the web clients and the Ember+ consumers show the new
    // gain, whoever set it.
    emit m_sys.live.gainsChanged();
    if (SendGainCommand(m_sys, channel, gain)) return CommandOutcome::done();
    // The sender has shown its own box.
    if (!portOpen()) return CommandOutcome::notConnected(kNotOpen);
    return CommandOutcome::refused(Refusal::Failed, QStringLiteral("the gain frame could not be written"));
}

// The lock is stored under actor.holder(), while the record names actor.origin. Nothing here
// compares the present holder with the actor: an engineer's role is enough to unlock another's
// output.
CommandOutcome OperatorCommands::setLock(int output, bool locked, const Actor& actor)
{
    const QString& origin = actor.origin;
    const QString command =
        (locked ? QStringLiteral("lock output %1") : QStringLiteral("unlock output %1")).arg(output);
    if (const auto out = refusedActor(actor, ActorRole::Engineer, QStringLiteral("Lock"), command))
        return *out;
    if (output < 1 || output > m_sys.m.ChannelCount) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::OutOfRange,
            QStringLiteral("no output %1 of %2 channels").arg(output).arg(m_sys.m.ChannelCount));
        noteRefusal(QStringLiteral("Lock"), actor, command, out);
        return out;
    }
    // Has to be read before setLocked, which removes the lock that this text describes.
    const QString was = m_locks->refusalText(output);
    QString error;
    if (!m_locks->setLocked(output, locked, actor.holder(), &error)) {
        const CommandOutcome out = CommandOutcome::refused(Refusal::Failed, error, kControlError);
        noteRefusal(QStringLiteral("Lock"), actor, command, out);
        return out;
    }
    QString text = QStringLiteral("%1: output %2 %3")
                       .arg(origin)
                       .arg(output)
                       .arg(locked ? QStringLiteral("locked") : QStringLiteral("unlocked"));
    // Only an unlock names the earlier lock. Unlocking an output that had none adds nothing to the
    // record.
    if (!locked && !was.isEmpty()) text += QStringLiteral(" (was ") + was + QLatin1Char(')');
    emit m_sys.live.noted(QStringLiteral("Lock"), text);
    return CommandOutcome::done();
}

CommandOutcome OperatorCommands::confirmLocks(const Actor& actor)
{
    const QString& origin = actor.origin;
    if (const auto out = refusedActor(actor, ActorRole::Engineer, QStringLiteral("Lock"),
                                      QStringLiteral("confirm the output locks")))
        return *out;
    // With nothing to confirm the command succeeds without a record, so it can be repeated without
    // filling the log.
    if (!m_locks->unknown()) return CommandOutcome::done();
    QString error;
    if (!m_locks->confirmUnknown(&error)) {
        const CommandOutcome out = CommandOutcome::refused(Refusal::Failed, error, kControlError);
        noteRefusal(QStringLiteral("Lock"), actor, QStringLiteral("confirm the output locks"), out);
        return out;
    }
    emit m_sys.live.noted(QStringLiteral("Lock"),
                          origin + QStringLiteral(": output locks confirmed; no output is locked"));
    return CommandOutcome::done();
}

// Sends one kind of table through the link, which holds the poll off meanwhile. The outcome tells
// only whether tables were handed over, not whether the switcher has taken them.
CommandOutcome OperatorCommands::send(const SendTable& table, const Actor& actor)
{
    System& sys = m_sys;
    const QString& origin = actor.origin;
    const QString what = table.what();
    if (const auto out = refusedActor(actor, ActorRole::Engineer, QStringLiteral("Send"), what)) return *out;
    // The hook is tested before it is called, since calling an empty std::function throws. Without
    // one, no session counts as running.
    if (m_sessions.running && m_sessions.running()) {
        // The session holds the line and the poll; a table between its own
        // would reach the switcher out of order.
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::SessionRunning, QStringLiteral("a retrieve or download session runs"));
        noteRefusal(QStringLiteral("Send"), actor, what, out);
        return out;
    }
    // Recorded before the port is looked at, so the log shows the request even when nothing goes
    // out.
    emit sys.live.noted(QStringLiteral("Send"), origin + QStringLiteral(": ") + what);
    // Taken before the send, so the outcome goes by the port's state when the send began, even if
    // it closes on the way.
    const bool open = portOpen();
    // The lambda writes this local through a reference, so it has to run before sendWithPollOff
    // returns and must not be kept for later. The count is used twice: the link gets it as the
    // return value, and the test for 0 below reads it here.
    int tables = 0;
    // With the port closed the link refuses it with one message for all
    // its tables.
    m_link.sendWithPollOff(what, [&sys, &table, &tables] {
        switch (table.kind) {
        case SendTable::Kind::Inhibits: tables = DownloadInhibitTable(sys, kAllStations); break;
        case SendTable::Kind::Alphas:
            tables =
                DownloadAlphaTable(sys, LabelTable::Outputs) + DownloadAlphaTable(sys, LabelTable::Inputs);
            break;
        case SendTable::Kind::Station:
            tables = DownloadButtonTable(sys, table.station) + DownloadRelayTable(sys, table.station);
            break;
        case SendTable::Kind::OptoData: tables = DownloadOptoData(sys); break;
        }
        return tables;
    });
    // A closed port is reported ahead of the count, so the reason given is the line and not the
    // tables.
    if (!open) return CommandOutcome::notConnected(kNotOpen);
    if (tables == 0) return CommandOutcome::refused(Refusal::Failed, SendOutcome::notSent(what));
    return CommandOutcome::done();
}

// Checks the actor, then the hooks, then a running session. Progress and failures after the start
// come from the session itself and not from this outcome.
CommandOutcome OperatorCommands::download(DownloadKind kind, const Actor& actor, bool start)
{
    const QString& origin = actor.origin;
    const QString what = kind == DownloadKind::ButtonData ? QStringLiteral("download of the button data")
                                                          : QStringLiteral("download of all data");
    if (const auto out = refusedActor(actor, ActorRole::Engineer, QStringLiteral("Download"), what))
        return *out;
    // Both hooks are required: without beginDownload there is nothing to start, and without
    // `running` there is no telling whether a session holds the line. That is stricter than
    // send(), which goes on without them.
    if (!m_sessions.beginDownload || !m_sessions.running) {
        const CommandOutcome out =
            CommandOutcome::refused(Refusal::Failed, QStringLiteral("no sessions in this run"));
        noteRefusal(QStringLiteral("Download"), actor, what, out);
        return out;
    }
    // Has to come before beginDownload, as beginning a second session would end the first.
    if (m_sessions.running()) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::SessionRunning, QStringLiteral("a retrieve or download is running; wait for its end"));
        noteRefusal(QStringLiteral("Download"), actor, what, out);
        return out;
    }
    emit m_sys.live.noted(QStringLiteral("Download"), origin + QStringLiteral(": ") + what);
    // The run owns the session; the reference is used at once and not kept.
    DownloadSession& session = m_sessions.beginDownload(kind);
    if (start) session.ok();
    return CommandOutcome::done();
}

// Only clears a flag and sends nothing itself, so it succeeds with the port closed too. The
// outcome says that the request is noted, not that the switcher has answered.
CommandOutcome OperatorCommands::refreshMap(const Actor& actor)
{
    const QString command = QStringLiteral("refresh the map");
    if (const auto out = refusedActor(actor, ActorRole::Operator, QStringLiteral("Map"), command))
        return *out;
    // The next poll asks the switcher for the whole map; the views keep the
    // map they show until its frames come.
    m_sys.m.MapComplete = false;
    emit m_sys.live.noted(QStringLiteral("Map"), actor.origin + QStringLiteral(": ") + command);
    return CommandOutcome::done();
}
