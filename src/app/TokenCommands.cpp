/*
 * Carries out one token command against the token store of the data folder and returns the texts
 * and exit code instead of printing them. Results go to out, notices and errors to err. Every
 * failure leaves through the fail lambda with exit code 1.
 */
#include "app/TokenCommands.h"

#include "app/CommandLine.h"
#include "web/WebTokens.h"

TokenCommandResult RunTokenCommand(const CommandLine& cl, const QString& dataFolder, const QString& program)
{
    TokenCommandResult r;
    WebTokens tokens(dataFolder);
    QString error;
    const auto fail = [&](const QString& text) {
        r.exitCode = 1;
        r.err = program + QStringLiteral(": ") + text + QLatin1Char('\n');
        return r;
    };
    if (cl.tokenCommand == QLatin1String("add")) {
        const auto role = WebRoleFromName(cl.tokenRole);
        if (!role)
            return fail(
                QStringLiteral("the role is monitor, operator or engineer, not \"%1\"").arg(cl.tokenRole));
        const QString token = tokens.add(cl.tokenName, *role, &error);
        if (token.isEmpty()) return fail(error);
        // The token stands alone in out, so a script can capture it without the notice below.
        r.out = token + QLatin1Char('\n');
        r.err = QStringLiteral(
                    "%1: token \"%2\" (%3) made; it is shown this once and stored only as a hash in %4\n")
                    .arg(program, cl.tokenName, cl.tokenRole, tokens.path());
        return r;
    }
    if (cl.tokenCommand == QLatin1String("revoke")) {
        if (!tokens.revoke(cl.tokenName, &error)) return fail(error);
        r.err = QStringLiteral("%1: token \"%2\" revoked\n").arg(program, cl.tokenName);
        return r;
    }
    // Whatever is neither add nor revoke ends here as a listing; with no tokens, out stays empty
    // and the exit code 0.
    for (const WebTokens::Entry& e : tokens.entries())
        r.out += QStringLiteral("%1\t%2\t%3\n")
                     .arg(e.name, WebRoleName(e.role), e.created.toLocalTime().toString(Qt::ISODate));
    return r;
}
