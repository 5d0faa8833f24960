#include "app/TokenCommands.h"

#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "control/OutputLocks.h"
#include "web/WebTokens.h"

namespace {

TokenCommandResult ConfirmLocks(const QString& dataFolder, const QString& program)
{
    TokenCommandResult r;
    const auto fail = [&](const QString& text) {
        r.exitCode = 1;
        r.err += program + QStringLiteral(": ") + text + QLatin1Char('\n');
        return r;
    };
    // A running program keeps its locks in memory: it is confirmed there.
    InstanceLock lock(dataFolder);
    lock.setWindowless();
    const InstanceLock::Outcome held = lock.acquire();
    if (held == InstanceLock::Outcome::HeldElsewhere)
        return fail(
            QStringLiteral("a program runs on this folder: confirm the locks at its crosspoint view or "
                           "with POST /api/v1/locks/confirm"));
    if (held == InstanceLock::Outcome::Unavailable)
        return fail(InstanceLock::unavailableText(dataFolder, lock.unavailableReason()));
    OutputLocks locks(dataFolder);
    QString error;
    if (!locks.load(&error) && !error.isEmpty())
        r.err += program + QStringLiteral(": ") + error + QLatin1Char('\n');
    if (!locks.unknown()) {
        r.err += program + QStringLiteral(": the output locks are known; nothing to confirm\n");
        return r;
    }
    if (!locks.confirmUnknown(&error)) return fail(error);
    r.err += program + QStringLiteral(": output locks confirmed; no output is locked\n");
    return r;
}

}  // namespace

TokenCommandResult RunTokenCommand(const CommandLine& cl, const QString& dataFolder, const QString& program)
{
    TokenCommandResult r;
    WebTokens tokens(dataFolder);
    QString error;
    const auto fail = [&](const QString& text) {
        r.exitCode = 1;
        r.err += program + QStringLiteral(": ") + text + QLatin1Char('\n');
        return r;
    };
    // A damaged token file is said, whatever the command.
    tokens.setNoticeHandler(
        [&](const QString& text) { r.err += program + QStringLiteral(": ") + text + QLatin1Char('\n'); });
    if (cl.tokenCommand == QLatin1String("confirm-locks")) return ConfirmLocks(dataFolder, program);
    if (cl.tokenCommand == QLatin1String("add")) {
        const auto role = WebRoleFromName(cl.tokenRole);
        if (!role)
            return fail(
                QStringLiteral("the role is monitor, operator or engineer, not \"%1\"").arg(cl.tokenRole));
        const QString token = tokens.add(cl.tokenName, *role, &error);
        if (token.isEmpty()) return fail(error);
        r.out = token + QLatin1Char('\n');
        r.err += QStringLiteral(
                     "%1: token \"%2\" (%3) made; it is shown this once and stored only as a hash in %4\n")
                     .arg(program, cl.tokenName, cl.tokenRole, tokens.path());
        return r;
    }
    if (cl.tokenCommand == QLatin1String("revoke")) {
        if (!tokens.revoke(cl.tokenName, &error)) return fail(error);
        r.err += QStringLiteral("%1: token \"%2\" revoked\n").arg(program, cl.tokenName);
        return r;
    }
    for (const WebTokens::Entry& e : tokens.entries())
        r.out += QStringLiteral("%1\t%2\t%3\n")
                     .arg(e.name, WebRoleName(e.role), e.created.toLocalTime().toString(Qt::ISODate));
    return r;
}
