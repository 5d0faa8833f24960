/*
 * Follows each take from request to outcome. take() refuses what cannot go out, hands the rest to
 * the command layer and stores the result either way, so a refused take has an id too. Pending
 * commands are settled by onMarksChanged(), run by the tracker's signal or by take() itself, and
 * settle() announces the new state through commandChanged. A settled or refused command does not
 * change again.
 */
#include "web/WebCommands.h"

#include "control/OperatorCommands.h"
#include "control/TakeTracker.h"
#include "core/System.h"
#include "core/Tables.h"
#include "db/TableCursor.h"
#include "platform/SerialPort.h"
#include "web/WebTokens.h"

#include <QVariantList>

QString WebCommands::stateName(State s)
{
    switch (s) {
    case State::Pending: return QStringLiteral("pending");
    case State::Confirmed: return QStringLiteral("confirmed");
    case State::NotConfirmed: return QStringLiteral("not-confirmed");
    case State::Refused: return QStringLiteral("refused");
    }
    return {};
}

WebCommands::WebCommands(System& sys, QObject* parent) : QObject(parent), m_sys(sys)
{
    // Connected only here, so sys.commands must be set before this object is made for the
    // tracker's signal to reach it.
    if (sys.commands != nullptr)
        connect(&sys.commands->takes(), &TakeTracker::marksChanged, this, &WebCommands::onMarksChanged);
}

QJsonObject WebCommands::json(const Command& c)
{
    QJsonObject o{{QStringLiteral("id"), c.id},
                  {QStringLiteral("state"), stateName(c.state)},
                  {QStringLiteral("output"), c.output},
                  {QStringLiteral("input"), c.input},
                  {QStringLiteral("mode"), c.mode}};
    if (c.state == State::Refused) {
        o.insert(QStringLiteral("reason"), c.reason);
        o.insert(QStringLiteral("text"), c.text);
    }
    return o;
}

// The returned reference stays good while later commands are added, until this command is itself
// dropped as the oldest.
WebCommands::Command& WebCommands::add(Command c)
{
    // Nine bytes give twelve base64url characters without padding, which fit a URL path as they
    // are.
    c.id = QString::fromLatin1(RandomBytes(9).toBase64(QByteArray::Base64UrlEncoding));
    while (m_commands.size() >= kKept) {
        m_index.remove(m_commands.front().id);
        m_commands.pop_front();
        ++m_dropped;
    }
    // Positions count from the first command ever added, so dropping the front does not shift
    // them. The 1001st command drops one, is stored as 1000 and is found at 1000 - 1 = 999, the
    // last place.
    m_index.insert(c.id, m_dropped + static_cast<qsizetype>(m_commands.size()));
    m_commands.push_back(std::move(c));
    return m_commands.back();
}

const WebCommands::Command* WebCommands::find(const QString& id) const
{
    // A dropped id has left the index too, so it looks the same as one that never existed.
    const auto it = m_index.constFind(id);
    if (it == m_index.cend()) return nullptr;
    return &m_commands.at(static_cast<size_t>(it.value() - m_dropped));
}

namespace {

// The API's word for why the command layer refused a take.
QString RefusalReason(Refusal why)
{
    switch (why) {
    case Refusal::Inhibited: return QStringLiteral("inhibited");
    case Refusal::Locked: return QStringLiteral("locked");
    case Refusal::OutOfRange: return QStringLiteral("out of range");
    case Refusal::SessionRunning: return QStringLiteral("busy");
    // These have no word of their own in the API and share "failed".
    case Refusal::CrosspointMade:
    case Refusal::Failed:
    case Refusal::None: break;
    }
    return QStringLiteral("failed");
}

}  // namespace

const WebCommands::Command& WebCommands::take(int output, int input, int mode, const QString& origin,
                                              const QString& holder)
{
    Command c;
    c.output = output;
    c.input = input;
    c.mode = mode;
    c.origin = origin;
    const int n = m_sys.m.XpointMap.size();
    // For refusals decided before the command layer is asked; they are noted here because that
    // layer does not see them. It moves `c` away, so its result must be returned at once.
    const auto refuse = [&](const char* reason, const QString& text) -> const Command& {
        c.state = State::Refused;
        c.reason = QLatin1String(reason);
        c.text = text;
        emit m_sys.live.noted(QStringLiteral("Take"),
                              origin + QStringLiteral(": take output %1 \u2190 input %2 refused: %3")
                                           .arg(output)
                                           .arg(input)
                                           .arg(text));
        return add(std::move(c));
    };
    if (output < 1 || output > n || input < 1 || input > n)
        return refuse("out of range", QStringLiteral("No such crosspoint"));
    if (m_sys.commands == nullptr)
        return refuse("not connected", QStringLiteral("The switcher is not connected"));
    // The command layer applies the switcher's rules and records the take.
    const CommandOutcome out = m_sys.commands->take(input, output, mode, origin, holder);
    if (out.kind == CommandOutcome::Kind::NotConnected) {
        c.state = State::Refused;
        c.reason = QStringLiteral("not connected");
        c.text = out.text;
        return add(std::move(c));
    }
    if (out.kind == CommandOutcome::Kind::Refused) {
        c.state = State::Refused;
        c.reason = RefusalReason(out.refusal);
        c.text = out.text;
        return add(std::move(c));
    }
    // Must be stored before the check below, because onMarksChanged() only looks through
    // m_commands. A mark that came and went during the call above found no command to settle, and
    // that check catches this case as well.
    Command& added = add(std::move(c));
    // Without a tracker mark (demonstration mode) the map already shows it.
    if (m_sys.commands == nullptr || m_sys.commands->takes().mark(output, input) == TakeTracker::Mark::None)
        onMarksChanged(output);
    return added;
}

void WebCommands::settle(Command& c, State state)
{
    c.state = state;
    emit commandChanged(json(c));
}

// settle() emits inside this loop, so a receiver must not call take() from the signal: that would
// change the deque being walked.
void WebCommands::onMarksChanged(int output)
{
    const XpointMatrix& map = m_sys.m.XpointMap;
    for (Command& c : m_commands) {
        if (c.state != State::Pending || (output != kAllStations && c.output != output)) continue;
        const TakeTracker::Mark mark = m_sys.commands != nullptr
                                           ? m_sys.commands->takes().mark(c.output, c.input)
                                           : TakeTracker::Mark::None;
        if (mark == TakeTracker::Mark::Pending) continue;
        if (mark == TakeTracker::Mark::NotConfirmed) {
            settle(c, State::NotConfirmed);
            continue;
        }
        // With no mark left the map decides. If makes() is false for the mode and the map holds 0,
        // both sides are false and the command is confirmed; a crosspoint outside the map is not
        // confirmed.
        const bool shows =
            map.contains(c.output, c.input) && (map.at(c.output, c.input) == 1) == TakeTracker::makes(c.mode);
        settle(c, shows ? State::Confirmed : State::NotConfirmed);
    }
}
