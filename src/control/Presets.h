#pragma once

#include "control/CommandOutcome.h"
#include "control/SalvoRecall.h"
#include "core/Actor.h"
#include "core/Crosspoint.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

struct System;
class OperatorCommands;

// Whose preset: the actor's holder (face and name) and, for a web token, its
// stored identity, so that a new token of an old token's name starts with
// an empty preset.
struct PresetKey {
    Face face = Face::Desk;
    QString name;
    QByteArray tokenId;

    static PresetKey of(const Actor& actor) { return {actor.face, actor.name, actor.tokenId}; }
    bool operator==(const PresetKey&) const = default;
    bool operator<(const PresetKey& o) const
    {
        if (face != o.face) return face < o.face;
        if (name != o.name) return name < o.name;
        return tokenId < o.tokenId;
    }
};

// "Select, then take": the crosspoint changes each actor (the desk, each web
// token, each Ember+ consumer, MQTT) has selected and not yet taken. A
// selected change sends nothing; Take sends the actor's changes as one paced,
// confirmed recall (the run's SalvoRecall, which also recalls the salvos);
// Clear drops them.
//
// - select adds a change (a crosspoint and the take frame's mode byte). A
//   second change on the same crosspoint replaces the first; a take (0x03,
//   "this input only") replaces every change selected on its output before
//   it, since it sets the output's inputs whole; a change selected after a
//   take on the same output is kept beside it and goes after it.
//   select refuses only what can never be taken: an actor that only reads
//   or is below an operator, numbers that are not the switcher's (recorded
//   by the gate in "Preset"). What a lock or an inhibit would refuse is
//   kept and marked (Selected::refused), and the mark follows the locks and
//   the inhibits as they change (changed() is emitted for every preset with
//   a change on the output).
// - take sends, as the actor, through the gate: first the changes that
//   break a crosspoint, then those that make one, each in the order
//   selected, one after the other at the switcher's pace. A change the live
//   map already shows is not sent. It is refused, and the preset kept, while
//   the switcher is not connected (the port closed, the link down) and while
//   a salvo's recall or another preset's take runs. A change marked refused
//   at the take is not sent: it stays in the preset with its mark, and the
//   outcome names its output as missed (inhibited, locked); everything else
//   leaves the preset when the take starts. The outcome (taken()) counts an
//   output as reached when the map shows every change the preset made to it.
//   A take the link stops (or that is cancelled) gives the changes of the
//   outputs it did not reach for that reason back to the preset, unless a
//   change selected since stands in their place; what went out and was not
//   confirmed is not put back (its outcome says so).
// - the presets live in memory for the run: kept through link loss, gone at
//   exit.
//
// Each selection, clear and take is recorded in the activity log ("Preset")
// with the actor's origin; the takes themselves as "Preset (<origin>)".
// One object per run, made by Runtime beside the salvos.
class Presets final : public QObject {
    Q_OBJECT
public:
    struct Selected {
        Crosspoint xp;
        TakeMode mode;
        // Why the gate would refuse it now ("locked by eng at 14:03",
        // "Action Not Allowed On Inhibited Crosspoint", out of range), with
        // its Refusal in `refusal`; none when it would pass.
        std::optional<QString> refused;
        Refusal refusal = Refusal::None;
    };
    // A preset's changes are at most this many (every crosspoint of a 64 x 64
    // switcher once).
    static constexpr int kMaxChanges = 64 * 64;

    Presets(System& sys, OperatorCommands& commands, SalvoRecall& recall, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(Presets)

    // Adds the change to the actor's preset (see above); Sent when it is
    // kept (marked or not), Refused when it can never be taken.
    [[nodiscard]] CommandOutcome select(const Actor& actor, Crosspoint xp, TakeMode mode);
    // Drops the actor's change on `xp`; false when it had none.
    bool unselect(const Actor& actor, Crosspoint xp);
    // Drops every change of the actor's preset (sends nothing).
    void clear(const Actor& actor);
    // The actor's changes in the order they will go (breaks first), each
    // with its mark as of now.
    std::vector<Selected> selected(const Actor& actor) const;
    // The same by key, marked for the actor that last worked on it (a face
    // that tells a preset's holder of a change, such as the web's events).
    std::vector<Selected> selected(const PresetKey& whose) const;
    int count(const Actor& actor) const;
    // Takes the actor's preset: Sent when the recall has begun (its course
    // comes as takeStarted, takeProgress and taken), NotConnected or Refused
    // (Busy, Empty, the actor's role) with the preset kept.
    [[nodiscard]] CommandOutcome take(const Actor& actor);
    // Whether a preset's take runs, and whose.
    bool taking() const;
    std::optional<PresetKey> takingFor() const;

signals:
    // An actor's preset changed: a change selected or dropped, cleared,
    // taken, or its marks (a lock or an inhibit on one of its outputs).
    void changed(const PresetKey& whose);
    // The course of a preset's take, as SalvoRecall tells a salvo's.
    void takeStarted(const PresetKey& whose, int takes);
    void takeProgress(const PresetKey& whose, int done, int planned, int output);
    void taken(const PresetKey& whose, const SalvoRecall::Outcome& outcome);

private:
    struct Change {
        Crosspoint xp;
        TakeMode mode;
    };
    struct Preset {
        Actor actor;                  // the last actor that worked on it, for its marks
        std::vector<Change> changes;  // in the order selected
    };
    Selected mark(const Actor& actor, const Change& c) const;
    void outputTouched(int output);
    // Puts back the changes of the take that ended with `outcome` whose
    // outputs it did not reach for want of the link or for a cancel.
    void giveBack(const PresetKey& whose, const SalvoRecall::Outcome& outcome);
    void note(const Actor& actor, const QString& text);

    System& m_sys;
    OperatorCommands& m_commands;
    SalvoRecall& m_recall;
    std::map<PresetKey, Preset> m_presets;
    std::optional<PresetKey> m_taking;  // whose take the recall runs
    std::vector<Change> m_taken;        // the changes the running take sends
};

Q_DECLARE_METATYPE(PresetKey)
