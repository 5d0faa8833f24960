/*
 * Reads and changes flag texts by 1-based position, with positions outside the text reading as
 * clear.
 */
#include "core/FlagString.h"

#include <algorithm>

namespace ButtonsFlags {

bool isSet(const QString& flags, int k)
{
    return k >= 1 && k <= flags.size() && flags.at(k - 1) == QLatin1Char('1');
}

QString with(QString flags, int k, bool on, int length)
{
    if (k < 1) return flags;
    // Growing to k even beyond `length` keeps the write below in range: "1" with k 3 and length 2
    // becomes "101".
    const int needed = std::max(length, k);
    if (flags.size() < needed) flags += QString(needed - flags.size(), QLatin1Char('0'));
    flags[k - 1] = on ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

int lowestSet(const QString& flags, int count)
{
    for (int k = 1; k <= count; ++k)
        if (isSet(flags, k)) return k;
    return 0;
}

}  // namespace ButtonsFlags
