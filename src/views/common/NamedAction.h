#pragma once

#include <QString>

class QObject;

// Commands are QActions named by their key ("ID_Take", "ID_SendData"): the
// menus, the toolbars and their shortcuts trigger them, and whoever holds
// only the key (a test, the test channel) finds the action by that name.
//
// Triggers the action named `key` among the children of `owner` (its
// toolbars' actions included), as a click would: a disabled action does
// nothing. False when `owner` has no action of that name.
bool triggerNamedAction(const QObject& owner, const QString& key);
