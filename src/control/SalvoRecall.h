#pragma once

#include "control/CommandOutcome.h"
#include "control/SalvoPlan.h"
#include "core/Actor.h"
#include "db/Salvo.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

struct System;
class OperatorCommands;

// Brings the live map to a salvo: only the takes that differ, one at a time
// through the operator commands, at the switcher's pace. The next take goes
// out once the switcher's map has confirmed the one before, or the take
// tracker has given up on it ("Take Confirm Timeout"): a controller that
// fires a whole salvo at once sees only part of it applied.
//
// The recall acts as whoever started it: its takes carry that actor (its
// role, its locks: a web token's recall passes the token's own locks),
// recorded as "Salvo "x" (<origin>)". A take the commands refuse is
// reported with its output and the recall goes on with the rest: an
// inhibited crosspoint (the output's other takes still go), a locked output
// (its other takes do not), a number out of range.
// With the switcher not connected (the port closed, or the link down when it
// begins) the recall ends at once; when the link goes down during the
// recall it stops taking there: the take on its way is not confirmed and the
// rest is not connected. Cancel stops between two takes, never within one;
// an exit abandons the recall, recorded with how far it got.
//
// The outcome counts an output as reached when the live map shows it as the
// salvo has it at the end and, where takes went to it, a map frame of the
// switcher's came for it after them (a map not heard since is only the last
// known state); the others are listed with why. Start and outcome are
// recorded in the activity log ("Salvo"); the views show the outcome.
//
// A preset's take (startPreset) runs the same way: its takes as the preset
// orders them, breaks first, each after the one before has settled, and an
// outcome per output that counts an output as reached when the map shows
// every change the preset made to it. It is the one recall of the run while
// it runs: a salvo's recall waits for its end, and it for a salvo's.
//
// One recall at a time per run.
class SalvoRecall final : public QObject {
    Q_OBJECT
public:
    // Why an output of the salvo did not reach its state.
    enum class Why : uint8_t {
        NotConfirmed,  // the switcher did not confirm a take in time, or its map shows otherwise
        Inhibited,     // the database inhibits a crosspoint the salvo makes
        Locked,        // the output is locked by someone else
        Refused,       // another refusal of the commands (a number out of range, a session)
        NotConnected,  // the switcher was not connected
        Cancelled,     // the recall was cancelled before the output's takes
    };
    struct Missed {
        int output = 0;
        Why why = Why::NotConfirmed;
        QString text;  // "input 3 inhibited", "locked by Anna at 14:03", ...
    };
    struct Outcome {
        QString salvo;
        QString origin;
        int outputs = 0;     // outputs the salvo covers
        QList<int> reached;  // of those, the outputs the live map shows as the salvo has them
        std::vector<Missed> missed;
        int takesPlanned = 0;
        int takesSent = 0;
        bool cancelled = false;
        bool linkLost = false;  // the link went down during the recall
        QString abandoned;      // why the recall was abandoned ("the program ended"), else empty
        bool preset = false;    // a preset's take, not a salvo's recall (`salvo` is empty)
        // "Salvo "Morning news": 12 of 14 outputs reached; not reached: output 5 inhibited (input 3), ..."
        QString summary() const;
        // The summary without the list of outputs not reached, and that list.
        QString headline() const;
        QString missedText() const;
        // How far it got when it did not run to its end, for the windows:
        // " (stopped after 3 of 8 takes: the link to the switcher went
        // down)"; empty when it ran to its end.
        QString stopText() const;
    };

    SalvoRecall(System& sys, OperatorCommands& commands, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SalvoRecall)

    // Starts a recall of `salvo` by `actor` (the salvos window's desk, a web
    // token, ...); false with `refusal` set when the gate refuses the actor
    // (recorded there), one is running or the salvo does not fit the switcher.
    bool start(const Salvo& salvo, const Actor& actor, QString* refusal);
    // What an output taken from a preset must show at the end to be reached.
    struct Goal {
        QList<int> made;    // inputs it must hear
        QList<int> broken;  // inputs it must not hear
        bool only = false;  // it hears nothing but `made` (a take, 0x03, replaced its inputs)
        bool metBy(const SalvoOutput& live) const;
    };
    // Starts the take of a preset by `actor`: `takes` in their order (the
    // preset puts the breaks first), `goals` by output for the outcome, and
    // `kept`, the changes the gate would refuse now, which are not sent and
    // are named in the outcome as missed. False with `refusal` set when the
    // gate refuses the actor or a recall runs. Recorded in "Preset".
    bool startPreset(const std::vector<SalvoPlan::Take>& takes, const std::map<int, Goal>& goals,
                     const std::vector<Missed>& kept, const Actor& actor, QString* refusal);
    // Whether the recall running (or the last one) is a preset's take, and whose.
    bool preset() const { return m_preset; }
    const Actor& starter() const { return m_starter; }
    // Stops after the take on its way; the outcome follows at once when none is.
    void cancel();
    // Ends a running recall at once (the program ends): the outcome, with
    // `why` and how far it got, is recorded and told as any other.
    void abandon(const QString& why);
    bool running() const { return m_running; }
    QString salvoName() const { return m_salvo.name; }
    int takesDone() const { return m_next; }
    // Takes that went out so far.
    int takesSent() const { return m_sent; }
    int takesPlanned() const { return static_cast<int>(m_takes.size()); }
    // The outcome of the last recall that ended.
    const Outcome& lastOutcome() const { return m_last; }

    static QString whyText(Why why);

signals:
    void started(const QString& salvo, int takes);
    // `done` takes of `planned` have settled; `output` is the one that goes next (0 at the end).
    void progress(int done, int planned, int output);
    void finished(const SalvoRecall::Outcome& outcome);

private:
    void sendNext();
    void settle(bool confirmed);
    void onMarksChanged(int output);
    void onLinkChanged(bool up);
    void finish();
    bool begin(const Actor& actor, QString* refusal);
    void run(int outputs, int differing);
    void miss(int output, Why why, const QString& text);

    System& m_sys;
    OperatorCommands& m_commands;
    Salvo m_salvo;
    bool m_preset = false;
    std::map<int, Goal> m_goals;  // a preset's, by output
    Actor m_starter;
    QString m_origin;
    Actor m_takeActor;
    std::vector<SalvoPlan::Take> m_takes;
    int m_next = 0;  // the take to send next, or the one waited for
    bool m_waiting = false;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_linkLost = false;
    QString m_abandoned;
    std::set<int> m_framed;  // outputs a map frame came for since the recall began
    int m_sent = 0;
    std::map<int, Missed> m_missed;  // by output, the first reason found
    QTimer m_guard;                  // a take whose mark never settles
    Outcome m_last;
};

Q_DECLARE_METATYPE(SalvoRecall::Outcome)
