// orvtolk: the operator and configuration program of the intercom switcher.
#include "app/ActivityLog.h"
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/InstanceLock.h"
#include "app/Runtime.h"
#include "app/ScreenLog.h"
#include "app/StallProbe.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "app/TestChannel.h"
#include "app/Version.h"
#include "core/System.h"
#include "views/FrmMain.h"
#include "views/FrmMainHooks.h"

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

}  // namespace

int main(int argc, char** argv)
{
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
        QCoreApplication::setApplicationName(QStringLiteral("Tolkctl"));
        data = MakeDataFolder(QCoreApplication::applicationDirPath(), options.dataFolder);
        if (data.path.isEmpty()) {
            print(stderr,
                  QStringLiteral("orvtolk: no folder for Orvtolk.ini and Tolk.mdb: %1\n").arg(data.error));
            return 1;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolkctl"));
    QApplication::setOrganizationName(QStringLiteral("Tolkctl"));
    QApplication::setApplicationVersion(QString::fromLatin1(kOrvVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvintercom.orvtolk"));

    // One running program per data folder, settled before any file in it
    // is touched: a second start there hands over to the first and ends.
    const QString dataFolder = AppPathFor(data.path);
    InstanceLock lock(dataFolder);
    if (lock.acquire() == InstanceLock::Outcome::HeldElsewhere) {
        const QString title = QStringLiteral("Orv Intercom Control Software");
        const QString text = InstanceLock::alreadyRunningText(dataFolder, lock.askOwnerToShow());
        if (ScreenLog::MessageSink log = ScreenLog::messageSink())
            log(title, Ui::Icon::Information, text);
        else
            QMessageBox::information(nullptr, title, FrmMain::displayText(text));
        return 0;
    }

    System sys;
    sys.dataFolderReason = data.reason();
    sys.m.ComDeviceOverride = options.device;
    Runtime runtime(sys);
    // The activity log of the run, in the per-user data folder whatever
    // folder holds the configuration; a run given --data DIR keeps it there
    // too and leaves the per-user folder alone.
    ActivityLog activity(data.kind == DataFolder::Kind::Explicit ? data.path : ActivityLog::userFolder());
    activity.watch(sys);
    activity.watchSessions(runtime);
    activity.append(QStringLiteral("Program"),
                    QStringLiteral("Started, version %1, configuration in %2 (%3)")
                        .arg(QString::fromLatin1(kOrvVersion), data.path, data.reason()));
    FrmMain frmMain(runtime, data.path);
    frmMain.setActivityLog(&activity);
    QObject::connect(&lock, &InstanceLock::showRequested, &frmMain, [&frmMain] {
        if (frmMain.isMinimized()) frmMain.showNormal();
        frmMain.raise();
        frmMain.activateWindow();
    });
    // Test hook, off by default: messages and status texts to standard error.
    if (ScreenLog::MessageSink log = ScreenLog::messageSink()) frmMain.setMessageSink(std::move(log));
    const std::unique_ptr<Ui> screenLog = ScreenLog::install(sys, frmMain);

    // SIGTERM and SIGINT close the main window, so the normal shutdown runs.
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
    activity.append(QStringLiteral("Program"), QStringLiteral("Ended"));
    return status;
}
