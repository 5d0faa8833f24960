#pragma once

#include "ember/Glow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

struct Salvo;
struct System;
class Salvos;

// The Ember+ tree of the program, built from System on every request, so it
// always holds what the switcher last reported:
//
//   1            "orvtolk"        the program
//   1.1          "crosspoints"    matrix nToN, linear: targets = outputs, sources = inputs (0-based)
//   1.2          "labels"         the matrix's labels: 1.2.1 "targets", 1.2.2 "sources",
//                                 one string parameter per target or source, numbered as it
//   1.3          "inputs"         1.3.n "input-n" (n 1-based), 1.3.n.1 "gain" (0..127, writable)
//   1.4          "outputs"        1.4.n "output-n", 1.4.n.1 "mode" (the map frame's mode byte)
//   1.5          "link up"        boolean: the switcher answers
//   1.6          "counts"         1.6.1 "stations", 1.6.2 "channels", 1.6.3 "labels"
//   1.7          "salvos"         1.7.k "salvo-k" one stored salvo (its name as description),
//                                 1.7.k.1 "recall" (a function: an Invoke starts its recall),
//                                 1.7.k.2 "live" (boolean: the live map matches the salvo)
//   1.8          "preset"         the consumer's own preset (select, then take): functions
//                                 1.8.1 "select" (its connections are selected from now on),
//                                 1.8.2 "direct" (they are taken again), 1.8.3 "take", 1.8.4 "clear"
//
// Salvos are numbered in name order when the tree first lists them (the
// provider lists them as it starts, to tell consumers of changes); one
// saved later gets the next number, and a number is never given to another
// salvo while the program runs (a removed or renamed salvo's number names
// nothing), so a consumer that kept a path never recalls the wrong salvo.
// The identifiers are made of the numbers, never of the names: a name
// holds anything ("Show 1.5"), and consumers write paths of identifiers
// with dots and slashes.
//
// The labels are the station labels (targets and outputs: Label; sources
// and inputs: InLabel), read again when they change.
class EmberTree final {
public:
    using Path = Glow::Path;
    static constexpr int kRoot = 1;
    enum Child : int {
        Crosspoints = 1,
        Labels = 2,
        Inputs = 3,
        Outputs = 4,
        LinkUp = 5,
        Counts = 6,
        SalvoList = 7,
        PresetNode = 8
    };
    // The preset's functions under 1.8.
    enum PresetFunction : int { PresetSelect = 1, PresetDirect = 2, PresetTake = 3, PresetClear = 4 };
    enum LabelSide : int { TargetLabels = 1, SourceLabels = 2 };
    enum CountParameter : int { StationsCount = 1, ChannelsCount = 2, LabelsCount = 3 };
    static constexpr int kGain = 1;
    static constexpr int kMode = 1;
    static constexpr int kRecall = 1;
    static constexpr int kLive = 2;
    static constexpr int kMaxGain = 127;

    static Path matrixPath() { return {kRoot, Crosspoints}; }
    static Path gainPath(int input) { return {kRoot, Inputs, input, kGain}; }
    static Path modePath(int output) { return {kRoot, Outputs, output, kMode}; }
    static Path linkPath() { return {kRoot, LinkUp}; }
    static Path labelPath(LabelSide side, int number) { return {kRoot, Labels, side, number}; }
    static Path inputPath(int input) { return {kRoot, Inputs, input}; }
    static Path outputPath(int output) { return {kRoot, Outputs, output}; }
    static Path salvosPath() { return {kRoot, SalvoList}; }
    static Path recallPath(int salvo) { return {kRoot, SalvoList, salvo, kRecall}; }
    static Path livePath(int salvo) { return {kRoot, SalvoList, salvo, kLive}; }
    static Path presetPath() { return {kRoot, PresetNode}; }
    // The preset function at `path` (1.8.k); 0 when there is none.
    static int presetFunctionAt(const Path& path);
    static Glow::FunctionContents presetFunction(int function);

    explicit EmberTree(const System& sys) : m_sys(sys) {}
    // The run's salvos, listed under 1.7 (none without them).
    void setSalvos(const Salvos* salvos) { m_salvos = salvos; }
    // The salvo numbered `number` under 1.7; false when there is none.
    bool salvoAt(int number, Salvo* out) const;
    // The stored salvos with their numbers, in name order; the numbers of
    // new names are given here.
    std::vector<std::pair<int, Salvo>> numberedSalvos() const;
    // The salvo whose recall function is at `path` (1.7.k.1); false when
    // there is none.
    bool recallAt(const Path& path, Salvo* out) const;
    // The contents of the node of salvo `number` (1.7.k) and of its recall.
    static Glow::NodeContents salvoNode(int number, const Salvo& salvo, bool online = true);
    static Glow::FunctionContents recallFunction(const Salvo& salvo);
    // Whether the live map matches the salvo (SalvoLiveness): false while
    // the switcher's whole map is not known.
    bool salvoLive(const QString& name) const;

    // Reads the labels again; true when any of them changed.
    bool reloadLabels();
    QString outputLabel(int station) const { return label(m_outputLabels, station); }
    QString inputLabel(int station) const { return label(m_inputLabels, station); }

    int channels() const;
    // The inputs connected to the 0-based target, 0-based, as the switcher reported them.
    std::vector<int> sourcesOf(int target) const;
    Glow::Connection connectionOf(int target, Glow::Disposition d = Glow::Disposition::Tally) const;

    // What a GetDirectory on `path` answers (a whole Glow payload); empty for
    // a path that names no element.
    std::optional<QByteArray> directory(const Path& path, bool readOnly) const;
    // The element at `path` as it is now, qualified, for an update or the
    // answer to a write (a root child, see Glow::child); empty when there is none.
    std::optional<QByteArray> current(const Path& path, bool readOnly) const;
    // The value of the parameter at `path` as it is now; empty when there
    // is no parameter there.
    std::optional<Glow::Value> valueAt(const Path& path, bool readOnly) const
    {
        const auto param = parameterAt(path, readOnly);
        return param ? std::optional<Glow::Value>(param->value) : std::nullopt;
    }
    // A qualified matrix update (a root child) with the connections of
    // every target: the given targets with their disposition, the others
    // as tally.
    QByteArray connections(const std::vector<std::pair<int, Glow::Disposition>>& targets) const;

private:
    static QString label(const QStringList& labels, int station)
    {
        return station >= 1 && station <= labels.size() ? labels.at(station - 1) : QString();
    }
    Glow::NodeContents nodeAt(const Path& path) const;
    std::optional<Glow::ParameterContents> parameterAt(const Path& path, bool readOnly) const;
    // The numbered children of a node (each with its contents), or empty
    // when `path` is not a node.
    std::optional<QByteArray> childrenOf(const Path& path, bool readOnly) const;
    Glow::MatrixContents matrixContents() const;
    bool isNode(const Path& path) const;

    const System& m_sys;
    const Salvos* m_salvos = nullptr;
    // The number of each salvo seen, by its name in lower case.
    mutable std::map<QString, int> m_salvoNumbers;
    mutable int m_nextSalvoNumber = 1;
    QStringList m_outputLabels;
    QStringList m_inputLabels;
};
