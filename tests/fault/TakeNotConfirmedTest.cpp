// A take the switcher never confirms is reported: the real program (with
// its screen log) against a simulator that has fallen silent, a panel's take
// on loopback, and the record "... not confirmed by the switcher" in the
// activity log file once the switcher's second to confirm it is up, naming
// the panel it came from; a take from the test command channel is followed
// the same way.
#include "ProgramRun.h"

#include "panel/PanelCodec.h"
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// The switcher has a second to confirm a take (TakeTracker's default); how
// soon after it the record comes is the program's timer, not a bound here.
constexpr qint64 kSecondToConfirmMs = 1000;

TEST(TakeNotConfirmed, APanelsTakeToASilentSwitcherIsRecordedNotConfirmedOnceItsSecondIsUp)
{
    ProgramRun run;
    const QString link = run.file("switcher");
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), link, {}));
    const int ipPort = freePort();
    ASSERT_TRUE(run.prepare(link, ipPort));
    const QString socket = run.homeFolder().file(QStringLiteral("commands"));
    run.setEnvironment(QStringLiteral("ORV_TEST_COMMANDS"), socket);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();

    QTcpSocket panel;
    ASSERT_TRUE(connectAutomationPanel(panel, ipPort));
    const QString logFile = run.dataFolder() + QStringLiteral("/Tolkctl/activity.log");
    const auto logText = [&] {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return logText().contains(QLatin1String("automation connection")); }, 3000))
        << logText().toStdString();

    EXPECT_TRUE(sim.command(QStringLiteral("silent on")).isEmpty());
    // Listen on: output 5 <- input 3 (0-based on the wire).
    panel.write(PanelCodec::takeRequest(0x24, 2, 4));
    panel.flush();
    QElapsedTimer t;
    t.start();
    const QString said =
        QStringLiteral(" not confirmed by the switcher (mode 0x02, sent by Panel slot 1 (127.0.0.1:");
    ASSERT_TRUE(waitUntil([&] { return logText().contains(said); }, 30000)) << logText().toStdString();
    EXPECT_GE(t.elapsed(), kSecondToConfirmMs);
    const QString text = logText();
    EXPECT_TRUE(
        text.contains(QStringLiteral("\tTake\tTake output 5 Sta. 005 \u2190 input 3 Inpt 003") + said))
        << text.toStdString();

    // The same for a take from the test command channel.
    QLocalSocket commands;
    ASSERT_TRUE(connectCommands(commands, socket));
    commands.write("take 4 6 2\n");
    ASSERT_TRUE(commands.waitForBytesWritten(2000));
    ASSERT_TRUE(waitUntil([&] { return commands.canReadLine(); }, 3000));
    EXPECT_EQ(commands.readLine().trimmed(), QByteArray("ok sent"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return logText().contains(
                QStringLiteral("\tTake\tTake output 6 Sta. 006 \u2190 input 4 Inpt 004 not "
                               "confirmed by the switcher (mode 0x02, sent by Test channel)"));
        },
        30000))
        << logText().toStdString();
    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
}

}  // namespace
