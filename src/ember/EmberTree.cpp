/*
 * Answers reads of a numbered Ember+ tree by turning the switcher state in System, the cached
 * station labels and the stored salvos into encoded Glow elements. directory() is the way in for a
 * read: it tries the path as a node with children first, then hands it to current(), which also
 * answers for the matrix, the parameters and the functions. Both take their contents from
 * nodeAt(), parameterAt() and the function builders, while isNode() decides which paths are nodes.
 * Label texts stay empty until reloadLabels() has run, and the salvo numbers kept by
 * numberedSalvos() are state that even const calls can change.
 */
#include "ember/EmberTree.h"

#include "control/Salvos.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "ember/Ber.h"

#include <QVariant>

#include <algorithm>

namespace {

using Glow::Access;
using Glow::ParameterContents;
using Glow::ParameterType;
using Glow::Path;
using Glow::Type;

// The result has at least count entries: when the recordset is missing, closed or too short, empty
// strings fill the rest. With count 4 and two stored values it holds two labels and two empty
// strings, so the label of station s is at index s - 1.
QStringList readLabels(const System& sys, const char* field, int count)
{
    QStringList out;
    TableCursor* rs = sys.m.StationsRs;
    if (rs != nullptr && rs->isOpen()) {
        for (const QVariant& v : rs->columnValues(QString::fromLatin1(field), count))
            out << v.toString().trimmed();
    }
    while (out.size() < count) out << QString();
    return out;
}

}  // namespace

int EmberTree::channels() const
{
    // The smaller size wins, so a station number up to channels() also lies inside the map: 12
    // channels with a map of size 8 give 8. The clamp turns a negative count into 0 and keeps the
    // result within kMaxChannels. The range checks on targets, inputs and outputs below rest on
    // this number.
    return std::clamp<int>(std::min<int>(m_sys.m.ChannelCount, m_sys.m.XpointMap.size()), 0, kMaxChannels);
}

bool EmberTree::reloadLabels()
{
    const int n = channels();
    QStringList outputs = readLabels(m_sys, "Label", n);
    QStringList inputs = readLabels(m_sys, "InLabel", n);
    // The comparison has to come before the moves, which overwrite the old lists. Lists of
    // different length are unequal too, so a new channel count can report a change even when no
    // label text did.
    const bool changed = outputs != m_outputLabels || inputs != m_inputLabels;
    m_outputLabels = std::move(outputs);
    m_inputLabels = std::move(inputs);
    return changed;
}

std::vector<int> EmberTree::sourcesOf(int target) const
{
    std::vector<int> out;
    const XpointMatrix& map = m_sys.m.XpointMap;
    const int n = channels();
    // A target out of range has no sources, so connectionOf() then gives a connection with an
    // empty source list rather than reading outside the map.
    if (target < 0 || target >= n) return out;
    // The map counts rows and columns from 1, Glow targets and sources from 0. Target 2 therefore
    // reads row 3, and ones in columns 1 and 4 of that row give the sources 0 and 3.
    for (int i = 1; i <= n; ++i)
        if (map.at(target + 1, i) == 1) out.push_back(i - 1);
    return out;
}

Glow::Connection EmberTree::connectionOf(int target, Glow::Disposition d) const
{
    Glow::Connection c;
    c.target = target;
    c.sources = sourcesOf(target);
    c.disposition = d;
    return c;
}

Glow::MatrixContents EmberTree::matrixContents() const
{
    Glow::MatrixContents c;
    c.identifier = QStringLiteral("crosspoints");
    c.description = QStringLiteral("Crosspoints: outputs (targets) by inputs (sources)");
    c.type = Glow::MatrixType::NToN;
    c.addressing = Glow::Addressing::Linear;
    // Targets and sources share one count, as the map is read as a square of channels() by
    // channels().
    c.targetCount = channels();
    c.sourceCount = channels();
    c.labels.emplace_back(Path{kRoot, Labels}, QStringLiteral("Station labels"));
    return c;
}

