/*
 * Keeps a list of selected crosspoint changes per actor and turns a list into one recall when the
 * actor takes it. select, unselect and clear edit the list in m_presets; take sorts it into breaks
 * and makes, works out what each output should show, and hands that to the SalvoRecall shared with
 * the salvos. The recall answers through the signals connected in the constructor, and m_taking
 * and m_taken carry the owner and the changes of the running take from take() to its finish. There
 * giveBack returns what the link or a cancel kept from its outputs, before taken() is emitted.
 * Marks are not stored: they are worked out anew whenever a preset is read.
 */
#include "control/Presets.h"

#include "control/Log.h"
#include "control/OperatorCommands.h"
#include "control/OutputLocks.h"
#include "core/Counted.h"
#include "core/System.h"
#include "core/Tables.h"
#include "platform/SerialPort.h"
#include "serial/Senders.h"

#include <algorithm>
#include <set>

namespace {

const QString kCategory = QStringLiteral("Preset");

bool isTake(TakeMode mode) { return mode == TakeMode::take(); }

// Inhibits and locks keep their own reason in the outcome; any other refusal by the gate, such as
// a number out of range, is told as plain Refused.
SalvoRecall::Why whyOf(Refusal r)
{
    switch (r) {
    case Refusal::Inhibited: return SalvoRecall::Why::Inhibited;
    case Refusal::Locked: return SalvoRecall::Why::Locked;
    default: break;
    }
    return SalvoRecall::Why::Refused;
}

}  // namespace

Presets::Presets(System& sys, OperatorCommands& commands, SalvoRecall& recall, QObject* parent)
    : QObject(parent), m_sys(sys), m_commands(commands), m_recall(recall)
{
    qRegisterMetaType<PresetKey>();
    connect(&commands.locks(), &OutputLocks::lockChanged, this,
            [this](int output, bool) { outputTouched(output); });
    // Unknown locks bear on takes to any output, so the change is passed on as kAllStations, which
    // outputTouched matches with every preset that holds a change.
    connect(&commands.locks(), &OutputLocks::unknownChanged, this,
            [this](bool) { outputTouched(kAllStations); });
    connect(&sys.changes, &ConfigChanges::inhibitsChanged, this, &Presets::outputTouched);
    // The recall also runs salvos and signals those the same way, so its signals are passed on
    // only while a preset's take is under way.
    connect(&recall, &SalvoRecall::started, this, [this](const QString&, int takes) {
        if (m_taking && m_recall.preset()) emit takeStarted(*m_taking, takes);
    });
    connect(&recall, &SalvoRecall::progress, this, [this](int done, int planned, int output) {
        if (m_taking && m_recall.preset()) emit takeProgress(*m_taking, done, planned, output);
    });
    connect(&recall, &SalvoRecall::finished, this, [this](const SalvoRecall::Outcome& o) {
        if (!m_taking || !o.preset) return;
        const PresetKey whose = *m_taking;
        // The key is copied and m_taking cleared before anything is emitted: a listener that
        // starts the next take from changed() or taken() would otherwise have its new key wiped
        // here.
        m_taking.reset();
        giveBack(whose, o);
        emit taken(whose, o);
    });
}

void Presets::note(const Actor& actor, const QString& text)
{
    emit m_sys.live.noted(kCategory, actor.origin + QStringLiteral(": ") + text);
}

// Only tells the views to read again, since selected() asks the gate for each mark afresh. Map
// entries are never erased, as clear() just empties the list, so the loop stays valid if a
// listener adds a preset.
void Presets::outputTouched(int output)
{
    for (const auto& [key, preset] : m_presets) {
        const bool touches = output == kAllStations ||
                             std::any_of(preset.changes.begin(), preset.changes.end(),
                                         [output](const Change& c) { return c.xp.output == output; });
        if (touches && !preset.changes.empty()) emit changed(key);
    }
}

void Presets::giveBack(const PresetKey& whose, const SalvoRecall::Outcome& outcome)
{
    // A set, so that an output missed more than once counts once. Outputs missed for other reasons
    // are left out and their changes are not put back.
    std::set<int> outputs;
    for (const SalvoRecall::Missed& m : outcome.missed)
        if (m.why == SalvoRecall::Why::NotConnected || m.why == SalvoRecall::Why::Cancelled)
            outputs.insert(m.output);
    // Emptied ahead of the early return, so that no change of this take is still there when the
    // next one begins.
    const std::vector<Change> taken = std::exchange(m_taken, {});
    // An abandoned take ends with the program: nothing is left to take it again.
    if (outputs.empty() || !outcome.abandoned.isEmpty()) return;
    Preset& p = m_presets[whose];
    int back = 0;
    for (const Change& c : taken) {
        if (outputs.count(c.xp.output) == 0) continue;
        // A change selected since on the crosspoint, or a take on its output, stands.
        const bool replaced = std::any_of(p.changes.begin(), p.changes.end(), [&c](const Change& x) {
            return x.xp.output == c.xp.output &&
                   (x.xp.input == c.xp.input || isTake(x.mode) || isTake(c.mode));
        });
        if (replaced) continue;
        p.changes.push_back(c);
        ++back;
    }
    if (back == 0) return;
    note(p.actor, QStringLiteral("%1 back in the preset: the take did not reach %2")
                      .arg(Counted(back, QStringLiteral("change")))
                      .arg(Counted(static_cast<qsizetype>(outputs.size()), QStringLiteral("output"))));
    emit changed(whose);
}

