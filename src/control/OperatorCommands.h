#pragma once

#include "control/CommandOutcome.h"
#include "control/TakeTracker.h"
#include "core/Tables.h"
#include "serial/DownloadSession.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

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

// The operator's commands, from whichever origin they come (the crosspoint
// view, the level view, a panel, the test channel, a remote client), with the
// switcher's rules in one place:
//
// - a take on a locked output is refused unless it comes from the lock's
//   owner (see OutputLocks);
// - a take that would make a crosspoint the database inhibits is refused;
//   breaking an inhibited crosspoint the switcher has made is allowed;
// - an inhibit goes on only where the crosspoint is not made;
// - in demonstration mode there is no switcher to answer, so a take changes
//   XpointMap itself and emits mapChanged as the switcher's answer would;
// - a table goes out with the poll off, which comes on again once the line
//   has carried it.
//
// Every take waits for the switcher in the run's TakeTracker. Each command
// is recorded in the activity log with its origin ("Crosspoint view: ...");
// a refusal too, with its reason. The outcome says what became of it; only
// the senders' own failures show a box here (as for every send).
//
// One object per run, made by Runtime.
class OperatorCommands final : public QObject {
    Q_OBJECT
public:
    OperatorCommands(System& sys, SwitcherLink& link, QObject* parent = nullptr);
    ~OperatorCommands() override;
    Q_DISABLE_COPY_MOVE(OperatorCommands)

    // A take of `mode` (the switcher's take frame mode byte: bit 1 makes the
    // crosspoint, e.g. 0x03 take, 0x02 listen, 0x8A priority listen, 0x86
    // call; without it the crosspoint breaks) on output `output` from input
    // `input`, both 1-based. `holder` is the lock owner's name the origin acts
    // for (a web token's name); empty for the desk, the panels and the test
    // channel, which own no lock.
    [[nodiscard]] CommandOutcome take(int input, int output, int mode, const QString& origin,
                                      const QString& holder = {});
    // Sets or clears the inhibit of the crosspoint in the database (it
    // reaches the switcher with "Send Inhibits").
    [[nodiscard]] CommandOutcome toggleInhibit(int output, int input, const QString& origin);
    // The gain of the 0-based channel (GainMap's index) to `gain` (0..127).
    [[nodiscard]] CommandOutcome setGain(int channel, int gain, const QString& origin);
    // Locks or unlocks `output` for `by` (the lock's owner: a web token's
    // name, kDeskHolder for the desk); recorded in the activity log ("Lock")
    // with the origin, an unlock with the lock it removed.
    [[nodiscard]] CommandOutcome setLock(int output, bool locked, const QString& by, const QString& origin);
    // An engineer's confirmation that the output locks, unknown since a
    // damaged file had no good copy, are right as they stand (none): takes
    // go out again. Recorded in the activity log.
    [[nodiscard]] CommandOutcome confirmLocks(const QString& origin);
    // The name a lock made at the desk carries ("locked by desk at 14:03").
    static constexpr const char* kDeskHolder = "desk";
    // A single-table send; its outcome once the line has carried it goes to
    // the status bar and the activity log as for every send.
    [[nodiscard]] CommandOutcome send(const SendTable& table, const QString& origin);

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
    [[nodiscard]] CommandOutcome download(DownloadKind kind, const QString& origin, bool start);

    // Whether the database inhibits the crosspoint (false without a database).
    bool inhibited(int output, int input) const;
    // Whether the switcher holds the crosspoint made.
    bool made(int output, int input) const;

    TakeTracker& takes() { return *m_takes; }
    const TakeTracker& takes() const { return *m_takes; }
    // The run's output locks (in memory until start-up opens the data folder).
    OutputLocks& locks() { return *m_locks; }
    const OutputLocks& locks() const { return *m_locks; }

private:
    void noteRefusal(const QString& category, const QString& origin, const QString& command,
                     const CommandOutcome& outcome);
    bool portOpen() const;

    System& m_sys;
    SwitcherLink& m_link;
    std::unique_ptr<TakeTracker> m_takes;
    std::unique_ptr<OutputLocks> m_locks;
    Sessions m_sessions;
};