// Matches the stored salvos with the numbers of the previous call, by lower-case name. The member
// map is replaced at the end, so this const method changes state, and a name missing from one call
// has lost its number by the next.
std::vector<std::pair<int, Salvo>> EmberTree::numberedSalvos() const
{
    std::vector<std::pair<int, Salvo>> out;
    if (m_salvos == nullptr) return out;
    std::vector<Salvo> list = m_salvos->list();
    std::map<QString, int> kept;
    for (Salvo& salvo : list) {
        const QString key = salvo.name.toLower();
        const auto known = m_salvoNumbers.find(key);
        // The counter only goes up. If "a" has 1 and "b" has 2, and "b" is gone at one call, a
        // salvo "c" seen later gets 3, and so does "b" if it returns first; 2 stays unused.
        const int number = known != m_salvoNumbers.end() ? known->second : m_nextSalvoNumber++;
        // The key is a copy in lower case, so the salvo can be moved into the result on the next
        // line without harm to the map.
        kept.emplace(key, number);
        out.emplace_back(number, std::move(salvo));
    }
    // Only the names seen in this call are carried over. Without salvos set, the method returned
    // earlier and the old numbers stay.
    m_salvoNumbers = std::move(kept);
    return out;
}

bool EmberTree::salvoAt(int number, Salvo* out) const
{
    for (auto& [n, salvo] : numberedSalvos()) {
        if (n != number) continue;
        // The list is a temporary made for this call, so its entry can be moved out. When no
        // number matches, *out is left as it was.
        if (out != nullptr) *out = std::move(salvo);
        return true;
    }
    return false;
}

bool EmberTree::recallAt(const Path& p, Salvo* out) const
{
    // The size test comes first because it guards the indexes after it, and the salvo lookup last
    // because it lists the stored salvos.
    return p.size() == 4 && p[0] == kRoot && p[1] == SalvoList && p[3] == kRecall && salvoAt(p[2], out);
}

Glow::NodeContents EmberTree::salvoNode(int number, const Salvo& salvo, bool online)
{
    Glow::NodeContents c;
    c.identifier = QStringLiteral("salvo-%1").arg(number);
    c.description = salvo.name;
    c.isOnline = online;
    return c;
}

bool EmberTree::salvoLive(const QString& name) const
{
    // False also stands for "cannot tell": no salvos set, or no state held for this name.
    if (m_salvos == nullptr) return false;
    const std::optional<SalvoLiveness::State> state = m_salvos->liveness().state(name);
    return state && state->live;
}

Glow::FunctionContents EmberTree::recallFunction(const Salvo& salvo)
{
    Glow::FunctionContents c;
    c.identifier = QStringLiteral("recall");
    c.description = salvo.note.isEmpty()
                        ? QStringLiteral("Brings the crosspoint map to the salvo \"%1\"").arg(salvo.name)
                        : salvo.note;
    // No arguments; the result says whether the recall started, and why not.
    c.result.emplace_back(Glow::ParameterType::String, QStringLiteral("outcome"));
    return c;
}

int EmberTree::presetFunctionAt(const Path& p)
{
    // The range test needs the PresetFunction values to stay consecutive from PresetSelect to
    // PresetClear. They start at 1, which leaves 0 free to mean that the path names no preset
    // function.
    const bool in =
        p.size() == 3 && p[0] == kRoot && p[1] == PresetNode && p[2] >= PresetSelect && p[2] <= PresetClear;
    return in ? p[2] : 0;
}

Glow::FunctionContents EmberTree::presetFunction(int function)
{
    Glow::FunctionContents c;
    switch (function) {
    case PresetSelect:
        c.identifier = QStringLiteral("select");
        c.description = QStringLiteral(
            "From now on this consumer's connections are selected into its preset, "
            "not sent to the switcher");
        break;
    case PresetDirect:
        c.identifier = QStringLiteral("direct");
        c.description =
            QStringLiteral("From now on this consumer's connections are taken at once; its preset is kept");
        break;
    case PresetTake:
        c.identifier = QStringLiteral("take");
        c.description = QStringLiteral("Sends this consumer's preset, breaks first, one take at a time");
        break;
    // PresetClear comes here, and so does a number outside the enum; callers pass a number from
    // presetFunctionAt() or from the loop in childrenOf().
    default:
        c.identifier = QStringLiteral("clear");
        c.description = QStringLiteral("Drops this consumer's preset without sending it");
        break;
    }
    c.result.emplace_back(Glow::ParameterType::String, QStringLiteral("outcome"));
    return c;
}

