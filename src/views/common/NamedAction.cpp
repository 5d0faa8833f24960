/*
 * Finds an action by object name at any depth below the owner and triggers it; the result is true
 * even when the action is disabled.
 */
#include "views/common/NamedAction.h"

#include <QAction>

bool triggerNamedAction(const QObject& owner, const QString& key)
{
    if (key.isEmpty()) return false;
    QAction* action = owner.findChild<QAction*>(key);
    if (action == nullptr) return false;
    action->trigger();
    return true;
}
