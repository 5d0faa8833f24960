// The serial device goes away under the running program (the simulator
// closes its pseudo-terminal, as a USB adapter pulled out does): the link
// goes down on the status bar, the program keeps running and tries the same
// device again every few seconds, and once a switcher is back on it the link
// comes up and the whole map is asked for again.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One panel-client run; its standard output, or "<exit N>" when it failed.
QString panelClient(int port, const QStringList& commands)
{
    QProcess p;
    p.start(QStringLiteral(PANEL_CLIENT_PATH),
            QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--timeout"),
                        QStringLiteral("5000")} +
                commands);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return QStringLiteral("<timeout>");
    }
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    return p.exitCode() == 0 ? out : out + QStringLiteral("<exit %1>").arg(p.exitCode());
}

// The line of the panel map for one output.
QString mapLine(const QString& map, int output)
{
    const QString head = QStringLiteral("  output %1 (").arg(output);
    for (const QString& l : map.split(QLatin1Char('\n')))
        if (l.startsWith(head)) return l;
    return QStringLiteral("<no output %1 in: %2>").arg(output).arg(map);
}

TEST(LinkVanishes, TheProgramReopensTheSameDeviceAndAsksForTheMapAgain)
{
    ProgramRun run;
    const QString link = run.file("switcher");
    auto sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(
        sim->start(QStringLiteral(SWITCHER_SIM_PATH), link, {QStringLiteral("--demo")}, /*quiet=*/false));
    const int ipPort = freePort();
    ASSERT_GT(ipPort, 0);
    ASSERT_TRUE(run.prepare(link, ipPort));
    ASSERT_TRUE(run.start());
    const QString firstDevice = QFileInfo(link).symLinkTarget();
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return sim->log().contains(QLatin1String("tally request")); }, 10000));
    // The studio's director talks to camera 1.
    EXPECT_TRUE(mapLine(panelClient(ipPort, {QStringLiteral("map")}), 5).endsWith(QLatin1String("inputs 1")));

    // Unplugged: the line goes, and its link with it (left behind, the link
    // would name a pseudo-terminal number that any new one may take).
    ASSERT_TRUE(sim->command(QStringLiteral("close")).isEmpty());
    ASSERT_FALSE(QFileInfo(link).isSymLink());
    ASSERT_TRUE(run.waitForCount(run.notConnected(), 2, 10000)) << run.log().toStdString();
    EXPECT_EQ(panelClient(ipPort, {QStringLiteral("poll")}), QStringLiteral("identify request\nlink down\n"));
    sim.reset();
    // Away for longer than a few retries; the program runs on, quietly.
    QTest::qWait(8000);
    ASSERT_TRUE(run.running()) << run.log().toStdString();

    // Plugged in again: a switcher on the same device path, since cleared
    // (no crosspoint made).
    SimProcess back;
    ASSERT_TRUE(back.start(QStringLiteral(SWITCHER_SIM_PATH), link, {}, /*quiet=*/false));
    const QString backDevice = QFileInfo(link).symLinkTarget();
    ASSERT_TRUE(waitUntil([&] { return back.log().contains(QLatin1String("map request")); }, 10000))
        << run.log().toStdString();
    ASSERT_TRUE(run.waitForCount(run.connected(), 2, 10000)) << run.log().toStdString();
    EXPECT_TRUE(panelClient(ipPort, {QStringLiteral("poll")}).endsWith(QLatin1String("\nlink up\n")));
    // The map the program holds is the new switcher's.
    const QString cleared = QStringLiteral("  output 5 (mode 0x00): inputs -");
    QString line;
    EXPECT_TRUE(waitUntil(
        [&] { return (line = mapLine(panelClient(ipPort, {QStringLiteral("map")}), 5)) == cleared; }, 10000))
        << line.toStdString();

    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    EXPECT_TRUE(run.messages().isEmpty()) << run.messages().join(QLatin1Char('\n')).toStdString();
    // The status bar said so at each step, and nothing else; the new
    // switcher's terminal may have another number than the old one's, and
    // then the path leads to another device, which it says too.
    QStringList statuses;
    for (const QString& l : run.log().split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("status: "))) statuses << l;
    QStringList expected{run.notConnected(), run.connected(), run.notConnected()};
    if (backDevice != firstDevice)
        expected << QStringLiteral(
                        "status: COM Device %1 now leads to another device (%2, was %3): its "
                        "crosspoint map is asked for again")
                        .arg(link, backDevice, firstDevice);
    expected << run.connected();
    EXPECT_EQ(statuses, expected) << run.log().toStdString();
}

}  // namespace
