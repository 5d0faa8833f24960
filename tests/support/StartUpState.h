#pragma once

#include "core/SystemModel.h"

#include <cstdint>

// The model as start-up leaves it over a new database: the DbInfo counts
// (with `channels` channels), the fixed counts, every gain at 64 and the
// crosspoint arrays sized and clear.
inline void applyStartUpCounts(SystemModel& m, int channels = 64)
{
    m.StationCount = 64;
    m.ChannelCount = static_cast<int16_t>(channels);
    m.LabelCount = 128;
    m.InCount = 64;
    m.OutCount = 64;
    m.ButtonCount = 32;
    m.ChkBoxCount = 64;
    m.RelayCount = 64;
    m.OptoCount = 64;
    m.GainMap.fill(64);
    m.sizeXpointArrays();
}
