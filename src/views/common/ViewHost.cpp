#include "views/common/ViewHost.h"

#include "serial/SwitcherLink.h"

void ViewHost::sendTables(const QString&, const QString& what, const std::function<int()>& send)
{
    link().sendWithPollOff(what, send);
}
