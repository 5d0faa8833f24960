// The live state the switcher sends: crosspoint map, gains and tally, stored
// in the system model.
#include "core/System.h"
#include "core/Tables.h"
#include "core/Ui.h"
#include "serial/Counts.h"
#include "serial/Frames.h"
#include "serial/HandlerSupport.h"
#include "serial/InboundHandlers.h"

#include <algorithm>

namespace {

// The crosspoint arrays are sized for ChannelCount at start-up; anything else
// (no database, refused counts) leaves nothing to store into.
bool xpointArraysFit(const SystemModel& m)
{
    // Modes are indexed by output number from 1, so slot 0 stays spare and 64 channels need at
    // least 65 entries, while the map is sized by the channel count itself.
    return CountsAreUsable(m) && m.XpointMap.size() == m.ChannelCount &&
           static_cast<int>(m.XpointModes.size()) > m.ChannelCount;
}

}  // namespace

bool ReceiveXpointMap(System& sys, const QByteArray& frame)
{
    auto description = [](int n) { return QStringLiteral("Output %1 Crosspoint Map").arg(n); };
    const int bytes = static_cast<int>(frame.size());
    XpointMapFrame f;
    const int status =
        xpointArraysFit(sys.m) ? ParseXpointMapFrame(frame, FrameCounts::of(sys.m), &f) : StatusSizeError;
    if (status != StatusOk) {
        // The next poll asks for the whole map again.
        sys.m.MapComplete = false;
        ReportFrame(sys, SwitcherTable::Crosspoints, f.output, description(f.output), bytes, status);
        return false;
    }
    const int n = f.output;
    sys.m.XpointModes[static_cast<size_t>(n)] = static_cast<uint8_t>(f.mode);
    for (int i = 1; i <= sys.m.ChannelCount; ++i)
        sys.m.XpointMap.at(n, i) = f.inputs.at(i - 1) == QLatin1Char('1') ? 1 : 0;
    ReportFrame(sys, SwitcherTable::Crosspoints, n, description(n), bytes, StatusOk);
    // Whole once its last output has come, and so already for those who
    // follow that output's change.
    if (n == sys.m.ChannelCount) sys.m.MapComplete = true;
    emit sys.live.mapChanged(n, f.mode);
    return true;
}

bool ReceiveGainSettings(System& sys, const QByteArray& frame)
{
    if (!CountsAreUsable(sys.m)) return false;
    GainSettingsFrame f;
    if (ParseGainSettingsFrame(frame, FrameCounts::of(sys.m), &f) != StatusOk) return false;
    const size_t n = std::min(f.gains.size(), sys.m.GainMap.size());
    for (size_t k = 0; k < n; ++k) {
        sys.m.GainMap[k] = static_cast<int16_t>(f.gains[k]);
        sys.m.GainKnown[k] = true;
    }
    emit sys.live.gainsChanged();
    ReportFrame(sys, SwitcherTable::Gains, 0, QStringLiteral("DCA Gain Settings"),
                static_cast<int>(frame.size()), StatusOk);
    return true;
}

bool ReceiveTally(System& sys, const QByteArray& frame)
{
    TallyFrame f;
    const int status = ParseTallyFrame(frame, &f);
    if (status != StatusOk) {
        ReportFrame(sys, SwitcherTable::Tally, 0, QStringLiteral("KDT Responding Tally Info"),
                    static_cast<int>(frame.size()), status);
        return false;
    }
    // Tally slots count from 1, so value 0 of the frame lands in slot 1. Only the value 1 sets a
    // slot; other values clear it.
    for (size_t k = 1; k <= f.values.size(); ++k) sys.m.KdtTally[k] = f.values[k - 1] == 1;
    emit sys.live.tallyChanged();
    sys.m.TallyReceived = true;
    ReportFrame(sys, SwitcherTable::Tally, 0, QStringLiteral("KDT Responding Tally"),
                static_cast<int>(frame.size()), StatusOk);
    return true;
}
