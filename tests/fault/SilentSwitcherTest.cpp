// A switcher that falls silent while the program still asks it for its map
// or its tally: right after its map, before its first tally; and after one
// stray frame while it was already silent. Each time the real program says
// within a few seconds that the switcher is not connected, on the desk's
// status bar, in the web API and to the panels, and once the switcher
// answers again the link comes back up with its map.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

constexpr int kReportedWithinMs = 5000;

// The panel client's answer to one link poll ("link up", "link down"), or
// what went wrong.
QString panelLinkPoll(int port)
{
    QProcess p;
    p.start(QStringLiteral(PANEL_CLIENT_PATH),
            {QStringLiteral("--port"), QString::number(port), QStringLiteral("--timeout"),
             QStringLiteral("5000"), QStringLiteral("poll")});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return QStringLiteral("<timeout>");
    }
    const QStringList lines = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (p.exitCode() != 0) return QStringLiteral("<exit %1>").arg(p.exitCode());
    return lines.contains(QLatin1String("link up"))     ? QStringLiteral("link up")
           : lines.contains(QLatin1String("link down")) ? QStringLiteral("link down")
                                                        : lines.join(QLatin1Char('|'));
}

// The "link" object of GET /api/v1/state; empty when the API did not answer.
QJsonObject apiLink(int port, const QByteArray& token)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(3000)) return {};
    socket.write(
        "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Authorization: Bearer " +
        token + "\r\n\r\n");
    QByteArray data;
    while (socket.waitForReadyRead(3000)) data += socket.readAll();
    data += socket.readAll();
    if (data.mid(9, 3) != "200") return {};
    return QJsonDocument::fromJson(data.mid(data.indexOf("\r\n\r\n") + 4))
        .object()
        .value(QStringLiteral("link"))
        .toObject();
}

class SilentSwitcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Silent from the start: the program's map requests go unanswered
        // until the test has the switcher send its map.
        ASSERT_TRUE(sim.start(QStringLiteral(SWITCHER_SIM_PATH), run.file("switcher"),
                              {QStringLiteral("--demo"), QStringLiteral("--silent")}));
        const QString data = run.homeFolder().file(QStringLiteral("desk"));
        ASSERT_TRUE(QDir().mkpath(data));
        ipPort = freePort();
        httpPort = freePort();
        ASSERT_GT(ipPort, 0);
        ASSERT_GT(httpPort, 0);
        ASSERT_NE(ipPort, httpPort);
        IniFile ini(data + QStringLiteral("/Orvtolk.ini"));
        const QString section = QStringLiteral("CONFIGURATION");
        ini.setValue(section, QStringLiteral("COM Device"), sim.link());
        ini.setValue(section, QStringLiteral("Softpanel Support"), QStringLiteral("Yes"));
        ini.setValue(section, QStringLiteral("IP Port"), QString::number(ipPort));
        ASSERT_TRUE(ini.save());
        QProcess add;
        add.start(QStringLiteral(ORVTOLKD_PATH),
                  {QStringLiteral("--data"), data, QStringLiteral("--add-token"), QStringLiteral("desk"),
                   QStringLiteral("monitor")});
        ASSERT_TRUE(add.waitForFinished(10000) && add.exitCode() == 0);
        token = add.readAllStandardOutput().trimmed();
        ASSERT_FALSE(token.isEmpty());

        ASSERT_TRUE(run.copyProgram());
        run.expectDevice(sim.link());
        run.setArguments(
            {QStringLiteral("--data"), data, QStringLiteral("--http-port"), QString::number(httpPort)});
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitForCount(run.notConnected(), 1, 20000)) << run.log().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !apiLink(httpPort, token).isEmpty(); }, 20000))
            << run.log().toStdString();
    }
    void TearDown() override
    {
        EXPECT_TRUE(run.terminate()) << run.log().toStdString();
        EXPECT_TRUE(run.messages().isEmpty()) << run.messages().join(QLatin1Char('\n')).toStdString();
    }

    // After the switcher's last words (at `since`), the status bar shows the
    // `n`-th "Not Connected" in time, and the API and a panel's link poll
    // say the link is down.
    void expectReportedDown(const QElapsedTimer& since, int n)
    {
        const int left = kReportedWithinMs - static_cast<int>(since.elapsed());
        EXPECT_TRUE(run.waitForCount(run.notConnected(), n, qMax(left, 0))) << run.log().toStdString();
        EXPECT_LE(since.elapsed(), kReportedWithinMs);
        const QJsonObject link = apiLink(httpPort, token);
        ASSERT_TRUE(link.contains(QStringLiteral("up")));
        EXPECT_FALSE(link.value(QStringLiteral("up")).toBool());
        EXPECT_EQ(panelLinkPoll(ipPort), QStringLiteral("link down"));
    }

    ProgramRun run;
    SimProcess sim;
    QByteArray token;
    int ipPort = 0;
    int httpPort = 0;
};

TEST_F(SilentSwitcher, SilenceAfterTheMapOrAfterAStrayFrameIsReportedDown)
{
    // The switcher sends its map and says nothing more: the program's tally
    // requests go unanswered.
    QElapsedTimer lastWords;
    ASSERT_TRUE(sim.command(QStringLiteral("send map")).isEmpty());
    lastWords.start();
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, kReportedWithinMs)) << run.log().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return apiLink(httpPort, token).value(QStringLiteral("mapComplete")).toBool(); },
                  kReportedWithinMs));
    expectReportedDown(lastWords, 2);

    // One stray map frame while silent: heard, so connected again for a
    // moment; its map requests go unanswered, so down again.
    ASSERT_TRUE(sim.command(QStringLiteral("xpoint 1 2 on")).isEmpty());
    lastWords.restart();
    ASSERT_TRUE(run.waitForCount(run.connected(), 2, kReportedWithinMs)) << run.log().toStdString();
    expectReportedDown(lastWords, 3);
    EXPECT_FALSE(apiLink(httpPort, token).value(QStringLiteral("mapComplete")).toBool());

    // It answers again: up, with its whole map.
    ASSERT_TRUE(sim.command(QStringLiteral("silent off")).isEmpty());
    EXPECT_TRUE(run.waitForCount(run.connected(), 3, 10000)) << run.log().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const QJsonObject link = apiLink(httpPort, token);
            return link.value(QStringLiteral("up")).toBool() &&
                   link.value(QStringLiteral("mapComplete")).toBool();
        },
        10000));
    EXPECT_EQ(panelLinkPoll(ipPort), QStringLiteral("link up"));
}

}  // namespace
