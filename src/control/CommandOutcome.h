#pragma once

#include <QString>

#include <cstdint>

// Why the command layer refused a command.
enum class Refusal : uint8_t {
    None,
    Inhibited,       // the take would make a crosspoint the database inhibits
    CrosspointMade,  // an inhibit on a crosspoint the switcher holds made
    OutOfRange,      // a number outside the switcher's counts
    Locked,          // the output is locked by someone else
    SessionRunning,  // a retrieve or download holds the line
    ReadOnly,        // the actor's face only reads (Ember Read Only)
    Role,            // the command needs a higher role than the actor's
    Failed,          // the frame or the store did not go through
    Busy,            // a salvo's recall or a preset's take runs already
    Empty,           // there is nothing to do (a take of an empty preset)
};

// What became of an operator's command, whoever gave it. `text` is the
// operator's words for a refusal ("Action Not Allowed On Inhibited
// Crosspoint"); `title` is the title of the box the desk shows for it
// ("Control Error"), empty where the operator has been told already (a
// sender's own "Serial Communications Error") or where a desk has nothing to
// show (a number no view can give).
struct [[nodiscard]] CommandOutcome {
    enum class Kind : uint8_t { Sent, AlreadyPending, Refused, NotConnected };
    Kind kind = Kind::Sent;
    Refusal refusal = Refusal::None;
    QString text;
    QString title;

    // Sent, or the same take already on its way.
    bool sent() const { return kind == Kind::Sent || kind == Kind::AlreadyPending; }

    static CommandOutcome done() { return {}; }
    static CommandOutcome pending() { return {Kind::AlreadyPending, Refusal::None, {}, {}}; }
    static CommandOutcome notConnected(const QString& text)
    {
        return {Kind::NotConnected, Refusal::None, text, {}};
    }
    static CommandOutcome refused(Refusal why, const QString& text, const QString& title = {})
    {
        return {Kind::Refused, why, text, title};
    }
};

// "sent", "pending", "not connected", "refused: <text>": the outcome in a
// line, as the activity log and the test channel give it.
QString OutcomeWords(const CommandOutcome& outcome);
