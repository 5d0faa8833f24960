#pragma once

#include "db/Salvo.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

struct System;
class Salvos;

// Which salvo is live: for every salvo of the configuration in use, whether
// the live map matches it (every output the salvo names hears exactly the
// salvo's inputs, with its kind of connection where it hears any, as a
// recall would leave it) and how many of its outputs differ. Kept once per
// run for every face (the Salvos window, the web, Ember+, MQTT), worked out
// once per change and not per client: a map frame or a take in the
// demonstration updates only the salvos that name that output, a store,
// rename or delete (Salvos::changed) reads the salvos again.
//
// The live map is the switcher's whole map as it has given it since the
// link last came up: the link up and every output's frame received since
// (MapComplete; a Refresh Map asks for it all again). Without it (the port
// closed, the link down, the map still coming or asked again, no map at
// all) no salvo is live and none has a count: `known` is false, `live`
// false and `differs` -1; what the screen last showed is not taken for the
// switcher's state. The demonstration has no switcher: its map is the
// program's, always known.
//
// changed(name) comes only when that salvo's state (live, differs, known)
// changed; reset() when the list of salvos itself changed (one added,
// removed or renamed, another configuration): the states are read again.
class SalvoLiveness final : public QObject {
    Q_OBJECT
public:
    struct State {
        bool live = false;
        int differs = -1;  // outputs of the salvo the live map shows otherwise; -1 unknown
        bool known = false;
        bool operator==(const State&) const = default;
    };

    SalvoLiveness(System& sys, Salvos& salvos, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SalvoLiveness)

    // The state of the salvo of that name, whatever its case; none when no
    // such salvo is kept.
    std::optional<State> state(const QString& salvoName) const;
    // Every salvo's state, by name, in the order of the salvos' list.
    std::vector<std::pair<QString, State>> states() const;
    // Whether the live map is the switcher's whole map (see above).
    bool mapKnown() const { return m_known; }

    // Reads the salvos and the whole map again: after start-up has opened a
    // configuration and sized the map, which no signal announces.
    void reload();

signals:
    void changed(const QString& salvoName);
    void reset();

private:
    struct Tracked {
        QString name;
        std::vector<std::pair<int, SalvoOutput>> outputs;
        std::vector<bool> differ;  // by index of `outputs`
        int differs = 0;
    };
    // Where an output is named: (salvo, index of its outputs).
    using Slots = std::vector<std::pair<int, int>>;

    bool knownNow() const;
    State stateOf(const Tracked& t) const;
    void onMapChanged(int output);
    void checkKnown();
    // Recomputes every salvo against the map, and emits changed() for those
    // whose state is not `before`.
    void recomputeAll(const std::vector<State>& before);
    std::vector<State> snapshot() const;

    System& m_sys;
    Salvos& m_salvos;
    std::vector<Tracked> m_tracked;
    QHash<QString, int> m_byName;   // folded name -> index of m_tracked
    std::vector<Slots> m_byOutput;  // index = output
    bool m_known = false;
};
