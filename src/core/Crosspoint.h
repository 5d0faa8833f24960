#pragma once

#include <cstdint>

// One crosspoint: an output and the input it listens to, both 1-based as
// the operator sees them.
struct Crosspoint {
    int output = 0;
    int input = 0;

    // Without <=>: moc, which reads the headers of QObjects that hold
    // crosspoints, cannot parse <compare>.
    bool operator==(const Crosspoint&) const = default;
    bool operator<(const Crosspoint& other) const
    {
        return output != other.output ? output < other.output : input < other.input;
    }
};

// The mode byte of the switcher's take command. Bit 1 makes the crosspoint
// (clear: breaks it); 0x03 replaces the output's inputs, 0x02 adds a listen,
// 0x8A a priority listen, 0x86 a call.
struct TakeMode {
    uint8_t byte = 0x03;

    constexpr bool makes() const { return (byte & 0x02) != 0; }
    bool operator==(const TakeMode&) const = default;

    // The mode of a byte given as a number (a panel's, the test channel's).
    static constexpr TakeMode of(int byte) { return {static_cast<uint8_t>(byte)}; }
    static constexpr TakeMode take() { return {0x03}; }
    static constexpr TakeMode breaks() { return {0x00}; }
};
