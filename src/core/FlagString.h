#pragma once

#include <QString>

// Flag strings as the Stations table keeps them (buttons, optos, inhibits,
// relays): character k is "1" when position k is selected; any other
// character (or none) means clear.
namespace ButtonsFlags {

bool isSet(const QString& flags, int k);
// `flags` with character k replaced by "1" or "0"; a shorter text (a null
// field reads as empty) is first filled up with "0" to `length` characters,
// so the position always lands where the switcher expects it.
QString with(QString flags, int k, bool on, int length);
// The lowest k in 1..count whose character is "1", or 0 when there is none.
int lowestSet(const QString& flags, int count);

}  // namespace ButtonsFlags