// Asks the gate about the change as of now, for this actor; the same change can pass for one actor
// and be marked for another.
Presets::Selected Presets::mark(const Actor& actor, const Change& c) const
{
    Selected s{c.xp, c.mode, std::nullopt, Refusal::None};
    if (const auto blocked = m_commands.takeBlocked(c.xp, c.mode, actor)) {
        s.refused = blocked->text;
        s.refusal = blocked->refusal;
    }
    return s;
}

// The gate comes first, so an actor it turns away gets no entry in m_presets. The actor is stored
// with the preset because selected(key) and giveBack have no actor passed to them.
CommandOutcome Presets::select(const Actor& actor, Crosspoint xp, TakeMode mode)
{
    const QString command = QStringLiteral("select ") + TakeText(xp.input, xp.output, mode.byte);
    const CommandOutcome admitted = m_commands.admitTake(xp, actor, kCategory, command);
    if (!admitted.sent()) return admitted;
    Preset& p = m_presets[PresetKey::of(actor)];
    p.actor = actor;
    auto& changes = p.changes;
    // The mode of the older change does not matter: a break replaces a make on the same
    // crosspoint. With input 3 and input 4 selected on output 1, a take of input 5 there removes
    // both; a make of input 6 afterwards finds no match and stands beside the take.
    const auto same = [&](const Change& c) {
        return c.xp.output == xp.output && (isTake(mode) || c.xp.input == xp.input);
    };
    // Replaced changes go before the limit is checked, so a full preset still accepts a
    // replacement: 4096 held, one removed, leaves 4095 and room for the new one.
    changes.erase(std::remove_if(changes.begin(), changes.end(), same), changes.end());
    if (static_cast<int>(changes.size()) >= kMaxChanges) {
        const CommandOutcome out = CommandOutcome::refused(
            Refusal::OutOfRange, QStringLiteral("the preset holds %1 changes already").arg(kMaxChanges));
        note(actor, QStringLiteral("refused (%1): %2").arg(out.text, command));
        return out;
    }
    changes.push_back({xp, mode});
    note(actor, QStringLiteral("selected ") + TakeText(xp.input, xp.output, mode.byte));
    emit changed(PresetKey::of(actor));
    return CommandOutcome::done();
}

bool Presets::unselect(const Actor& actor, Crosspoint xp)
{
    const auto it = m_presets.find(PresetKey::of(actor));
    if (it == m_presets.end()) return false;
    auto& changes = it->second.changes;
    const auto gone =
        std::remove_if(changes.begin(), changes.end(), [xp](const Change& c) { return c.xp == xp; });
    if (gone == changes.end()) return false;
    changes.erase(gone, changes.end());
    note(actor, QStringLiteral("unselected output %1 input %2").arg(xp.output).arg(xp.input));
    emit changed(it->first);
    return true;
}

// Does not touch a running take: its changes were copied to m_taken, and those it fails to deliver
// can still come back to the cleared preset.
void Presets::clear(const Actor& actor)
{
    const auto it = m_presets.find(PresetKey::of(actor));
    if (it == m_presets.end() || it->second.changes.empty()) return;
    const qsizetype n = static_cast<qsizetype>(it->second.changes.size());
    it->second.changes.clear();
    note(actor, QStringLiteral("cleared the preset (%1)").arg(Counted(n, QStringLiteral("change"))));
    emit changed(it->first);
}

std::vector<Presets::Selected> Presets::selected(const Actor& actor) const
{
    std::vector<Selected> out;
    const auto it = m_presets.find(PresetKey::of(actor));
    if (it == m_presets.end()) return out;
    // The order of the take: the breaks, then the makes.
    for (const bool makes : {false, true}) {
        for (const Change& c : it->second.changes)
            if (c.mode.makes() == makes) out.push_back(mark(actor, c));
    }
    return out;
}

// The key alone is not enough for the gate, which judges a whole Actor, so the one stored at the
// last select or take stands in.
std::vector<Presets::Selected> Presets::selected(const PresetKey& whose) const
{
    const auto it = m_presets.find(whose);
    return it == m_presets.end() ? std::vector<Selected>{} : selected(it->second.actor);
}

int Presets::count(const Actor& actor) const
{
    const auto it = m_presets.find(PresetKey::of(actor));
    return it == m_presets.end() ? 0 : static_cast<int>(it->second.changes.size());
}

// m_taking alone does not prove a running take, since take() sets it before the recall has
// accepted; the recall alone may be running a salvo.
bool Presets::taking() const { return m_taking.has_value() && m_recall.running(); }

