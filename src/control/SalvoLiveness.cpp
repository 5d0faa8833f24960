/*
 * Tells for each salvo whether the live map shows it now, by counting the outputs that differ from
 * what the salvo wants. reload rebuilds the tracked salvos and an index from output to salvos;
 * onMapChanged then uses the index to update just the salvos that name the changed output. When
 * the map becomes known or unknown, recomputeAll compares everything again. Callers take a
 * snapshot before they alter m_known or m_tracked, so that changed() goes out just for states that
 * differ.
 */
#include "control/SalvoLiveness.h"

#include "control/SalvoPlan.h"
#include "control/Salvos.h"
#include "core/System.h"

namespace {

QString folded(const QString& name) { return name.toCaseFolded(); }

}  // namespace

SalvoLiveness::SalvoLiveness(System& sys, Salvos& salvos, QObject* parent)
    : QObject(parent), m_sys(sys), m_salvos(salvos)
{
    connect(&salvos, &Salvos::changed, this, &SalvoLiveness::reload);
    connect(&sys.live, &LiveState::mapChanged, this, [this](int output, int) { onMapChanged(output); });
    connect(&sys.live, &LiveState::linkChanged, this, [this](bool) { checkKnown(); });
    // A Refresh Map or a bad map frame makes the map incomplete without a
    // signal of its own; the next frame tells.
    connect(&sys.live, &LiveState::frameReported, this, [this](const FrameReport&) { checkKnown(); });
    reload();
}

// An empty map is unknown even in demo mode. Otherwise demo mode needs no link, while a real
// switcher must be linked and its map complete.
bool SalvoLiveness::knownNow() const
{
    const SystemModel& m = m_sys.m;
    if (m.XpointMap.size() == 0) return false;
    if (m.DemoMode == 1) return true;
    return m.LinkState[0] == 1 && m.MapComplete;
}

// While the map is unknown the counts are withheld and each salvo gets the same default State, so
// two unknown states compare equal and no change is signalled between them.
SalvoLiveness::State SalvoLiveness::stateOf(const Tracked& t) const
{
    if (!m_known) return {};
    return {t.differs == 0, t.differs, true};
}

std::vector<SalvoLiveness::State> SalvoLiveness::snapshot() const
{
    std::vector<State> out;
    out.reserve(m_tracked.size());
    for (const Tracked& t : m_tracked) out.push_back(stateOf(t));
    return out;
}

// No value means there is no such salvo; a salvo whose map is unknown still returns a State. Case
// is ignored in the name.
std::optional<SalvoLiveness::State> SalvoLiveness::state(const QString& salvoName) const
{
    const auto it = m_byName.constFind(folded(salvoName));
    if (it == m_byName.constEnd()) return std::nullopt;
    return stateOf(m_tracked[static_cast<size_t>(*it)]);
}

std::vector<std::pair<QString, SalvoLiveness::State>> SalvoLiveness::states() const
{
    std::vector<std::pair<QString, State>> out;
    out.reserve(m_tracked.size());
    for (const Tracked& t : m_tracked) out.emplace_back(t.name, stateOf(t));
    return out;
}

