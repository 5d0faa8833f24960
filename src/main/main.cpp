// orvtolk: the operator and configuration program of the intercom switcher.
#include "app/InstanceLock.h"
#include "app/Runtime.h"
#include "app/ScreenLog.h"
#include "app/StallProbe.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "app/TestChannel.h"
#include "core/System.h"
#include "views/FrmMain.h"
#include "views/FrmMainHooks.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolkctl"));
    QApplication::setOrganizationName(QStringLiteral("Tolkctl"));

    // One running program per data folder, settled before any file in it
    // is touched: a second start there hands over to the first and ends.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString dataFolder = AppPathFor(programFolder);
    InstanceLock lock(dataFolder);
    if (lock.acquire() == InstanceLock::Outcome::HeldElsewhere) {
        const QString title = QStringLiteral("Orv Intercom Control Software");
        const QString text = InstanceLock::alreadyRunningText(dataFolder, lock.askOwnerToShow());
        if (ScreenLog::MessageSink log = ScreenLog::messageSink()) log(title, Ui::Icon::Information, text);
        else QMessageBox::information(nullptr, title, FrmMain::displayText(text));
        return 0;
    }

    System sys;
    Runtime runtime(sys);
    FrmMain frmMain(runtime, programFolder);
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
    return QApplication::exec();
}
