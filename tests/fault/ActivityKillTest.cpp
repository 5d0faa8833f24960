// The activity log survives a hard kill: the real program against the
// simulator, a panel sending a stream of takes, SIGKILL in the middle of it.
// The file holds every record up to its last complete line, in order.
#include "ProgramRun.h"

#include "panel/PanelCodec.h"
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// The take text the log gives take k of the stream.
QString takeOf(int k)
{
    return QStringLiteral("input %1 to output %2 (listen on, mode 0x02)")
        .arg(k % 60 + 1)
        .arg(k / 60 % 60 + 1);
}

TEST(ActivityKill, AHardKillLeavesEveryRecordUpToTheLastCompleteLine)
{
    ProgramRun run;
    const QString link = run.file("switcher");
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), link, {}));
    const int ipPort = freePort();
    ASSERT_TRUE(run.prepare(link, ipPort));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();

    QTcpSocket panel;
    ASSERT_TRUE(connectAutomationPanel(panel, ipPort));
    const QString logFile = run.dataFolder() + QStringLiteral("/Tolkctl/activity.log");
    const auto takesInFile = [&] {
        QFile f(logFile);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QByteArray all = f.readAll();
        // The panel's takes, not the records of those the switcher was late to confirm.
        return static_cast<int>(all.count("\tTake\t") - all.count(" not confirmed by the switcher "));
    };
    // Takes keep coming while the program is killed. The program takes one
    // panel message a tick, so on a loaded machine the panel keeps no more
    // than a few hundred ahead of what the file holds.
    int sent = 0;
    QElapsedTimer waited;
    waited.start();
    for (int recorded = 0; (recorded = takesInFile()) < 300 && waited.elapsed() < 30000;) {
        for (int i = 0; i < 20 && sent - recorded < 400; ++i, ++sent)
            panel.write(PanelCodec::takeRequest(0x24, sent % 60, sent / 60 % 60));
        panel.flush();
        QTest::qWait(10);
    }
    run.killHard();
    ASSERT_EQ(run.exitStatus(), QProcess::CrashExit);

    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // A line cut short by the kill may follow the last newline, nothing else.
    const QList<QByteArray> lines = all.left(all.lastIndexOf('\n')).split('\n');
    int takes = 0;
    for (const QByteArray& raw : lines) {
        const QStringList fields = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 3) << raw.toStdString();
        ASSERT_TRUE(QDateTime::fromString(fields[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid());
        if (fields[1] != QLatin1String("Take")) continue;
        // A take the switcher was late to confirm under the burst has a
        // record of its own; the takes themselves are what is counted.
        if (fields[2].contains(QLatin1String(" not confirmed by the switcher "))) continue;
        // Every take the program recorded, in the order the panel sent them.
        ASSERT_TRUE(fields[2].endsWith(takeOf(takes))) << fields[2].toStdString() << " / " << takes;
        ++takes;
    }
    EXPECT_GE(takes, 300);
    EXPECT_TRUE(QString::fromUtf8(all).contains(QStringLiteral("\tProgram\tStarted, version ")));
}

}  // namespace
