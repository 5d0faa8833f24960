// orvtolkd: the service of the intercom switcher's operator program, for a
// machine without a screen: the serial link and its supervision, the panel
// service, the activity log and the sessions, started and stopped by systemd.
#include "app/ActivityLog.h"
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/InstanceLock.h"
#include "app/RunRecord.h"
#include "app/Runtime.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "app/TestChannel.h"
#include "app/TokenCommands.h"
#include "app/Version.h"
#include "core/System.h"
#include "net/DescriptorTable.h"
#include "service/JournalUi.h"
#include "service/ServiceRun.h"
#include "service/SystemdNotifier.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using Priority = JournalUi::Priority;

QString signalName(int sig)
{
    switch (sig) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGQUIT: return QStringLiteral("SIGQUIT");
    default: return QStringLiteral("signal %1").arg(sig);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread starts (see the header): a thousand connections
    // later never hold the event loop in accept().
    ReserveDescriptorTable();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvtolkd"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kOrvVersion));
    const CommandLine options = ParseCommandLine(QCoreApplication::arguments(), Program::Service);
    if (options.exitNow) {
        std::fputs(options.text.toLocal8Bit().constData(), options.exitCode == 0 ? stdout : stderr);
        return options.exitCode;
    }
    // The same folders as the desktop program's: the per-user folder of
    // "Tolkctl" unless --data names one (as the unit does).
    QCoreApplication::setApplicationName(QStringLiteral("Tolkctl"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolkctl"));
    const DataFolder data = MakeDataFolder(QCoreApplication::applicationDirPath(), options.dataFolder);
    if (data.path.isEmpty()) {
        JournalUi::write(
            Priority::Error,
            QStringLiteral("orvtolkd: no folder for Orvtolk.ini and Tolk.mdb: %1").arg(data.error));
        return 1;
    }

    // The web API's tokens are managed without a run.
    if (!options.tokenCommand.isEmpty()) {
        const TokenCommandResult r =
            RunTokenCommand(options, AppPathFor(data.path), QStringLiteral("orvtolkd"));
        std::fputs(r.out.toLocal8Bit().constData(), stdout);
        std::fputs(r.err.toLocal8Bit().constData(), stderr);
        return r.exitCode;
    }

    // One running program per data folder, the desktop program or this one.
    const QString dataFolder = AppPathFor(data.path);
    if (const QString unsafe = UnsafeGuardFiles(dataFolder); !unsafe.isEmpty()) {
        JournalUi::write(Priority::Error, QStringLiteral("orvtolkd: not started: %1").arg(unsafe));
        return 1;
    }
    InstanceLock lock(dataFolder);
    lock.setWindowless();
    const InstanceLock::Outcome locked = lock.acquire();
    if (locked == InstanceLock::Outcome::HeldElsewhere) {
        JournalUi::write(Priority::Error, QStringLiteral("orvtolkd: not started: ") +
                                              InstanceLock::alreadyRunningText(dataFolder, false) +
                                              QStringLiteral(" (process %1)").arg(lock.ownerPid()));
        return 1;
    }
    // Without the lock a second program could take the folder's working copy.
    if (locked == InstanceLock::Outcome::Unavailable) {
        JournalUi::write(Priority::Error,
                         QStringLiteral("orvtolkd: not started: ") +
                             InstanceLock::unavailableText(dataFolder, lock.unavailableReason()));
        return 1;
    }

    System sys;
    sys.dataFolderReason = data.reason();
    sys.m.ComDeviceOverride = options.device;
    sys.m.IpPortOverride = options.ipPort;
    sys.m.HttpPortOverride = options.httpPort;
    sys.m.EmberPortOverride = options.emberPort;
    sys.m.RunSettings = options.runSettings;
    SystemdNotifier notifier;
    Runtime runtime(sys);
    ActivityLog activity(RunRecord::activityFolder(data));
    activity.watch(sys);
    activity.watchSessions(runtime);
    RunRecord::started(activity, Program::Service, data);
    JournalUi ui(sys);
    ui.setActivityLog(&activity);
    JournalUi::write(Priority::Info, QStringLiteral("orvtolkd %1: configuration in %2 (%3)")
                                         .arg(QString::fromLatin1(kOrvVersion), data.path, data.reason()));
    // A stale lock taken over is recorded as the desktop program records it,
    // and said in the journal.
    if (!lock.takenOver().isEmpty()) {
        activity.append(QStringLiteral("Program"), lock.takenOver());
        JournalUi::write(Priority::Warning, QStringLiteral("orvtolkd: ") + lock.takenOver());
    }

    ServiceRun run(runtime, ui, notifier, data.path);
    QObject::connect(
        &run, &ServiceRun::stopped, &app, [&run] { QCoreApplication::exit(run.exitCode()); },
        Qt::QueuedConnection);
    // SIGTERM (systemctl stop), SIGINT, SIGHUP and SIGQUIT stop the service in order.
    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &run,
                     [&run](int sig) { run.stop(signalName(sig)); });
    // The test hook, off unless ORV_TEST_COMMANDS names its socket.
    const std::unique_ptr<TestChannel> channel = TestChannel::fromEnvironment();
    if (channel) run.attach(*channel);

    run.start();
    const int status = QCoreApplication::exec();
    // The run has stopped: what follows (the record, the destructors) is not
    // cut short by a second signal.
    signals_.enterTeardown();
    RunRecord::ended(activity);
    return status;
}