bool EmberTree::isNode(const Path& p) const
{
    const int n = channels();
    if (p == Path{kRoot}) return true;
    if (p.size() < 2 || p[0] != kRoot) return false;
    const int c = p[1];
    if (p.size() == 2)
        return c == Labels || c == Inputs || c == Outputs || c == Counts || c == SalvoList || c == PresetNode;
    if (p.size() == 3) {
        // A salvo node exists only while its number is in use, so a path kept from a removed salvo
        // stops being a node.
        if (c == SalvoList) return salvoAt(p[2], nullptr);
        if (c == Labels) return p[2] == TargetLabels || p[2] == SourceLabels;
        // Inputs and outputs count from 1 here, unlike the labels, which are numbered from 0.
        if (c == Inputs || c == Outputs) return p[2] >= 1 && p[2] <= n;
    }
    return false;
}

// Expects a path that isNode() accepts, or a child path built by childrenOf(). An empty path must
// not get here, because p[1] is read without a size check once the root is dealt with.
Glow::NodeContents EmberTree::nodeAt(const Path& p) const
{
    Glow::NodeContents c;
    c.isOnline = true;
    if (p.size() == 1) {
        c.identifier = QStringLiteral("orvtolk");
        c.description = QStringLiteral("Orv Intercom Control Software");
        c.isRoot = true;
        return c;
    }
    switch (p[1]) {
    case Labels:
        if (p.size() == 2) {
            c.identifier = QStringLiteral("labels");
            c.description = QStringLiteral("Station labels of the crosspoints' targets and sources");
        } else {
            c.identifier = p[2] == TargetLabels ? QStringLiteral("targets") : QStringLiteral("sources");
        }
        break;
    case Inputs:
        if (p.size() == 2) {
            c.identifier = QStringLiteral("inputs");
        } else {
            c.identifier = QStringLiteral("input-%1").arg(p[2]);
            c.description = inputLabel(p[2]);
        }
        break;
    case Outputs:
        if (p.size() == 2) {
            c.identifier = QStringLiteral("outputs");
        } else {
            c.identifier = QStringLiteral("output-%1").arg(p[2]);
            c.description = outputLabel(p[2]);
        }
        break;
    case Counts: c.identifier = QStringLiteral("counts"); break;
    case PresetNode:
        c.identifier = QStringLiteral("preset");
        c.description = QStringLiteral("This consumer's preset: select connections, then take them at once");
        break;
    case SalvoList:
        if (p.size() == 2) {
            c.identifier = QStringLiteral("salvos");
            c.description =
                QStringLiteral("The stored salvos: invoke a salvo's recall to bring the map to it");
        } else if (Salvo salvo; salvoAt(p[2], &salvo)) {
            c = salvoNode(p[2], salvo);
        }
        break;
    default: break;
    }
    return c;
}

