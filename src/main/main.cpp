// orvtolk: the operator and configuration program of the intercom switcher.
#include "app/Runtime.h"
#include "app/ScreenLog.h"
#include "app/StallProbe.h"
#include "app/TerminationSignals.h"
#include "app/TestChannel.h"
#include "core/System.h"
#include "views/FrmMain.h"
#include "views/FrmMainHooks.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolkctl"));
    QApplication::setOrganizationName(QStringLiteral("Tolkctl"));

    System sys;
    Runtime runtime(sys);
    FrmMain frmMain(runtime, QCoreApplication::applicationDirPath());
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
