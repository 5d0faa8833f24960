#pragma once

#include <QString>

struct SystemModel;

// The frame layouts cut stations, channels and relays into groups of eight,
// and the live-state arrays hold 64 channels. Counts read from DbInfo that
// break these rules would make a handler read past a frame or a sender build
// a frame of the wrong length, so start-up refuses them (and runs as with an
// unreadable database); the handlers and senders check again and do nothing
// with counts that are not usable.

// Empty when the counts of `m` are usable, otherwise a sentence naming the
// first offending count, e.g. "StationCount is 60; it must be a multiple of 8
// from 8 to 64."
QString CountsProblem(const SystemModel& m);

inline bool CountsAreUsable(const SystemModel& m) { return CountsProblem(m).isEmpty(); }

// The largest label count whose label table still fits the receive buffer.
inline constexpr int kMaxLabelCount = 4096;
