/*
 * Turns each requested take into a stored command and follows it to its final state. A take goes
 * through the gate first; a refusal is stored already settled, anything else as pending. From then
 * on the tracker's marks drive it: each change rechecks the pending commands of that output
 * against the mark and the crosspoint map, and announces those that settle. Settled commands are
 * not looked at again.
 */
#include "web/WebCommands.h"

#include "control/CrosspointActions.h"
#include "control/OperatorCommands.h"
#include "control/TakeTracker.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "core/Tables.h"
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

WebCommands::WebCommands(System& sys, OperatorCommands& gate, QObject* parent)
    : QObject(parent), m_sys(sys), m_gate(gate)
{
    connect(&gate.takes(), &TakeTracker::marksChanged, this, &WebCommands::onMarksChanged);
}

QJsonObject WebCommands::json(const Command& c)
{
    QJsonObject o{{QStringLiteral("id"), c.id},
                  {QStringLiteral("state"), stateName(c.state)},
                  {QStringLiteral("output"), c.output},
                  {QStringLiteral("input"), c.input},
                  {QStringLiteral("mode"), c.mode}};
    // The origin stays internal; reason and text go out only with a refusal.
    if (c.state == State::Refused) {
        o.insert(QStringLiteral("reason"), c.reason);
        o.insert(QStringLiteral("text"), c.text);
    }
    return o;
}

WebCommands::Command& WebCommands::add(Command c)
{
    // Nine bytes encode to exactly 12 base64 characters, so the id carries no padding.
    c.id = QString::fromLatin1(RandomBytes(9).toBase64(QByteArray::Base64UrlEncoding));
    while (m_commands.size() >= kKept) {
        m_index.remove(m_commands.front().id);
        m_commands.pop_front();
        ++m_dropped;
    }
    // Positions count from the first command ever added, so dropping the front leaves the other
    // entries valid. With 1000 kept and none dropped, the next add drops one and stores 1 + 999 =
    // 1000; find() then reads slot 1000 - 1 = 999.
    m_index.insert(c.id, m_dropped + static_cast<qsizetype>(m_commands.size()));
    m_commands.push_back(std::move(c));
    return m_commands.back();
}

const WebCommands::Command* WebCommands::find(const QString& id) const
{
    const auto it = m_index.constFind(id);
    if (it == m_index.cend()) return nullptr;
    return &m_commands.at(static_cast<size_t>(it.value() - m_dropped));
}

const WebCommands::Command& WebCommands::take(Crosspoint xp, TakeMode mode, const Actor& actor)
{
    Command c;
    c.output = xp.output;
    c.input = xp.input;
    c.mode = mode.byte;
    c.origin = actor.origin;
    // The gate applies the switcher's rules (the numbers among them) and
    // records the take, or its refusal, once.
    const CommandOutcome out = m_gate.take(xp, mode, actor);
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
    // The reference stays good while later commands are added at the back, until this one is
    // dropped from the front.
    Command& added = add(std::move(c));
    // Without a tracker mark (demonstration mode) the map already shows it.
    if (m_gate.takes().mark(xp) == TakeTracker::Mark::None) onMarksChanged(xp.output);
    return added;
}

void WebCommands::settle(Command& c, State state)
{
    c.state = state;
    // Runs inside the loop over m_commands, so a directly connected slot must not call take():
    // adding to the deque invalidates the loop's iterators.
    emit commandChanged(json(c));
}

void WebCommands::onMarksChanged(int output)
{
    const XpointMatrix& map = m_sys.m.XpointMap;
    for (Command& c : m_commands) {
        if (c.state != State::Pending || (output != kAllStations && c.output != output)) continue;
        const TakeTracker::Mark mark = m_gate.takes().mark({c.output, c.input});
        if (mark == TakeTracker::Mark::Pending) continue;
        if (mark == TakeTracker::Mark::NotConfirmed) {
            settle(c, State::NotConfirmed);
            continue;
        }
        // With no mark left to wait for, the map decides: a mode that makes the crosspoint needs a
        // 1 there, any other mode needs something else. A crosspoint outside the map counts as not
        // confirmed.
        const bool shows =
            map.contains(c.output, c.input) && (map.at(c.output, c.input) == 1) == TakeTracker::makes(c.mode);
        settle(c, shows ? State::Confirmed : State::NotConfirmed);
    }
}
