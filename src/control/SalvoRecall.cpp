/*
 * Sends a list of planned takes one by one and turns the map's state at the end into an outcome
 * per output. start() and startPreset() fill the list and hand over to run(), which queues
 * sendNext(); that sends until a take stays pending, then returns to the event loop. A tracker
 * mark, the guard timer or a lost link ends the wait, steps m_next and queues sendNext() again,
 * until finish() holds the covered outputs against the map. m_next, m_waiting and m_running carry
 * the state between these calls; m_missed gathers the reasons on the way.
 */
#include "control/SalvoRecall.h"

#include "control/Log.h"
#include "control/OperatorCommands.h"
#include "core/Counted.h"
#include "core/System.h"
#include "core/Tables.h"

namespace {

// A take whose mark neither clears nor turns to not confirmed within this
// many tracker timeouts is given up on by the recall itself (the tracker
// holds a verdict back only while the switcher's bytes wait to be read).
constexpr int kRecallGuardTimeouts = 10;

QString quotedSalvoName(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

}  // namespace

QString SalvoRecall::whyText(Why why)
{
    // NotConfirmed shares the return after the switch, which also answers for a value outside the
    // enum.
    switch (why) {
    case Why::Inhibited: return QStringLiteral("inhibited");
    case Why::Locked: return QStringLiteral("locked");
    case Why::Refused: return QStringLiteral("refused");
    case Why::NotConnected: return QStringLiteral("not connected");
    case Why::Cancelled: return QStringLiteral("cancelled");
    case Why::NotConfirmed: break;
    }
    return QStringLiteral("not confirmed");
}

QString SalvoRecall::Outcome::summary() const
{
    return missed.empty() ? headline() : headline() + QStringLiteral("; not reached: ") + missedText();
}

QString SalvoRecall::Outcome::headline() const
{
    // Name and origin go in with one two-argument arg(), which replaces both markers in a single
    // pass: a salvo name holding "%2" stays as it is.
    QString s = preset ? QStringLiteral("Preset of %1 taken: ").arg(origin)
                       : QStringLiteral("Salvo %1 recalled by %2: ").arg(quotedSalvoName(salvo), origin);
    const QString howFar =
        QStringLiteral("after %1 of %2").arg(takesSent).arg(Counted(takesPlanned, QStringLiteral("take")));
    // More than one of these can be set, for instance a cancelled recall that then loses its link.
    // One is told, in this order: abandoned, link lost, cancelled. stopText() keeps the same
    // order.
    if (!abandoned.isEmpty())
        s += QStringLiteral("abandoned %1 (%2); ").arg(howFar, abandoned);
    else if (linkLost)
        s += QStringLiteral("stopped %1: the link to the switcher went down; ").arg(howFar);
    else if (cancelled)
        s += QStringLiteral("cancelled %1; ").arg(howFar);
    return s + QStringLiteral("%1 of %2 reached")
                   .arg(reached.size())
                   .arg(Counted(outputs, QStringLiteral("output")));
}

QString SalvoRecall::Outcome::stopText() const
{
    // The free text is filled in last, so a "%" within it cannot be taken for the marker of a
    // later arg().
    if (!abandoned.isEmpty())
        return QStringLiteral(" (abandoned after %1 of %2 takes: %3)")
            .arg(takesSent)
            .arg(takesPlanned)
            .arg(abandoned);
    if (linkLost)
        return QStringLiteral(" (stopped after %1 of %2 takes: the link to the switcher went down)")
            .arg(takesSent)
            .arg(takesPlanned);
    if (cancelled)
        return QStringLiteral(" (cancelled after %1 of %2 takes)").arg(takesSent).arg(takesPlanned);
    return {};
}

QString SalvoRecall::Outcome::missedText() const
{
    QStringList parts;
    for (const Missed& m : missed) {
        parts << QStringLiteral("output %1 %2").arg(m.output).arg(whyText(m.why)) +
                     (m.text.isEmpty() ? QString() : QStringLiteral(" (") + m.text + QLatin1Char(')'));
    }
    return parts.join(QStringLiteral(", "));
}

SalvoRecall::SalvoRecall(System& sys, OperatorCommands& commands, QObject* parent)
    : QObject(parent), m_sys(sys), m_commands(commands)
{
    // Lets an Outcome travel through a queued connection of finished(), which has to copy it by
    // its metatype.
    qRegisterMetaType<SalvoRecall::Outcome>();
    m_guard.setSingleShot(true);
    connect(&m_guard, &QTimer::timeout, this, [this] {
        if (m_waiting) settle(false);
    });
    connect(&m_commands.takes(), &TakeTracker::marksChanged, this, &SalvoRecall::onMarksChanged);
    connect(&m_sys.live, &LiveState::linkChanged, this, &SalvoRecall::onLinkChanged);
    // Notes the outputs whose map changed while a recall runs; finish() counts an output that had
    // takes as reached only with such a note. A change told for kAllStations names no single
    // output and is not counted as a frame of one.
    connect(&m_sys.live, &LiveState::mapChanged, this, [this](int output, int) {
        if (m_running && output != kAllStations) m_framed.insert(output);
    });
}

bool SalvoRecall::Goal::metBy(const SalvoOutput& live) const
{
    for (int i : made)
        if (!live.inputs.contains(i)) return false;
    for (int i : broken)
        if (live.inputs.contains(i)) return false;
    // All of `made` is heard at this point, so an equal count means nothing else is. With made 2
    // and 7 and live 2, 3 and 7 the counts are 3 and 2: not met when `only` is set, met when it is
    // not.
    return !only || live.inputs.size() == made.size();
}

bool SalvoRecall::begin(const Actor& actor, QString* refusal)
{
    if (m_running) {
        *refusal = m_preset
                       ? QStringLiteral("a preset is being taken")
                       : QStringLiteral("the salvo %1 is being recalled").arg(quotedSalvoName(m_salvo.name));
        return false;
    }
    // Set only once no recall runs, so a refused second start leaves the running one's origin and
    // starter untouched.
    m_origin = actor.origin;
    m_starter = actor;
    return true;
}

bool SalvoRecall::start(const Salvo& salvo, const Actor& actor, QString* refusal)
{
    // Asked before m_running is looked at: an actor the gate refuses gets the gate's answer even
    // while another recall runs.
    const CommandOutcome admitted =
        m_commands.admit(actor, ActorRole::Operator, QStringLiteral("Salvo"),
                         QStringLiteral("recall of salvo %1").arg(quotedSalvoName(salvo.name)));
    if (!admitted.sent()) {
        *refusal = admitted.text;
        return false;
    }
    // begin() is called here just for its refusal text; with m_running set it returns false and
    // changes nothing. A busy recall is thus told before a salvo that does not fit.
    if (m_running) return begin(actor, refusal);
    if (const QString p = SalvoRules::outputsProblem(salvo.outputs, m_sys.m.ChannelCount); !p.isEmpty()) {
        *refusal =
            QStringLiteral("the salvo %1 does not fit the switcher: %2").arg(quotedSalvoName(salvo.name), p);
        return false;
    }
    if (!begin(actor, refusal)) return false;
    // Filled only after begin() has agreed, since until then m_salvo and m_takes may belong to a
    // recall still running.
    m_salvo = salvo;
    m_preset = false;
    m_goals.clear();
    m_takeActor = actor.recalling(salvo.name);
    m_takes.clear();
    m_missed.clear();
    // Worked out once, at the start: changes to the map during the recall do not alter the takes.
    // When nothing differs the list is empty, and sendNext() goes straight to finish(), so
    // started() and finished() come all the same.
    const std::vector<SalvoPlan::Difference> differences = SalvoPlan::compare(salvo, m_sys.m);
    for (const SalvoPlan::Difference& d : differences) {
        for (const SalvoPlan::Take& t : SalvoPlan::takesFor(d, salvo.outputs.at(d.output)))
            m_takes.push_back(t);
    }
    run(static_cast<int>(salvo.outputs.size()), static_cast<int>(differences.size()));
    return true;
}

bool SalvoRecall::startPreset(const std::vector<SalvoPlan::Take>& takes, const std::map<int, Goal>& goals,
                              const std::vector<Missed>& kept, const Actor& actor, QString* refusal)
{
    if (!begin(actor, refusal)) return false;
    m_salvo = Salvo{};
    m_preset = true;
    m_goals = goals;
    m_takeActor = actor;
    m_takeActor.origin = QStringLiteral("Preset (%1)").arg(actor.origin);
    m_takes = takes;
    m_missed.clear();
    // Entered through miss(), so several changes to one output share an entry. A kept output that
    // is locked or refused also makes sendNext() skip whatever takes the list still has for it.
    for (const Missed& m : kept) miss(m.output, m.why, m.text);
    // A set, because an output can have several takes: takes to 5, 5 and 9 make two differing
    // outputs.
    std::set<int> differing;
    for (const SalvoPlan::Take& t : takes) differing.insert(t.output);
    run(static_cast<int>(goals.size()), static_cast<int>(differing.size()));
    return true;
}

void SalvoRecall::run(int outputs, int differing)
{
    // Clears what the last recall left. m_missed is not cleared here but by the callers, because
    // startPreset() has already put the kept changes into it.
    m_next = 0;
    m_sent = 0;
    m_waiting = false;
    m_cancelled = false;
    m_linkLost = false;
    m_abandoned.clear();
    m_framed.clear();
    // Set before the signals below, so that a slot trying to start another recall from one of them
    // is refused.
    m_running = true;
    const QString takes = Counted(static_cast<qsizetype>(m_takes.size()), QStringLiteral("take"));
    qCDebug(lcControl).noquote() << (m_preset ? "preset take begun by" : "salvo recall begun:")
                                 << m_salvo.name << m_origin << "," << m_takes.size() << "takes";
    if (m_preset) {
        emit m_sys.live.noted(QStringLiteral("Preset"),
                              QStringLiteral("Take of the preset of %1: %2 for %3 of its %4")
                                  .arg(m_origin, takes)
                                  .arg(differing)
                                  .arg(Counted(outputs, QStringLiteral("output"))));
    } else {
        emit m_sys.live.noted(QStringLiteral("Salvo"),
                              QStringLiteral("Recall of %1 by %2: %3 for %4 of its %5")
                                  .arg(quotedSalvoName(m_salvo.name), m_origin, takes)
                                  .arg(differing)
                                  .arg(Counted(outputs, QStringLiteral("output"))));
    }
    emit started(m_salvo.name, static_cast<int>(m_takes.size()));
    // The caller hears of every take from the event loop, after it has
    // returned.
    QTimer::singleShot(0, this, &SalvoRecall::sendNext);
}

void SalvoRecall::cancel()
{
    if (!m_running) return;
    // Only a mark: the sendNext() that follows the take on its way, or is already queued, reads it
    // and finishes.
    m_cancelled = true;
}

void SalvoRecall::abandon(const QString& why)
{
    if (!m_running) return;
    m_abandoned = why;
    // The take on its way is recorded and stepped over, so finish() does not list it among those
    // not tried. The takes after it stay behind m_next, and their outputs end as cancelled unless
    // reached or missed for another reason.
    if (m_waiting) {
        const SalvoPlan::Take& t = m_takes[static_cast<size_t>(m_next)];
        miss(t.output, Why::NotConfirmed, QStringLiteral("input %1").arg(t.input));
        ++m_next;
    }
    // Called directly and not through the event loop, so the outcome is out before abandon()
    // returns. A sendNext() still queued then finds m_running false and does nothing.
    finish();
}

void SalvoRecall::onLinkChanged(bool up)
{
    if (up || !m_running || m_sys.m.DemoMode == 1) return;
    // Nothing would answer the takes still to go: each would only wait its
    // timeout. The take on its way is given up on; the rest are not sent.
    m_linkLost = true;
    // Clearing m_waiting and stopping the guard keeps a late mark or timeout from settling the
    // same take twice. If the third of 8 takes was on its way, m_next goes from 2 to 3 and
    // sendNext() marks the last five as not connected. Between two takes a sendNext() is already
    // queued and sees m_linkLost, even if the link is back by then.
    if (m_waiting) {
        m_waiting = false;
        m_guard.stop();
        const SalvoPlan::Take& t = m_takes[static_cast<size_t>(m_next)];
        miss(t.output, Why::NotConfirmed, QStringLiteral("input %1").arg(t.input));
        ++m_next;
        QTimer::singleShot(0, this, &SalvoRecall::sendNext);
    }
}

void SalvoRecall::miss(int output, Why why, const QString& text)
{
    // The first reason found for an output stays; a later one of another kind is dropped. The same
    // reason gathers its texts: inputs 3 and 7 inhibited give "input 3, input 7", while a text
    // repeated for each take, as for a missing link, appears once.
    auto it = m_missed.find(output);
    if (it == m_missed.end()) {
        m_missed.emplace(output, Missed{output, why, text});
    } else if (it->second.why == why && !text.isEmpty() && !it->second.text.contains(text)) {
        it->second.text += QStringLiteral(", ") + text;
    }
}

void SalvoRecall::sendNext()
{
    // Returns when the recall has ended since this call was queued, or when a take is still waited
    // for; this keeps at most one take on its way.
    if (!m_running || m_waiting) return;
    const int planned = static_cast<int>(m_takes.size());
    const bool linkDown = m_linkLost || (m_sys.m.DemoMode != 1 && m_sys.m.LinkState[0] == 0);
    if (linkDown && m_next < planned) {
        // With nothing sent yet the link was not lost during the recall: the outcome then names
        // the outputs as not connected, without a "stopped after".
        m_linkLost = m_linkLost || m_sent > 0;
        for (int k = m_next; k < planned; ++k)
            miss(m_takes[static_cast<size_t>(k)].output, Why::NotConnected,
                 QStringLiteral("the switcher does not answer"));
        // Moving to the end skips the loop and leaves finish() no untried takes, so these outputs
        // count as not connected and not as cancelled.
        m_next = planned;
    }
    while (m_next < planned) {
        if (m_cancelled) break;
        const SalvoPlan::Take t = m_takes[static_cast<size_t>(m_next)];
        // A locked output, or one the commands refuse outright, gets none of
        // its other takes either.
        if (const auto it = m_missed.find(t.output);
            it != m_missed.end() && (it->second.why == Why::Locked || it->second.why == Why::Refused)) {
            ++m_next;
            continue;
        }
        emit progress(m_next, planned, t.output);
        m_framed.erase(t.output);  // only a frame after this take speaks for it
        const CommandOutcome out = m_commands.take({t.output, t.input}, TakeMode::of(t.mode), m_takeActor);
        if (out.kind == CommandOutcome::Kind::NotConnected) {
            for (int k = m_next; k < planned; ++k)
                miss(m_takes[static_cast<size_t>(k)].output, Why::NotConnected, out.text);
            m_next = planned;
            break;
        }
        if (out.kind == CommandOutcome::Kind::Refused) {
            switch (out.refusal) {
            // An inhibited crosspoint concerns one input only, so the output's other takes still
            // go; the two cases below are caught by the check at the top of the loop.
            case Refusal::Inhibited:
                miss(t.output, Why::Inhibited, QStringLiteral("input %1").arg(t.input));
                break;
            case Refusal::Locked: miss(t.output, Why::Locked, out.text); break;
            default: miss(t.output, Why::Refused, out.text); break;
            }
            ++m_next;
            continue;
        }
        ++m_sent;
        if (m_commands.takes().mark({t.output, t.input}) == TakeTracker::Mark::Pending) {
            // The switcher's word on it comes through the tracker's marks.
            m_waiting = true;
            // With a tracker timeout of 2000 ms the guard fires after 20 s. The tracker's own
            // verdict normally comes first and stops it in settle().
            m_guard.start(m_commands.takes().timeoutMs() * kRecallGuardTimeouts);
            return;
        }
        ++m_next;  // nothing waits for it (no switcher to answer in demonstration mode)
    }
    finish();
}

void SalvoRecall::onMarksChanged(int output)
{
    if (!m_waiting) return;
    const SalvoPlan::Take& t = m_takes[static_cast<size_t>(m_next)];
    // Marks of other outputs say nothing about the take waited for; kAllStations concerns every
    // output, so the mark is looked up again.
    if (output != t.output && output != kAllStations) return;
    switch (m_commands.takes().mark({t.output, t.input})) {
    case TakeTracker::Mark::Pending: return;
    case TakeTracker::Mark::NotConfirmed: settle(false); return;
    // A mark that is gone, neither pending nor not confirmed, means the tracker has seen the take
    // confirmed.
    case TakeTracker::Mark::None: settle(true); return;
    }
}

void SalvoRecall::settle(bool confirmed)
{
    // Cleared first, because the queued sendNext() returns at once while m_waiting is set.
    m_waiting = false;
    m_guard.stop();
    const SalvoPlan::Take& t = m_takes[static_cast<size_t>(m_next)];
    if (!confirmed) miss(t.output, Why::NotConfirmed, QStringLiteral("input %1").arg(t.input));
    ++m_next;
    // Out of the tracker's signal before the next take goes.
    QTimer::singleShot(0, this, &SalvoRecall::sendNext);
}

void SalvoRecall::finish()
{
    const int planned = static_cast<int>(m_takes.size());
    std::set<int> notTried;
    // The takes from m_next on were never sent. Their outputs are reported as cancelled below,
    // unless they were reached or already have a reason of their own.
    for (int k = m_next; k < planned; ++k) notTried.insert(m_takes[static_cast<size_t>(k)].output);
    Outcome o;
    o.salvo = m_salvo.name;
    o.origin = m_origin;
    o.outputs = static_cast<int>(m_salvo.outputs.size());
    o.takesPlanned = planned;
    o.takesSent = m_sent;
    // A cancel that came while the last take was on its way stopped nothing: m_next equals planned
    // by then, and the recall counts as complete.
    o.cancelled = m_cancelled && m_next < planned;
    o.linkLost = m_linkLost;
    o.abandoned = m_abandoned;
    o.preset = m_preset;
    std::set<int> taken;  // outputs takes were meant for
    // Every planned take counts here, sent or skipped. An output without any needs no new frame,
    // since the recall did not touch it.
    for (const SalvoPlan::Take& t : m_takes) taken.insert(t.output);
    // Each output the recall covers, whether the map shows it as wanted.
    std::vector<std::pair<int, bool>> covered;
    if (m_preset) {
        o.outputs = static_cast<int>(m_goals.size());
        for (const auto& [output, goal] : m_goals)
            covered.emplace_back(output, goal.metBy(SalvoPlan::liveOutput(m_sys.m, output)));
    } else {
        for (const auto& [output, want] : m_salvo.outputs)
            covered.emplace_back(output, SalvoPlan::matches(want, SalvoPlan::liveOutput(m_sys.m, output)));
    }
    for (const auto& [output, shown] : covered) {
        // The map of an output the recall took on is the switcher's word only
        // when a frame of its came after the takes.
        const bool heard = taken.count(output) == 0 || m_framed.count(output) > 0;
        // Checked before m_missed, so the map has the last word: an output whose take timed out
        // but whose frame came later with the wanted state is reached, and its recorded miss is
        // dropped.
        if (shown && heard) {
            o.reached << output;
            continue;
        }
        if (const auto it = m_missed.find(output); it != m_missed.end()) {
            o.missed.push_back(it->second);
        } else if (notTried.count(output) > 0) {
            o.missed.push_back({output, Why::Cancelled, {}});
        } else if (m_preset) {
            o.missed.push_back({output, Why::NotConfirmed, QStringLiteral("the map shows it otherwise")});
        } else {
            // Every take confirmed, and yet the map shows the output otherwise
            // (the switcher changed it since).
            SalvoPlan::Difference d;
            for (const SalvoPlan::Difference& x : SalvoPlan::compare(m_salvo, m_sys.m)) {
                if (x.output == output) d = x;
            }
            const QString text = SalvoPlan::differenceText(d);
            // Cuts the leading "output 5: " away, as missedText() writes the output itself:
            // "output 5: missing 2, 7; added 3" leaves "missing 2, 7; added 3".
            o.missed.push_back({output, Why::NotConfirmed, text.mid(text.indexOf(QLatin1Char(':')) + 2)});
        }
    }
    // Cleared before the signals below, so a slot of finished() sees running() false and can start
    // the next recall; the outcome it is given is the local copy, which a new start does not
    // touch.
    m_running = false;
    m_waiting = false;
    m_guard.stop();
    qCDebug(lcControl).noquote() << "salvo recall ended:" << m_salvo.name << "," << m_sent << "of" << planned
                                 << "takes sent" << (o.cancelled ? "(cancelled)" : "");
    m_last = o;
    emit m_sys.live.noted(m_preset ? QStringLiteral("Preset") : QStringLiteral("Salvo"), o.summary());
    // The takes that settled, skipped ones included; a recall cancelled,
    // stopped by the link or abandoned shows how far it got.
    emit progress(o.linkLost || !o.abandoned.isEmpty() ? m_sent : m_next, planned, 0);
    emit finished(o);
}
