#pragma once

#include <compare>
#include <cstdint>

// One crosspoint: an output and the input it listens to, both 1-based as
// the operator sees them.
struct Crosspoint {
    int output = 0;
    int input = 0;

    auto operator<=>(const Crosspoint&) const = default;
};

// The mode byte of the switcher's take command. Bit 1 makes the crosspoint
// (clear: breaks it); 0x03 replaces the output's inputs, 0x02 adds a listen,
// 0x8A a priority listen, 0x86 a call.
struct TakeMode {
    uint8_t byte = 0x03;

    constexpr bool makes() const { return (byte & 0x02) != 0; }
    auto operator<=>(const TakeMode&) const = default;

    static constexpr TakeMode take() { return {0x03}; }
    static constexpr TakeMode breaks() { return {0x00}; }
};
