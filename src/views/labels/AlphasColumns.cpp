#include "views/labels/AlphasColumns.h"

namespace AlphasColumns {

namespace {

// The text limits are the field sizes of the Stations table.
constexpr Info kColumns[Count] = {
    {"Station", "StationNum", 48, 0},     {"Station Label", "Label", 70, 8},
    {"Input Label", "InLabel", 70, 8},    {"Hidden", "Hidden", 50, 0},
    {"System Input", "SysInput", 70, 20}, {"System Output", "SysOutput", 75, 20},
    {"Station Notes", "Notes", 175, 128},
};

}  // namespace

const Info& info(int column) { return kColumns[column]; }

}  // namespace AlphasColumns