// Serves reads of one parameter as well as the listings in childrenOf(), so both show the same
// contents. The readOnly flag changes the access of the gain alone; the other parameters are
// read-only in either case.
std::optional<ParameterContents> EmberTree::parameterAt(const Path& p, bool readOnly) const
{
    const int n = channels();
    ParameterContents c;
    // These are the defaults for the branches below; each of them overrides only what differs.
    c.access = Access::Read;
    c.type = ParameterType::Integer;
    if (p.size() < 2 || p[0] != kRoot) return std::nullopt;
    if (p == linkPath()) {
        c.identifier = QStringLiteral("link up");
        c.description = QStringLiteral("The switcher answers the program's polls");
        c.type = ParameterType::Boolean;
        c.value = m_sys.m.LinkState[0] == 1;
        return c;
    }
    if (p.size() == 3 && p[1] == Counts) {
        switch (p[2]) {
        case StationsCount:
            c.identifier = QStringLiteral("stations");
            c.value = int64_t{m_sys.m.StationCount};
            return c;
        case ChannelsCount:
            c.identifier = QStringLiteral("channels");
            c.value = int64_t{n};
            return c;
        case LabelsCount:
            c.identifier = QStringLiteral("labels");
            c.value = int64_t{m_sys.m.LabelCount};
            return c;
        default: return std::nullopt;
        }
    }
    if (p.size() == 4 && p[1] == Labels && (p[2] == TargetLabels || p[2] == SourceLabels) && p[3] >= 0 &&
        p[3] < n) {
        const bool target = p[2] == TargetLabels;
        c.identifier = QStringLiteral("%1-%2")
                           .arg(target ? QStringLiteral("target") : QStringLiteral("source"))
                           .arg(p[3]);
        c.type = ParameterType::String;
        c.value = target ? outputLabel(p[3] + 1) : inputLabel(p[3] + 1);
        return c;
    }
    if (p.size() == 4 && p[1] == Inputs && p[2] >= 1 && p[2] <= n && p[3] == kGain) {
        c.identifier = QStringLiteral("gain");
        c.description = inputLabel(p[2]);
        // A gain the switcher has not reported has no value yet: the
        // parameter is there, its value field is left out.
        const auto k = static_cast<size_t>(p[2] - 1);
        if (m_sys.m.GainKnown[k])
            c.value = int64_t{m_sys.m.GainMap[k]};
        else
            c.type = ParameterType::Integer;  // what the value will be, without one
        c.minimum = 0;
        c.maximum = kMaxGain;
        c.access = readOnly ? Access::Read : Access::ReadWrite;
        return c;
    }
    // The salvo lookup stands last in the condition, so the stored salvos are listed only for
    // paths of the right shape.
    if (Salvo salvo; p.size() == 4 && p[1] == SalvoList && p[3] == kLive && salvoAt(p[2], &salvo)) {
        c.identifier = QStringLiteral("live");
        c.description = QStringLiteral(
            "The live map matches the salvo (false while the switcher's whole map "
            "is not known)");
        c.type = ParameterType::Boolean;
        c.value = salvoLive(salvo.name);
        return c;
    }
    if (p.size() == 4 && p[1] == Outputs && p[2] >= 1 && p[2] <= n && p[3] == kMode) {
        c.identifier = QStringLiteral("mode");
        c.description = outputLabel(p[2]);
        // The modes are indexed by the output number itself, without the - 1 used for the gains.
        // An output beyond the end of the list reports mode 0.
        const auto k = static_cast<size_t>(p[2]);
        c.value = int64_t{k < m_sys.m.XpointModes.size() ? m_sys.m.XpointModes[k] : 0};
        c.minimum = 0;
        c.maximum = 255;
        return c;
    }
    return std::nullopt;
}

// No value and an empty value differ: no value means that the path is not a node, empty bytes mean
// a node without children, such as 1.7 with no stored salvos. directory() answers the second with
// an empty child collection.
std::optional<QByteArray> EmberTree::childrenOf(const Path& p, bool readOnly) const
{
    if (!isNode(p)) return std::nullopt;
    const int n = channels();
    QByteArray out;
    const auto addNode = [&](int number) {
        Path c = p;
        c.push_back(number);
        out += Glow::child(Glow::numbered(Type::Node, number, Glow::nodeContents(nodeAt(c))));
    };
    const auto addParameter = [&](int number) {
        Path c = p;
        c.push_back(number);
        // A parameter that parameterAt() does not know is left out of the listing.
        if (const auto contents = parameterAt(c, readOnly))
            out += Glow::child(Glow::numbered(Type::Parameter, number, Glow::parameterContents(*contents)));
    };
    if (p.size() == 1) {
        // The matrix's contents only: its lists come with its own directory.
        out += Glow::child(Glow::numbered(Type::Matrix, Crosspoints, Glow::matrixContents(matrixContents())));
        addNode(Labels);
        addNode(Inputs);
        addNode(Outputs);
        addParameter(LinkUp);
        addNode(Counts);
        addNode(SalvoList);
        addNode(PresetNode);
    } else if (p.size() == 2 && p[1] == PresetNode) {
        for (int k = PresetSelect; k <= PresetClear; ++k)
            out += Glow::child(Glow::numbered(Type::Function, k, Glow::functionContents(presetFunction(k))));
    } else if (p.size() == 2 && p[1] == SalvoList) {
        for (const auto& numbered : numberedSalvos()) addNode(numbered.first);
    } else if (Salvo salvo; p.size() == 3 && p[1] == SalvoList && salvoAt(p[2], &salvo)) {
        out += Glow::child(
            Glow::numbered(Type::Function, kRecall, Glow::functionContents(recallFunction(salvo))));
        addParameter(kLive);
    } else if (p.size() == 2 && p[1] == Labels) {
        addNode(TargetLabels);
        addNode(SourceLabels);
    } else if (p.size() == 2 && (p[1] == Inputs || p[1] == Outputs)) {
        for (int k = 1; k <= n; ++k) addNode(k);
    } else if (p.size() == 2 && p[1] == Counts) {
        addParameter(StationsCount);
        addParameter(ChannelsCount);
        addParameter(LabelsCount);
    } else if (p.size() == 3 && p[1] == Labels) {
        // Label parameters are numbered from 0 like the matrix signals, whereas the input and
        // output nodes above run from 1 to n.
        for (int k = 0; k < n; ++k) addParameter(k);
    } else if (p.size() == 3 && p[1] == Inputs) {
        addParameter(kGain);
    } else if (p.size() == 3 && p[1] == Outputs) {
        addParameter(kMode);
    }
    return out;
}

