// The panel-client tool against the panel service on loopback.
#include "PanelHarness.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// What one run of the tool left behind, filled in by runClient once the process has ended.
struct ClientRun {
    // Stays -1 when the tool could not be started, and is set to -1 when it crashed, so neither
    // passes for a real exit code.
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the tool and lets the service work while it runs.
ClientRun runClient(PanelHarness& h, const QStringList& args,
                    const std::function<void(QProcess&)>& whileRunning = {})
{
    QProcess p;
    p.start(QStringLiteral(PANEL_CLIENT_PATH),
            QStringList{QStringLiteral("--port"), QString::number(h.tcpPort()), QStringLiteral("--timeout"),
                        QStringLiteral("3000")} +
                args);
    ClientRun r;
    // A client refusing its arguments may have ended by the first look.
    if (!spinUntil([&] { return p.state() != QProcess::Starting; }, 5000) ||
        p.error() == QProcess::FailedToStart)
        return r;
    // Runs on the test's thread with the tool already started; a callback that has to wait must
    // spin the event loop itself, as spinUntil does.
    if (whileRunning) whileRunning(p);
    // The service lives in this thread, so its sockets and timers need the event loop. A blocking
    // waitForFinished() would leave the tool without answers.
    spinUntil([&] { return p.state() == QProcess::NotRunning; }, 20000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace

TEST(PanelClientTool, RequestsTablesAndSendsATake)
{
    PanelHarness h;
    // Output 3 hears input 9: the map is indexed output first, both counted from 1.
    h.sys.m.XpointMap.at(3, 9) = 1;
    h.sys.m.XpointModes[3] = 0x02;
    ASSERT_TRUE(h.listen());
    const ClientRun r = runClient(
        h, {QStringLiteral("--kind"), QStringLiteral("51"), QStringLiteral("poll"), QStringLiteral("map"),
            QStringLiteral("outputs"), QStringLiteral("buttons"), QStringLiteral("take"),
            QStringLiteral("plisten-on"), QStringLiteral("4"), QStringLiteral("8")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    // Each entry need only begin some line, so "station list (64): 1 2 3" matches although the
    // list goes on. The order of the lines is not checked.
    for (const char* line :
         {"identify request", "link up", "map of 64 outputs", "  output 3 (mode 0x02): inputs 9",
          "  output 4 (mode 0x00): inputs -", "output labels (64)", "   64  \"Sta. 064\"",
          "station list (64): 1 2 3", "button tables (2048 buttons)",
          "  station  2 button 32: Talk, first 32, stations 32",
          "take: command 0x25, input 4, output 8 (mode 0x8a to the switcher)",
          "take passed to the switcher"}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString& l) { return l.startsWith(QLatin1String(line)); }))
            << line << "\n"
            << r.out.left(2000).toStdString();
    }
    // Numbers go out counted from 0: output 8 as 07, input 4 as 03. Mode 0x8A is split into its
    // low seven bits, 0A, and its top bit, 01.
    EXPECT_EQ(h.port.takeWritten(), bytes({0xFD, 0x0A, 0x01, 0x07, 0x00, 0x03, 0x00, 0x14, 0xFF}));
}

TEST(PanelClientTool, WatchPrintsNotificationsAsTheyArrive)
{
    PanelHarness h;
    h.sys.m.XpointMap.at(5, 2) = 1;
    h.sys.m.XpointMap.at(5, 60) = 1;
    ASSERT_TRUE(h.listen());
    const ClientRun r =
        runClient(h, {QStringLiteral("--raw"), QStringLiteral("watch"), QStringLiteral("2")}, [&](QProcess&) {
            // The map is sent only once the tool holds slot 1 and has identified itself, so there
            // is a panel to receive it.
            ASSERT_TRUE(spinUntil([&] { return h.sys.m.PanelCount == 1 && h.session(1).Identified; }));
            h.service->sendXpointMap(5, 1, kAllStations);
        });
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("] map output 5 (mode 0x00): inputs 2 60")))
        << r.out.toStdString();
    // Output 5 is sent as 04, inputs 2 and 60 as 01 and 3B; 43 is the sum of the bytes between F6
    // and itself.
    EXPECT_TRUE(r.out.contains(QLatin1String("] < F6 00 01 00 04 00 02 00 00 01 00 3B 00 43 FF")))
        << r.out.toStdString();
    // Without --kind the tool identifies as kind 30, which is 1E.
    EXPECT_TRUE(r.out.contains(QLatin1String("> 81 1E 1E FF"))) << r.out.toStdString();
}

TEST(PanelClientTool, DataRequestsWithTheLinkDownAreReported)
{
    PanelHarness h;
    // Set after the harness is built, as its constructor marks the link up; with polling off
    // there, the value holds.
    h.sys.m.LinkState[0] = 0;
    ASSERT_TRUE(h.listen());
    const ClientRun r = runClient(h, {QStringLiteral("poll"), QStringLiteral("map")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.contains(QLatin1String("link down")));
    EXPECT_TRUE(r.err.contains(QLatin1String("the switcher link is down"))) << r.err.toStdString();

    const ClientRun bad = runClient(h, {QStringLiteral("take"), QStringLiteral("0x25")});
    // A refused command line ends with 1, apart from the 2 of a link that is down.
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains(QLatin1String("take needs CODE INPUT OUTPUT")));
}
