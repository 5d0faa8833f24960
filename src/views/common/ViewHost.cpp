#include "views/common/ViewHost.h"

#include "control/OperatorCommands.h"

void ViewHost::sendTables(const QString&, const SendTable& table, const QString& origin)
{
    // The outcome is told by the link (status bar, activity log) and by the
    // senders' own boxes.
    (void)operatorCommands().send(table, Actor::desk(origin));
}
