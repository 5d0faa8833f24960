#pragma once

#include "serial/Frames.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// Everything the simulated switcher holds: its live crosspoint matrix, gains
// and tally, and the configuration tables the program downloads to it and
// retrieves from it. Numbers are 1-based as in the program; vectors are
// indexed from 0 (output, station, label row or opto n at n - 1).
struct SwitcherState {
    FrameCounts counts;

    std::vector<QString> inputs;  // per output: channels characters, "1" = connected
    std::vector<int> modes;       // per output: mode byte its map frame reports (0 or 1)
    std::vector<int> gains;       // per input channel
    std::array<int, 64> tally{};  // per output module: 1 = it answers

    std::vector<QByteArray> outputLabels;  // per label row: 8 bytes
    std::vector<QByteArray> inputLabels;
    std::vector<QString> inhibits;     // per output: channels characters
    std::vector<QString> relays;       // per output: relays characters
    std::vector<ButtonFrame> buttons;  // per station
    OptoFrame optos;
    // The last label order the program sent, per kind (0 input, 1 output):
    // row j of the next label table of that kind belongs to station stations[j].
    std::array<std::optional<LabelSortFrame>, 2> sortOrder;
    QMap<int, int> downloads;  // frame type -> tables stored

    // The content a new configuration database starts with.
    static SwitcherState newDatabase(const FrameCounts& c);
    // A small studio: named stations and sources, some crosspoints made, a
    // few inhibits, varied button and opto programming.
    static SwitcherState demo(const FrameCounts& c);

    bool validOutput(int o) const { return o >= 1 && o <= counts.channels; }
    // Applies a take command; false when the crosspoint does not exist or is
    // inhibited (the output keeps its state).
    bool take(int mode, int output, int input);
    void setCrosspoint(int output, int input, bool on);
};
