#pragma once

#include <cstdint>

// What a table send, a map refresh or a panel message covers, as the
// switcher side, the panel service and the views pass it to each other.

// As a station, an output or a panel target: every one of them (each
// station's row of a table that goes out, the whole crosspoint map, every
// panel slot).
inline constexpr int kAllStations = 9999;

// The two label tables, numbered as the routines that send them number them;
// the panel protocol carries the same number as an alpha table's kind byte.
// (The label frames on the switcher's line number them 0 and 1 instead,
// serial/Frames.h.)
enum class LabelTable : uint8_t {
    Inputs = 10,   // InLabel of every station
    Outputs = 20,  // Label of every station
};