QByteArray EmberTree::connections(const std::vector<std::pair<int, Glow::Disposition>>& targets) const
{
    // Every target, whichever changed: some consumers take the connections
    // of an update for the whole matrix (emberplus-connection does).
    const int n = channels();
    std::vector<Glow::Disposition> dispositions(static_cast<size_t>(n), Glow::Disposition::Tally);
    // Targets out of range are dropped, and for a target given twice the later disposition wins.
    // With four channels and the single pair (2, d), the list is tally, tally, d, tally.
    for (const auto& [t, d] : targets)
        if (t >= 0 && t < n) dispositions[static_cast<size_t>(t)] = d;
    std::vector<Glow::Connection> list;
    list.reserve(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) list.push_back(connectionOf(t, dispositions[static_cast<size_t>(t)]));
    // Only the identifier: an update carries the connections alone.
    const QByteArray contents = Ber::set(Ber::field(0, Ber::utf8(QStringLiteral("crosspoints"))));
    // No children field is sent, and the empty target and source lists make matrixLists() leave
    // those fields out, so only the connections follow the identifier.
    return Glow::child(Glow::qualified(Type::QualifiedMatrix, matrixPath(), contents, std::nullopt,
                                       Glow::matrixLists({}, {}, list, true)));
}

std::optional<QByteArray> EmberTree::current(const Path& p, bool readOnly) const
{
    // The matrix is tested first because the lookups below do not know its path.
    if (p == matrixPath()) {
        const int n = channels();
        std::vector<int> all(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) all[static_cast<size_t>(k)] = k;
        std::vector<Glow::Connection> list;
        for (int t = 0; t < n; ++t) list.push_back(connectionOf(t));
        // An empty collection of children: the matrix is answered in full.
        return Glow::child(Glow::qualified(Type::QualifiedMatrix, p, Glow::matrixContents(matrixContents()),
                                           QByteArray(), Glow::matrixLists(all, all, list, true)));
    }
    // A path fits at most one of the lookups from here on, so each simply falls through to the
    // next when it finds nothing.
    if (const auto param = parameterAt(p, readOnly))
        return Glow::child(Glow::qualified(Type::QualifiedParameter, p, Glow::parameterContents(*param)));
    if (Salvo salvo; recallAt(p, &salvo))
        return Glow::child(
            Glow::qualified(Type::QualifiedFunction, p, Glow::functionContents(recallFunction(salvo))));
    if (const int k = presetFunctionAt(p); k != 0)
        return Glow::child(
            Glow::qualified(Type::QualifiedFunction, p, Glow::functionContents(presetFunction(k))));
    // A node is answered with its contents alone; its children come from directory().
    if (isNode(p)) return Glow::child(Glow::qualified(Type::QualifiedNode, p, Glow::nodeContents(nodeAt(p))));
    return std::nullopt;
}

std::optional<QByteArray> EmberTree::directory(const Path& p, bool readOnly) const
{
    // The empty path stands for the level above the tree, so the answer is node 1 with its
    // contents but without children. A consumer asks for path 1 to get those.
    if (p.empty())
        return Glow::root(
            Glow::child(Glow::numbered(Type::Node, kRoot, Glow::nodeContents(nodeAt({kRoot})))));
    if (const auto kids = childrenOf(p, readOnly))
        return Glow::root(
            Glow::child(Glow::qualified(Type::QualifiedNode, p, Glow::nodeContents(nodeAt(p)), *kids)));
    if (const auto element = current(p, readOnly)) return Glow::root(*element);
    return std::nullopt;
}
