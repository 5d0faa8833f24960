// orvtolk: the operator and configuration program of the intercom switcher.
#include "app/ActivityLog.h"
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/DesktopPlatform.h"
#include "app/InstanceLock.h"
#include "app/RunRecord.h"
#include "app/Runtime.h"
#include "app/ScreenLog.h"
#include "app/StallProbe.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "app/TestChannel.h"
#include "app/TokenCommands.h"
#include "app/Version.h"
#include "core/System.h"
#include "net/DescriptorTable.h"
#include "views/main/FrmMain.h"
#include "views/main/FrmMainHooks.h"
#include "views/main/MainMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

namespace {

void print(std::FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// A message before the main window exists (the start ends after it).
void tellBeforeStart(Ui::Icon icon, const QString& text)
{
    const QString title = QStringLiteral("Orv Intercom Control Software");
    if (ScreenLog::MessageSink log = ScreenLog::messageSink()) {
        log(title, icon, text);
        return;
    }
    if (icon == Ui::Icon::Critical) {
        print(stderr, QStringLiteral("orvtolk: ") + FrmMain::displayText(text) + QLatin1Char('\n'));
        QMessageBox::critical(nullptr, title, FrmMain::displayText(text));
    } else {
        QMessageBox::information(nullptr, title, FrmMain::displayText(text));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread starts (see the header): a thousand connections
    // later never hold the event loop in accept().
    ReserveDescriptorTable();
    // The command line and the data folder come first, without a screen:
    // --help and --version work where no display is, and the folder is
    // chosen before anything reads or writes a file.
    CommandLine options;
    DataFolder data;
    {
        QCoreApplication probe(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("orvtolk"));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(kOrvVersion));
        options = ParseCommandLine(QCoreApplication::arguments());
        if (options.exitNow) {
            print(options.exitCode == 0 ? stdout : stderr, options.text);
            return options.exitCode;
        }
        // The web API's tokens are managed without a screen or a run.
        if (!options.tokenCommand.isEmpty()) {
            QCoreApplication::setApplicationName(QStringLiteral("Tolkctl"));
            data = MakeDataFolder(QCoreApplication::applicationDirPath(), options.dataFolder);
            if (data.path.isEmpty()) {
                print(stderr, QStringLiteral("orvtolk: no data folder: %1\n").arg(data.error));
                return 1;
            }
            const TokenCommandResult r =
                RunTokenCommand(options, AppPathFor(data.path), QStringLiteral("orvtolk"));
            print(stdout, r.out);
            print(stderr, r.err);
            return r.exitCode;
        }
        // Without a window system Qt would abort: say what is missing instead.
        const QString noScreen = DesktopPlatform::problem(options, DesktopPlatform::processEnvironment());
        if (!noScreen.isEmpty()) {
            print(stderr, noScreen);
            return 1;
        }
        QCoreApplication::setApplicationName(QStringLiteral("Tolkctl"));
        data = MakeDataFolder(QCoreApplication::applicationDirPath(), options.dataFolder);
        if (data.path.isEmpty()) {
            print(stderr,
                  QStringLiteral("orvtolk: no folder for Orvtolk.ini and Tolk.mdb: %1\n").arg(data.error));
            return 1;
        }
        if (const QString unsafe = UnsafeGuardFiles(AppPathFor(data.path)); !unsafe.isEmpty()) {
            print(stderr, QStringLiteral("orvtolk: not started: %1\n").arg(unsafe));
            return 1;
        }
    }

    auto platformGuard = std::make_unique<DesktopPlatform::StartGuard>();
    QApplication app(argc, argv);
    platformGuard.reset();
    QApplication::setApplicationName(QStringLiteral("Tolkctl"));
    QApplication::setOrganizationName(QStringLiteral("Tolkctl"));
    QApplication::setApplicationVersion(QString::fromLatin1(kOrvVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvintercom.orvtolk"));

    // One running program per data folder, settled before any file in it
    // is touched: a second start there hands over to the first and ends.
    const QString dataFolder = AppPathFor(data.path);
    InstanceLock lock(dataFolder);
    const InstanceLock::Outcome locked = lock.acquire();
    if (locked == InstanceLock::Outcome::HeldElsewhere) {
        tellBeforeStart(Ui::Icon::Information, lock.secondStartText());
        return 0;
    }
    // Without the lock a second copy could take the folder's working copy
    // from under this one: no run at all, and no file there touched.
    if (locked == InstanceLock::Outcome::Unavailable) {
        tellBeforeStart(Ui::Icon::Critical,
                        InstanceLock::unavailableText(dataFolder, lock.unavailableReason()));
        return 1;
    }

    System sys;
    sys.dataFolderReason = data.reason();
    sys.m.ComDeviceOverride = options.device;
    sys.m.HttpPortOverride = options.httpPort;
    sys.m.EmberPortOverride = options.emberPort;
    sys.m.RunSettings = options.runSettings;
    Runtime runtime(sys);
    ActivityLog activity(RunRecord::activityFolder(data));
    activity.watch(sys);
    activity.watchSessions(runtime);
    RunRecord::started(activity, Program::Desktop, data);
    if (!lock.takenOver().isEmpty()) activity.append(QStringLiteral("Program"), lock.takenOver());
    FrmMain frmMain(runtime, data.path);
    frmMain.setActivityLog(&activity);
    QObject::connect(&lock, &InstanceLock::showRequested, &frmMain, [&frmMain] {
        if (frmMain.isMinimized()) frmMain.showNormal();
        frmMain.raise();
        frmMain.activateWindow();
    });
    // Test hook, off by default: messages and status texts to standard error.
    if (ScreenLog::MessageSink log = ScreenLog::messageSink())
        frmMain.messages().setMessageSink(std::move(log));
    const std::unique_ptr<Ui> screenLog = ScreenLog::install(sys, frmMain.messages());

    // SIGTERM, SIGINT, SIGHUP and SIGQUIT close the main window, so the
    // normal shutdown runs.
    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &frmMain,
                     [&frmMain] { frmMain.requestClose(); });

    // The benchmarks' hooks, each off unless its environment variable is set
    // (ORV_STALL_PROBE, ORV_TEST_COMMANDS; see bench/).
    const std::unique_ptr<StallProbe> probe = StallProbe::fromEnvironment();
    const std::unique_ptr<TestChannel> channel = TestChannel::fromEnvironment();
    if (channel) new FrmMainHooks(frmMain, *channel, probe.get());  // owned by frmMain

    frmMain.start();
    const int status = QApplication::exec();
    // The run has stopped: what follows (the record, the destructors) is not
    // cut short by a second signal.
    signals_.enterTeardown();
    RunRecord::ended(activity);
    return status;
}
