// The activity log survives a hard kill: the real program against the
// simulator, a panel sending a stream of takes, SIGKILL in the middle of it.
// The file holds every record up to its last complete line, in order.
#include "ProgramRun.h"

#include "../app/SimProcess.h"
#include "panel/PanelCodec.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// The take text the log gives take k of the stream.
QString takeOf(int k)
{
    return QStringLiteral("input %1 to output %2, mode 0x02 (listen on)")
        .arg(k % 60 + 1)
        .arg(k / 60 % 60 + 1);
}

TEST(ActivityKill, AHardKillLeavesEveryRecordUpToTheLastCompleteLine)
{
    ProgramRun run;
    const QString link = run.file("switcher");
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), link, {}));
    const int ipPort = freeTcpPort();
    ASSERT_TRUE(run.prepare(link, ipPort));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();

    QTcpSocket panel;
    panel.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(ipPort));
    ASSERT_TRUE(panel.waitForConnected(3000));
    ASSERT_TRUE(waitUntil([&] { return panel.bytesAvailable() > 0; }, 3000));
    panel.readAll();
    panel.write(PanelCodec::identifyAnswer(30));
    const QString logFile = run.dataFolder() + QStringLiteral("/Tolkctl/activity.log");
    const auto takesInFile = [&] {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("\tTake\t") : 0;
    };
    // Takes keep coming while the program is killed.
    int sent = 0;
    while (takesInFile() < 300 && sent < 3000) {
        for (int i = 0; i < 20; ++i, ++sent)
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
        // Every take the program recorded, in the order the panel sent them.
        ASSERT_TRUE(fields[2].endsWith(takeOf(takes))) << fields[2].toStdString() << " / " << takes;
        ++takes;
    }
    EXPECT_GE(takes, 300);
    EXPECT_TRUE(QString::fromUtf8(all).contains(QStringLiteral("\tProgram\tStarted, version ")));
}

}  // namespace
