#pragma once

#include <QByteArray>

struct System;
struct SystemModel;

// The receive buffer never holds more than this: a line that streams bytes
// without an end byte cannot grow memory without bound. It is larger than the
// longest frame the counts allow.
inline constexpr int kSerialRxCap = 64 * 1024;

// Appends received bytes (0xEB answers already taken out) to SerialRxBuffer.
// When the buffer would pass the cap, the oldest bytes are dropped up to the
// first place past the excess where a frame can begin (just after an end
// byte, or at a type byte), or all of them when there is none.
void AppendSerialBytes(SystemModel& m, const QByteArray& bytes);

// Takes one step of work off SerialRxBuffer: drops a run of stray bytes, or waits
// for a frame's end byte, or cuts one frame at its first 0xFF and hands it to
// the handler of its type. A frame of a type without a handler is dropped
// whole; so is a lone type byte that has waited until the buffer is full.
// Returns the handler's result (false when no frame was handled).
bool DecodeSerialFrame(System& sys);
