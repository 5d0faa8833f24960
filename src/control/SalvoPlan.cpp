/*
 * Compares a salvo with the live crosspoint map and works out the takes that lead from one to the
 * other. compare() reads each output through liveOutput(), drops those that match and describes
 * the rest as a Difference, which takesFor() turns into takes and differenceText() into words.
 * Nothing here keeps state or sends anything.
 */
#include "control/SalvoPlan.h"

#include "core/SystemModel.h"

namespace SalvoPlan {

namespace {

QString inputNumbers(const QList<int>& list)
{
    QStringList n;
    for (int i : list) n << QString::number(i);
    return n.join(QStringLiteral(", "));
}

QString connectionKindText(int mode)
{
    return mode == 1 ? QStringLiteral("priority listen") : QStringLiteral("listen");
}

}  // namespace

SalvoOutput liveOutput(const SystemModel& m, int output)
{
    SalvoOutput o;
    const XpointMatrix& map = m.XpointMap;
    if (output < 1 || output > map.size()) return o;
    for (int input = 1; input <= map.size(); ++input) {
        if (map.at(output, input) == 1) o.inputs << input;
    }
    // The modes are indexed by the 1-based output, so the size must exceed it; otherwise the
    // default mode stays.
    if (static_cast<size_t>(output) < m.XpointModes.size())
        o.mode = SalvoRules::modeOf(m.XpointModes[static_cast<size_t>(output)]);
    return o;
}

bool matches(const SalvoOutput& want, const SalvoOutput& live)
{
    // The lists are compared in order, and liveOutput() lists inputs ascending, so a salvo's
    // inputs must ascend too.
    return want.inputs == live.inputs && (want.inputs.isEmpty() || want.mode == live.mode);
}

Salvo fromMap(const SystemModel& m, const QString& name, const QList<int>& outputs)
{
    Salvo s;
    s.name = name;
    const int top = std::min(m.XpointMap.size(), kMaxChannels);
    QList<int> which = outputs;
    if (which.isEmpty()) {
        for (int o = 1; o <= top; ++o) which << o;
    }
    for (int o : which) {
        if (o < 1 || o > top) continue;
        SalvoOutput live = liveOutput(m, o);
        // A silent output keeps no kind: the switcher reports none for it.
        if (live.inputs.isEmpty()) live.mode = 0;
        // Silent outputs are stored as well, so compare() later reports any input they have
        // gained.
        s.outputs[o] = live;
    }
    return s;
}

std::vector<Difference> compare(const Salvo& salvo, const SystemModel& m)
{
    std::vector<Difference> out;
    for (const auto& [output, want] : salvo.outputs) {
        const SalvoOutput live = liveOutput(m, output);
        if (matches(want, live)) continue;
        Difference d;
        d.output = output;
        // The kind of connection matters only where both hear something.
        d.liveMode = live.inputs.isEmpty() ? want.mode : live.mode;
        // With one side silent both modes become equal, so modeDiffers() stays false. The live
        // mode is kept for the breaks: a priority listen to be removed gets 0x88.
        d.salvoMode = want.inputs.isEmpty() ? d.liveMode : want.mode;
        for (int i : want.inputs) {
            if (!live.inputs.contains(i)) d.missing << i;
        }
        for (int i : live.inputs) {
            if (!want.inputs.contains(i)) d.added << i;
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<Take> takesFor(const Difference& d, const SalvoOutput& want)
{
    std::vector<Take> takes;
    const int off = d.liveMode == 1 ? kPriorityOff : kListenOff;
    const int on = want.mode == 1 ? kPriorityOn : kListenOn;
    for (int i : d.added) takes.push_back({i, d.output, off});
    for (int i : d.missing) takes.push_back({i, d.output, on});
    // Example for output 5: live 1 and 3 as listen, salvo 1 and 2 as priority listen. Input 3 is
    // broken with 0x00, 2 is made with 0x8A, then the kept input 1 is made again with 0x8A.
    if (d.modeDiffers() && !want.inputs.isEmpty()) {
        for (int i : want.inputs) {
            if (!d.missing.contains(i)) takes.push_back({i, d.output, on});
        }
    }
    return takes;
}

QString differenceText(const Difference& d)
{
    QStringList parts;
    if (!d.missing.isEmpty()) parts << QStringLiteral("missing ") + inputNumbers(d.missing);
    if (!d.added.isEmpty()) parts << QStringLiteral("added ") + inputNumbers(d.added);
    if (d.modeDiffers())
        parts << connectionKindText(d.liveMode) + QStringLiteral(" instead of ") +
                     connectionKindText(d.salvoMode);
    return QStringLiteral("output %1: ").arg(d.output) + parts.join(QStringLiteral("; "));
}

}  // namespace SalvoPlan