void SalvoLiveness::reload()
{
    std::vector<Salvo> list = m_salvos.list();
    // Names must match in order and in case, because old and new states are compared by position.
    // A rename, a reorder or a new salvo therefore ends in reset() instead of single changed()
    // signals.
    bool sameNames = list.size() == m_tracked.size();
    for (size_t k = 0; sameNames && k < list.size(); ++k) sameNames = list[k].name == m_tracked[k].name;
    const std::vector<State> before = sameNames ? snapshot() : std::vector<State>{};

    m_tracked.clear();
    m_byName.clear();
    m_tracked.reserve(list.size());
    for (Salvo& s : list) {
        Tracked t;
        t.name = s.name;
        t.outputs.assign(s.outputs.begin(), s.outputs.end());
        t.differ.assign(t.outputs.size(), false);
        m_byName.insert(folded(t.name), static_cast<int>(m_tracked.size()));
        m_tracked.push_back(std::move(t));
    }
    // One slot more than the channels, so an output number is its own index. If the salvo at
    // position 2 names output 5 first, m_byOutput[5] gets the pair (2, 0).
    m_byOutput.assign(static_cast<size_t>(kMaxChannels) + 1, {});
    for (size_t k = 0; k < m_tracked.size(); ++k) {
        const Tracked& t = m_tracked[k];
        for (size_t j = 0; j < t.outputs.size(); ++j) {
            const int output = t.outputs[j].first;
            // An output outside the range is left out of the index, since no map change can make
            // it match; recomputeAll counts it as differing.
            if (output >= 1 && output <= kMaxChannels)
                m_byOutput[static_cast<size_t>(output)].emplace_back(static_cast<int>(k),
                                                                     static_cast<int>(j));
        }
    }
    m_known = knownNow();
    if (!sameNames) {
        recomputeAll({});
        emit reset();
        return;
    }
    recomputeAll(before);
}

// `before` holds the old states in the order of m_tracked. An empty list, as reload passes before
// a reset, brings the counts up to date without a changed() signal.
void SalvoLiveness::recomputeAll(const std::vector<State>& before)
{
    const SystemModel& m = m_sys.m;
    // Each output is read from the map once and shared by the salvos, instead of once per salvo
    // that names it.
    std::vector<SalvoOutput> live(static_cast<size_t>(kMaxChannels) + 1);
    for (int o = 1; o <= kMaxChannels; ++o) live[static_cast<size_t>(o)] = SalvoPlan::liveOutput(m, o);
    for (Tracked& t : m_tracked) {
        t.differs = 0;
        for (size_t j = 0; j < t.outputs.size(); ++j) {
            const auto& [output, want] = t.outputs[j];
            // An output the switcher does not have never shows the salvo's state.
            const bool differs = output < 1 || output > kMaxChannels ||
                                 !SalvoPlan::matches(want, live[static_cast<size_t>(output)]);
            t.differ[j] = differs;
            if (differs) ++t.differs;
        }
    }
    if (before.size() != m_tracked.size()) return;
    for (size_t k = 0; k < m_tracked.size(); ++k) {
        if (!(stateOf(m_tracked[k]) == before[k])) emit changed(m_tracked[k].name);
    }
}

void SalvoLiveness::checkKnown()
{
    const bool known = knownNow();
    if (known == m_known) return;
    // Taken while m_known still has its old value, as stateOf depends on it; afterwards the old
    // and new states would look alike.
    const std::vector<State> before = snapshot();
    m_known = known;
    recomputeAll(before);
}

void SalvoLiveness::onMapChanged(int output)
{
    const bool known = knownNow();
    if (known != m_known || output < 1 || output > kMaxChannels) {
        const std::vector<State> before = snapshot();
        m_known = known;
        recomputeAll(before);
        return;
    }
    const SalvoOutput live = SalvoPlan::liveOutput(m_sys.m, output);
    std::vector<int> touched;
    for (const auto& [salvo, slot] : m_byOutput[static_cast<size_t>(output)]) {
        Tracked& t = m_tracked[static_cast<size_t>(salvo)];
        const size_t j = static_cast<size_t>(slot);
        const bool differs = !SalvoPlan::matches(t.outputs[j].second, live);
        // Keeps differs equal to the number of set flags in differ. A salvo with three outputs and
        // one differing goes from 1 to 0 when that output matches, and so becomes live; a repeat
        // of the same result must not count twice.
        if (differs == t.differ[j]) continue;
        t.differ[j] = differs;
        t.differs += differs ? 1 : -1;
        touched.push_back(salvo);
    }
    // A salvo names an output once; each touched salvo changed its count.
    if (!m_known) return;
    // Signals go out after every count is updated, so a listener that reads all states sees none
    // half done. While the map is unknown the counts are still kept, but nothing is signalled.
    for (int salvo : touched) emit changed(m_tracked[static_cast<size_t>(salvo)].name);
}
