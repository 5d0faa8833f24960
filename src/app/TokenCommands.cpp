#include "app/TokenCommands.h"

#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "control/OutputLocks.h"
#include "web/WebTokens.h"

#include <QCoreApplication>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The service's umask (its unit's UMask=): the files a command writes for
// it have the modes the service's own writes give them.
constexpr mode_t kServiceUmask = 0027;

// Run as root on a data folder another user owns (the service's
// /var/lib/orvtolk, owned by its system user), the command becomes that
// user for good before it touches a file, so that what it writes is the
// service's own. Empty when it may go on; else the refusal, with the
// command to use instead.
QString ActAsFolderOwner(const QString& dataFolder, const QString& program)
{
    if (::geteuid() != 0) return {};
    struct stat st = {};
    if (::stat(QFile::encodeName(dataFolder).constData(), &st) != 0 || st.st_uid == 0) return {};
    const passwd* pw = ::getpwuid(st.st_uid);
    const QString user = pw != nullptr ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid);
    if (pw == nullptr || ::initgroups(pw->pw_name, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 ||
        ::setuid(pw->pw_uid) != 0) {
        QStringList args = QCoreApplication::arguments().mid(1);
        return QStringLiteral(
                   "the folder %1 belongs to the user %2, and this command could not act as "
                   "that user; run it as %2: runuser -u %2 -- %3 %4")
            .arg(dataFolder, user, program, args.join(QLatin1Char(' ')));
    }
    ::umask(kServiceUmask);
    return {};
}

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
    if (const QString refused = ActAsFolderOwner(dataFolder, program); !refused.isEmpty())
        return fail(refused);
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
