/*
 * Words the result of a send, and `report` passes the finished text to the status bar and the
 * activity log.
 */
#include "serial/SendOutcome.h"

#include "core/System.h"
#include "core/Ui.h"

namespace SendOutcome {

QString tables(int count)
{
    return count == 1 ? QStringLiteral("1 table") : QStringLiteral("%1 tables").arg(count);
}

QString sent(const QString& what, int count) { return what + QStringLiteral(" sent: ") + tables(count); }

QString notSent(const QString& what) { return what + QStringLiteral(" not sent"); }

QString cutOff(const QString& what, int count)
{
    return what + QStringLiteral(" not sent in full: the line to the switcher was lost with ") +
           tables(count) + QStringLiteral(" on their way");
}

void report(System& sys, const QString& text)
{
    // Without a user interface the status bar message is skipped, but the log record still goes
    // out.
    if (sys.ui != nullptr) sys.ui->showStatusMessage(text);
    emit sys.live.noted(QStringLiteral("Send"), text);
}

}  // namespace SendOutcome
