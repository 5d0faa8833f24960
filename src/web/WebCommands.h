#pragma once

#include "control/CommandOutcome.h"
#include "core/Crosspoint.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>

struct System;
struct Actor;
class OperatorCommands;

// The web API's takes, each with an id a client can follow: pending while
// the switcher has not shown it, then confirmed (its map frame shows the
// crosspoint as asked), not-confirmed (the take's timeout passed without
// that) or refused with a reason (inhibited, locked, not connected, out of
// range) when it never went out. The ids of the most recent kKept
// commands are kept.
class WebCommands final : public QObject {
    Q_OBJECT
public:
    static constexpr int kKept = 1000;
    enum class State : uint8_t { Pending, Confirmed, NotConfirmed, Refused };
    static QString stateName(State s);

    struct Command {
        QString id;
        int output = 0;
        int input = 0;
        int mode = 0;
        State state = State::Pending;
        QString reason;  // refused: "inhibited", "locked", "not connected", "out of range", ...
        QString text;    // the operator's text of a refusal
        QString origin;
    };

    WebCommands(System& sys, OperatorCommands& gate, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(WebCommands)

    // Sends the take by `actor` (the token) through the one gate every face
    // uses, which keeps the rules and records a refusal, and returns the new
    // command.
    const Command& take(Crosspoint xp, TakeMode mode, const Actor& actor);
    const Command* find(const QString& id) const;
    static QJsonObject json(const Command& c);

signals:
    void commandChanged(const QJsonObject& command);

private:
    Command& add(Command c);
    void settle(Command& c, State state);
    void onMarksChanged(int output);

    System& m_sys;
    OperatorCommands& m_gate;
    std::deque<Command> m_commands;     // oldest first
    QHash<QString, qsizetype> m_index;  // id -> position counted from m_dropped
    qsizetype m_dropped = 0;            // commands forgotten at the front
};
