#pragma once

#include "control/CommandOutcome.h"
#include "control/TakeTracker.h"
#include "core/Actor.h"
#include "core/Crosspoint.h"
#include "core/Tables.h"
#include "serial/DownloadSession.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct System;
class SwitcherLink;
class OutputLocks;

// A table that goes out alone, with the poll off around it.
struct SendTable {
    enum class Kind : uint8_t {
        Inhibits,  // "Send Inhibits": every output's inhibits
        Alphas,    // "Send Alphas": the output labels, then the input labels
        Station,   // "Program Single Station": one station's buttons and relays
        OptoData,  // "Send Opto Data Only"
    };
    Kind kind = Kind::Inhibits;
    int station = kAllStations;  // the station of Kind::Station

    static SendTable inhibits() { return {Kind::Inhibits, kAllStations}; }
    static SendTable alphas() { return {Kind::Alphas, kAllStations}; }
    static SendTable forStation(int n) { return {Kind::Station, n}; }
    static SendTable optoData() { return {Kind::OptoData, kAllStations}; }
    // How the outcome names it: "Inhibits", "Button and relay data of station 3".
    QString what() const;
};

// The operator's commands, from whichever actor they come (the desk's views,
// a panel, a web token, an Ember+ consumer, a salvo recall, the test
// channel): the one gate, which decides alike for every face.
//
// - an actor whose face only reads (Ember Read Only) changes nothing, and
//   a command above the actor's role is refused (takes, gains and the map
//   refresh need an operator; inhibits, sends, downloads and locks an
//   engineer);
// - a take on a locked output is refused unless the lock lets the actor
//   through (see OutputLocks);
// - a take that would make a crosspoint the database inhibits is refused;
//   breaking an inhibited crosspoint the switcher has made is allowed;
// - an inhibit goes on only where the crosspoint is not made;
// - no table goes out and no download begins while a retrieve or download
//   runs;
// - in demonstration mode there is no switcher to answer, so a take changes
//   XpointMap itself and emits mapChanged as the switcher's answer would;
// - a table goes out with the poll off, which comes on again once the line
//   has carried it.
//
// Every take waits for the switcher in the run's TakeTracker. Each command
// is recorded in the activity log with its actor's origin ("Crosspoint
// view: ..."); a refusal too, once, with its reason: the faces record none
// of their own for what the gate refuses. The outcome says what became of
// it; only the senders' own failures show a box here (as for every send).
//
// One object per run, made by Runtime.
class OperatorCommands final : public QObject {
    Q_OBJECT
public:
    OperatorCommands(System& sys, SwitcherLink& link, QObject* parent = nullptr);
    ~OperatorCommands() override;
    Q_DISABLE_COPY_MOVE(OperatorCommands)

    // A take of `mode` on the crosspoint, both numbers 1-based.
    [[nodiscard]] CommandOutcome take(Crosspoint xp, TakeMode mode, const Actor& actor);
    // Sets or clears the inhibit of the crosspoint in the database (it
    // reaches the switcher with "Send Inhibits").
    [[nodiscard]] CommandOutcome toggleInhibit(Crosspoint xp, const Actor& actor);
    // The gain of the 0-based channel (GainMap's index) to `gain` (0..127).
    [[nodiscard]] CommandOutcome setGain(int channel, int gain, const Actor& actor);
    // Locks `output` for the actor (its holder()) or unlocks it, whoever
    // holds it; recorded in the activity log ("Lock"), an unlock with the
    // lock it removed.
    [[nodiscard]] CommandOutcome setLock(int output, bool locked, const Actor& actor);
    // An engineer's confirmation that the output locks, unknown since a
    // damaged file had no good copy, are right as they stand (none): takes
    // go out again. Recorded in the activity log.
    [[nodiscard]] CommandOutcome confirmLocks(const Actor& actor);
    // A single-table send; its outcome once the line has carried it goes to
    // the status bar and the activity log as for every send.
    [[nodiscard]] CommandOutcome send(const SendTable& table, const Actor& actor);
    // "Refresh Map": the next poll asks the switcher for its whole map
    // (MapComplete off until the last output's frame has come).
    [[nodiscard]] CommandOutcome refreshMap(const Actor& actor);
    // Whether `actor` may give a command that needs `need`, for a command
    // the gate has no method of its own for (a salvo recall's start, an
    // Ember+ connection change as a whole): done, or refused with one record
    // "<origin>: refused (<why>): <command>" in `category`.
    [[nodiscard]] CommandOutcome admit(const Actor& actor, ActorRole need, const QString& category,
                                       const QString& command);

    // The run's sessions, which the run owns (Runtime wires them): whether a
    // retrieve or download is running, and how a download of a kind begins.
    struct Sessions {
        std::function<bool()> running;
        std::function<DownloadSession&(DownloadKind)> beginDownload;
    };
    void setSessions(Sessions sessions) { m_sessions = std::move(sessions); }
    // A full download of `kind`: refused while a retrieve or download runs
    // (one session at a time, and a second would end the first); otherwise
    // the session begins, waiting for its Ok, or `start`ed at once (a face
    // without a dialog). The session then tells its own course.
    [[nodiscard]] CommandOutcome download(DownloadKind kind, const Actor& actor, bool start);

    // What may be kept to take later (a preset's selected change): refused,
    // and recorded in `category` with `command`, when the actor may not
    // take at all (read-only, below an operator) or the numbers are not the
    // switcher's; done otherwise. Locks and inhibits are left to
    // takeBlocked, which can change before the take.
    [[nodiscard]] CommandOutcome admitTake(Crosspoint xp, const Actor& actor, const QString& category,
                                           const QString& command);
    // The refusal a take of `mode` on `xp` by `actor` would meet now from
    // the numbers, the output's lock or the crosspoint's inhibit; none when
    // it would pass them. Records nothing and sends nothing.
    std::optional<CommandOutcome> takeBlocked(Crosspoint xp, TakeMode mode, const Actor& actor) const;

    // Whether the database inhibits the crosspoint (false without a database).
    bool inhibited(Crosspoint xp) const;
    // Whether the switcher holds the crosspoint made.
    bool made(Crosspoint xp) const;

    TakeTracker& takes() { return *m_takes; }
    const TakeTracker& takes() const { return *m_takes; }
    // The run's output locks (in memory until start-up opens the data folder).
    OutputLocks& locks() { return *m_locks; }
    const OutputLocks& locks() const { return *m_locks; }

private:
    void noteRefusal(const QString& category, const Actor& actor, const QString& command,
                     const CommandOutcome& outcome);
    // The refusal of a read-only actor or one whose role is below `need`,
    // recorded; none when it may.
    std::optional<CommandOutcome> refusedActor(const Actor& actor, ActorRole need, const QString& category,
                                               const QString& command);
    bool portOpen() const;

    System& m_sys;
    SwitcherLink& m_link;
    std::unique_ptr<TakeTracker> m_takes;
    std::unique_ptr<OutputLocks> m_locks;
    Sessions m_sessions;
};
