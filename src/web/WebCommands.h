#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>

struct System;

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

    explicit WebCommands(System& sys, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(WebCommands)

    // Sends the take (through the one take path every origin uses, which
    // also keeps the output locks; `holder` is the token's name, the owner
    // of its own locks) and returns the new command.
    const Command& take(int output, int input, int mode, const QString& origin, const QString& holder);
    const Command* find(const QString& id) const;
    static QJsonObject json(const Command& c);

signals:
    void commandChanged(const QJsonObject& command);

private:
    Command& add(Command c);
    void settle(Command& c, State state);
    void onMarksChanged(int output);

    System& m_sys;
    std::deque<Command> m_commands;     // oldest first
    QHash<QString, qsizetype> m_index;  // id -> position counted from m_dropped
    qsizetype m_dropped = 0;            // commands forgotten at the front
};
