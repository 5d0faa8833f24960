#pragma once

#include <QString>

#include <cstdint>

struct System;
class TakeTracker;

// The provider's way to the switcher: a take or a gain with the consumer's
// address as its origin, checked by the switcher's rules (a take that makes
// an inhibited crosspoint is refused; nothing goes out while the port is
// closed), recorded in the activity log with its outcome.
class EmberCommands final {
public:
    struct Outcome {
        enum class Kind : uint8_t { Sent, AlreadyPending, Refused, Locked, NotConnected };
        Kind kind = Kind::Sent;
        QString text;  // why it was refused
        bool sent() const { return kind == Kind::Sent || kind == Kind::AlreadyPending; }
    };

    explicit EmberCommands(System& sys) : m_sys(sys) {}
    EmberCommands(const EmberCommands&) = delete;
    EmberCommands& operator=(const EmberCommands&) = delete;

    // A take of `mode` (the take frame's mode byte) on the 1-based output and input.
    Outcome take(int input, int output, int mode, const QString& origin);
    // The gain of the 0-based channel to `gain` (0..127).
    Outcome setGain(int channel, int gain, const QString& origin);
    // Where the takes wait for the switcher's word (null without a run).
    TakeTracker* takes() const;

private:
    void noteRefusal(const QString& origin, const QString& what, const Outcome& outcome) const;

    System& m_sys;
};
