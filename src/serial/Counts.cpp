/*
 * Tests six counts in a fixed order and turns the first one out of range into a sentence; an empty
 * string stands for no problem.
 */
#include "serial/Counts.h"

#include "core/SystemModel.h"

namespace {

QString groupsOfEight(const char* name, int value)
{
    // The lower bound matters for zero, which would pass the remainder test on its own.
    if (value >= 8 && value <= kMaxChannels && value % 8 == 0) return {};
    return QStringLiteral("%1 is %2; it must be a multiple of 8 from 8 to %3.")
        .arg(QLatin1String(name))
        .arg(value)
        .arg(kMaxChannels);
}

QString within(const char* name, int value, int low, int high)
{
    if (value >= low && value <= high) return {};
    return QStringLiteral("%1 is %2; it must be from %3 to %4.")
        .arg(QLatin1String(name))
        .arg(value)
        .arg(low)
        .arg(high);
}

}  // namespace

QString CountsProblem(const SystemModel& m)
{
    // The list is built in full before the loop starts, so its order alone decides which offending
    // count is named.
    for (const QString& p :
         {groupsOfEight("StationCount", m.StationCount), groupsOfEight("ChannelCount", m.ChannelCount),
          within("LabelCount", m.LabelCount, 1, kMaxLabelCount), within("ButtonCount", m.ButtonCount, 1, 32),
          groupsOfEight("RelayCount", m.RelayCount), within("OptoCount", m.OptoCount, 1, 64)}) {
        if (!p.isEmpty()) return p;
    }
    return {};
}