std::optional<PresetKey> Presets::takingFor() const { return taking() ? m_taking : std::nullopt; }

// Each check that fails returns before the preset's changes are touched. Refusals after the gate's
// own are noted through the refuse helper.
CommandOutcome Presets::take(const Actor& actor)
{
    const PresetKey key = PresetKey::of(actor);
    const int n = count(actor);
    const QString command =
        QStringLiteral("take of the preset (%1)").arg(Counted(n, QStringLiteral("change")));
    const CommandOutcome admitted = m_commands.admit(actor, ActorRole::Operator, kCategory, command);
    if (!admitted.sent()) return admitted;
    const auto refuse = [&](const CommandOutcome& out) {
        note(actor, QStringLiteral("refused (%1): %2").arg(out.text, command));
        return out;
    };
    if (n == 0) return refuse(CommandOutcome::refused(Refusal::Empty, QStringLiteral("the preset is empty")));
    // Demo mode works without a switcher, so neither the port nor the link is asked for.
    if (m_sys.m.DemoMode != 1) {
        if (m_sys.port == nullptr || !m_sys.port->isOpen())
            return refuse(CommandOutcome::notConnected(QStringLiteral("the serial port is not open")));
        if (m_sys.m.LinkState[0] == 0)
            return refuse(CommandOutcome::notConnected(
                QStringLiteral("the switcher does not answer (the link is down)")));
    }
    if (m_recall.running())
        return refuse(CommandOutcome::refused(
            Refusal::Busy,
            m_recall.preset()
                ? QStringLiteral("a preset is being taken")
                : QStringLiteral("the salvo \"%1\" is being recalled").arg(m_recall.salvoName())));

    Preset& p = m_presets[key];
    p.actor = actor;
    std::vector<SalvoPlan::Take> breaks;
    std::vector<SalvoPlan::Take> makes;
    std::map<int, SalvoRecall::Goal> goals;
    std::vector<SalvoRecall::Missed> kept;
    std::vector<Change> stay;
    std::map<int, std::set<int>> state;  // each output as it will be after the changes before
    std::vector<Change> taken;
    for (const Change& c : p.changes) {
        const int output = c.xp.output;
        const int input = c.xp.input;
        // The goal is built before the refusal check, so it covers the changes that stay behind as
        // well. A take overwrites what earlier changes asked of the output; a take of input 3
        // followed by a make of input 4 ends with 3 and 4 made.
        SalvoRecall::Goal& goal = goals[output];
        if (isTake(c.mode)) {
            goal = {{input}, {}, true};
        } else if (c.mode.makes()) {
            goal.broken.removeAll(input);
            if (!goal.made.contains(input)) goal.made << input;
        } else {
            goal.made.removeAll(input);
            if (!goal.broken.contains(input)) goal.broken << input;
        }
        if (const Selected s = mark(actor, c); s.refused) {
            kept.push_back(
                {output, whyOf(s.refusal), QStringLiteral("input %1, kept in the preset").arg(input)});
            stay.push_back(c);
            continue;
        }
        // Recorded even if the map already shows the change and nothing is sent for it, so that
        // giveBack has it should the output be missed.
        taken.push_back(c);
        // The live inputs are read once per output and then altered by each change in turn. If
        // output 2 shows input 1, a make of input 4 differs and is sent, giving {1, 4}; a make of
        // input 1 does not differ and is skipped.
        if (state.count(output) == 0) {
            std::set<int>& now = state[output];
            for (int i : SalvoPlan::liveOutput(m_sys.m, output).inputs) now.insert(i);
        }
        std::set<int>& now = state[output];
        bool differs = false;
        if (isTake(c.mode)) {
            // A take is compared with the whole set: with inputs 3 and 7 live, a take of 3 must
            // still go out to remove 7.
            differs = now != std::set<int>{input};
            now = {input};
        } else if (c.mode.makes()) {
            differs = now.insert(input).second;
        } else {
            differs = now.erase(input) > 0;
        }
        if (differs) (c.mode.makes() ? makes : breaks).push_back({input, output, c.mode.byte});
    }
    // This list can be empty, when each change is either kept or already shown; the recall is
    // started all the same.
    std::vector<SalvoPlan::Take> takes = breaks;
    takes.insert(takes.end(), makes.begin(), makes.end());
    QString why;
    m_taking = key;  // the recall tells its start at once
    m_taken = taken;
    // The preset still holds its full list here, so a refused start only has to undo m_taking and
    // m_taken. The list is cut down to the kept changes once the recall has accepted.
    if (!m_recall.startPreset(takes, goals, kept, actor, &why)) {
        m_taking.reset();
        m_taken.clear();
        return refuse(CommandOutcome::refused(Refusal::Busy, why));
    }
    p.changes = stay;
    qCDebug(lcControl).noquote() << "preset taken by" << actor.origin << ":" << takes.size() << "takes,"
                                 << stay.size() << "kept";
    emit changed(key);
    return CommandOutcome::done();
}
