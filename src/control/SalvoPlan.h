#pragma once

#include "db/Salvo.h"

#include <QList>
#include <QString>

#include <vector>

struct SystemModel;

// What stands between the live map and a salvo, and the takes that cross it.
namespace SalvoPlan {

// The take frame's mode bytes a recall sends: a talk and listen connection
// is made with a listen (0x02) and broken with its release (0x00); a call or
// priority listen connection with a priority listen (0x8A) and its release
// (0x88). No recall sends a take (0x03): it would drop the output's other
// inputs behind the tracker's back.
inline constexpr int kListenOn = 0x02;
inline constexpr int kListenOff = 0x00;
inline constexpr int kPriorityOn = 0x8A;
inline constexpr int kPriorityOff = 0x88;

// The live state of `outputs` (every output of the map when empty) as a
// salvo of that name.
Salvo fromMap(const SystemModel& m, const QString& name, const QList<int>& outputs = {});

// One output of a salvo that the live map does not show as the salvo has it.
struct Difference {
    int output = 0;
    QList<int> missing;  // inputs the salvo has that the output does not hear
    QList<int> added;    // inputs the output hears beyond the salvo
    int liveMode = 0;    // SalvoRules::modeOf the map's mode byte
    int salvoMode = 0;
    // The inputs are the same, or there are some to make, but of the other
    // kind (a listen where the salvo has a priority listen).
    bool modeDiffers() const { return liveMode != salvoMode; }
    bool operator==(const Difference&) const = default;
};

// The live state of an output of the map (no inputs outside it).
SalvoOutput liveOutput(const SystemModel& m, int output);
// Whether the map shows the output as the salvo holds it. The kind of
// connection counts only where the output hears something.
bool matches(const SalvoOutput& want, const SalvoOutput& live);

// The salvo's outputs that differ from the live map, in output order.
std::vector<Difference> compare(const Salvo& salvo, const SystemModel& m);

struct Take {
    int input = 0;
    int output = 0;
    int mode = 0;
    bool operator==(const Take&) const = default;
};
// The takes that bring one output from the live map to the salvo, one
// crosspoint each: the breaks first (an output never hears more than either
// state holds), then the makes; where the kind of connection changes, the
// inputs the output keeps are made again with the salvo's kind.
std::vector<Take> takesFor(const Difference& d, const SalvoOutput& want);

// "output 5: missing 2, 7; added 3; listen instead of priority listen".
QString differenceText(const Difference& d);

}  // namespace SalvoPlan
