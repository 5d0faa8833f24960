// The download session against the fake port: the order of the tables, the
// captions, the pauses, Cancel and the progress bar.
#include "SessionFixture.h"

#include "db/SalvoTable.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

using DownloadTest = SessionTest;

// Runs a session from Ok to its end, recording every caption change and
// letting `onCaption` act on each (for a Cancel at a chosen stage).
struct DownloadRun {
    // Starts with the caption showing at the first changed signal, and gains an entry when the
    // text differs from the last one, so repeated signals within a stage add nothing.
    QStringList captions;
    int maxValue = 0;
    bool overMax = false;
    // Set when a later caption arrives with the switcher poll on and the session not yet closed. A
    // poll between tables would mix with the download on the line.
    bool pollDuring = false;
};

// Drives the session through its own signals and the event loop, and returns once finished has
// been emitted. The callback runs inside the changed signal, so a cancel made there reaches the
// session while it is still entering that stage.
DownloadRun runDownload(DownloadSession& session, SwitcherLink& link,
                        const std::function<void(const QString&)>& onCaption = {})
{
    DownloadRun run;
    QObject::connect(&session, &DownloadSession::changed, [&] {
        if (run.captions.isEmpty() || run.captions.back() != session.caption()) {
            run.captions << session.caption();
            // The first caption doesn't count, because polling may still be on while the session
            // is starting. From the second on, the poll must be off until the session is closed.
            if (session.state() != DownloadSession::State::Closed && link.pollEnabled() &&
                run.captions.size() >= 2)
                run.pollDuring = true;
            if (onCaption) onCaption(session.caption());
        }
    });
    QObject::connect(&session, &DownloadSession::progressChanged, [&](int v) {
        run.maxValue = std::max(run.maxValue, v);
        // Compared at each step with the maximum in force at that moment, so a brief overshoot is
        // caught even if the final value is in range.
        if (v > session.progressMaximum()) run.overMax = true;
    });
    // The spy must exist before ok(), and wait() needs a signal emitted from the event loop: one
    // emitted inside ok() would leave it waiting for another until the timeout.
    QSignalSpy finished(&session, &DownloadSession::finished);
    session.ok();
    EXPECT_TRUE(finished.wait(20000));
    return run;
}

// A 57600-baud line behind the fake port: every millisecond it carries what
// the wire would have carried since, and it notes each silence: from the
// moment it had carried everything to the next write.
struct WireLine {
    // Makes the port hold written bytes until carry() releases them, then releases them at line
    // speed from a timer. The hooks capture this object, so it must stay in place while the port
    // is writing.
    explicit WireLine(FakeSerialPort& p, SwitcherLink& link) : port(p)
    {
        port.stallWrites = true;
        clock.start();
        // The first write after an idle spell closes the silence. Writes that join bytes still
        // queued leave no gap on the wire and are not recorded.
        port.onWrite = [this] {
            if (!idle) return;
            idle = false;
            silencesMs.push_back(static_cast<double>(clock.nsecsElapsed() - idleSinceNs) / 1e6);
        };
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this, &link] {
            // Taken before carry(), which can notify the session synchronously. A silence is
            // therefore dated no later than the moment the session learns the line is empty, and a
            // pause cannot measure short.
            const qint64 now = clock.nsecsElapsed();
            // At ten bits a byte, 57600 baud is 5760 bytes a second. Using elapsed time lets a
            // late tick catch up: 3 ms earns 17.28 bytes, 17 are carried and 0.28 stays for the
            // next tick.
            budget += static_cast<double>(now - lastNs) * 5760.0 / 1e9;
            lastNs = now;
            budget -= static_cast<double>(port.carry(static_cast<qint64>(budget)));
            if (!port.lineIdle() && link.pollEnabled()) pollOnWhileBusy = true;
            if (port.lineIdle()) {
                // Without the reset, a 30 ms pause would bank about 173 bytes, and the next table
                // would start with a burst faster than the line.
                budget = 0;  // an idle line saves nothing up
                if (!idle) {
                    idle = true;
                    idleSinceNs = now;
                }
            }
        });
        timer.start(1);
    }
    // The port belongs to the fixture and outlives this object, so the hook that captures it has
    // to go first.
    ~WireLine() { port.onWrite = nullptr; }

    FakeSerialPort& port;
    QElapsedTimer clock;
    QTimer timer;
    double budget = 0;
    qint64 lastNs = 0;
    // Starts idle with a zero start time, so the first write records the time since the clock was
    // started.
    bool idle = true;
    qint64 idleSinceNs = 0;
    std::vector<double> silencesMs;  // the first is the wait before the first table
    bool pollOnWhileBusy = false;
};

// Narrows the result to int so that it compares directly with the plain int counts in the tests.
int count(const std::vector<int>& v, int x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

TEST_F(DownloadTest, AFullDownloadSendsEveryTableInOrderWithAPauseAfterEach)
{
    const DownloadKind kind = DownloadKind::AllData;
    // A short interval keeps the many pauses cheap while still having them taken and counted.
    sys.m.DownloadInterval = 2;
    DownloadSession session(sys, *link, kind);
    EXPECT_EQ(session.caption(), QStringLiteral("Download System Data"));
    EXPECT_TRUE(session.explanationVisible());
    EXPECT_FALSE(session.progressVisible());
    port.takeWritten();

    const DownloadRun run = runDownload(session, *link);
    EXPECT_EQ(session.downloadLabel(), QStringLiteral("System Download Progress (22787 Total Bytes)"));
    EXPECT_EQ(session.progressMaximum(), 2278);
    // Captions follow the sending order: the opening one, five table stages, the separate pause
    // stage, then one for each of the 64 stations.
    QStringList expected = {QStringLiteral("Download Status"),
                            QStringLiteral("Download Status (Optos)"),
                            QStringLiteral("Download Status (Output Alphas)"),
                            QStringLiteral("Download Status (Input Alphas)"),
                            QStringLiteral("Download Status (Inhibits)"),
                            QStringLiteral("Download Status (Relays)"),
                            QStringLiteral("Download Status (Pause)")};
    for (int s = 1; s <= 64; ++s)
        expected << QStringLiteral("Download Status (Button Programming Sta %1)").arg(s);
    EXPECT_EQ(run.captions, expected);
    // Five pauses follow the optos, the two alpha stages, the inhibits and the relays, four belong
    // to the pause stage, and 64 follow the station tables: 73 in total.
    EXPECT_EQ(session.pausesTaken(), 5 + 4 + 64);

    const std::vector<int> types = writtenFrameTypes();
    // Collapses runs of one frame type, so 64 frames of 0xF5 count as one entry. A type that
    // returns after another is listed again, which is why 0xF7 and 0xF9 appear twice.
    std::vector<int> order;
    for (int t : types) {
        if (order.empty() || order.back() != t) order.push_back(t);
    }
    EXPECT_EQ(order, (std::vector<int>{0xE1, 0xF7, 0xF9, 0xF7, 0xF9, 0xF5, 0xF4, 0xFB}));
    EXPECT_EQ(count(types, 0xF5), 64);
    EXPECT_EQ(count(types, 0xF4), 64);
    EXPECT_EQ(count(types, 0xFB), 64);
    EXPECT_FALSE(run.pollDuring);
    EXPECT_TRUE(link->pollEnabled());
    EXPECT_FALSE(run.overMax);
    EXPECT_GT(run.maxValue, 1);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DownloadTest, TheSalvosOfTheConfigurationNeverReachTheSwitcher)
{
    sys.m.DownloadInterval = 0;
    // Each call builds a fresh session and drops earlier output first, so the two results hold
    // just their own download and can be compared byte for byte.
    const auto downloadBytes = [&] {
        DownloadSession session(sys, *link, DownloadKind::AllData);
        port.takeWritten();
        runDownload(session, *link);
        return port.takeWritten();
    };
    // The baseline has to be taken before the salvo is stored.
    const QByteArray without = downloadBytes();
    // A salvo covering every output, named and noted with what a table
    // would carry.
    Salvo s;
    s.name = QStringLiteral("Morning news");
    s.note = QStringLiteral("Studio A");
    // Outputs count from 1 and get differing values, for example {1, {1, 64}} for output 1 and {0,
    // {64, 1}} for output 64, so leaked salvo data would be likely to show in the stream.
    for (int o = 1; o <= 64; ++o) s.outputs[o] = {o % 2, {o, 65 - o}};
    DbError err;
    ASSERT_TRUE(SalvoTable::write(db.connection(), {s}, &err)) << err.description.toStdString();
    EXPECT_EQ(downloadBytes(), without);
}

TEST_F(DownloadTest, CancelDuringTheInhibitsSkipsRelaysPausesAndButtons)
{
    sys.m.DownloadInterval = 2;
    DownloadSession session(sys, *link, DownloadKind::AllData);
    port.takeWritten();
    // Cancels from within the caption change, as the stage begins. The stage completes and takes
    // its pause, and no later caption appears.
    const DownloadRun run = runDownload(session, *link, [&](const QString& caption) {
        if (caption == QLatin1String("Download Status (Inhibits)")) session.cancel();
    });
    EXPECT_EQ(run.captions.last(), QStringLiteral("Download Status (Inhibits)"));
    // Optos, output and input labels, inhibits: each with its pause.
    EXPECT_EQ(session.pausesTaken(), 4);
    const std::vector<int> types = writtenFrameTypes();
    EXPECT_EQ(count(types, 0xF5), 64);  // the inhibit tables being sent finish
    EXPECT_EQ(count(types, 0xF4), 0);
    EXPECT_EQ(count(types, 0xFB), 0);
    EXPECT_TRUE(link->pollEnabled());
    EXPECT_EQ(session.state(), DownloadSession::State::Closed);
}

TEST_F(DownloadTest, ButtonDataOnlySendsTheButtonsStationByStation)
{
    const DownloadKind kind = DownloadKind::ButtonData;
    sys.m.DownloadInterval = 2;
    DownloadSession session(sys, *link, kind);
    port.takeWritten();
    const DownloadRun run = runDownload(session, *link);
    EXPECT_EQ(session.downloadLabel(), QStringLiteral("System Download Progress (20736 Total Bytes)"));
    // The opening caption plus one for each of the 64 stations; the table stages and the pause
    // stage are absent.
    ASSERT_EQ(run.captions.size(), 65);
    EXPECT_EQ(run.captions[1], QStringLiteral("Download Status (Button Programming Sta 1)"));
    EXPECT_EQ(run.captions.last(), QStringLiteral("Download Status (Button Programming Sta 64)"));
    const std::vector<int> types = writtenFrameTypes();
    EXPECT_EQ(count(types, 0xFB), 64);
    EXPECT_EQ(static_cast<int>(types.size()), 64);
    EXPECT_EQ(session.pausesTaken(), 64);
}

TEST_F(DownloadTest, ADownloadIntervalOfZeroHasNoPauses)
{
    sys.m.DownloadInterval = 0;
    DownloadSession session(sys, *link, DownloadKind::AllData);
    QSignalSpy finished(&session, &DownloadSession::finished);
    port.takeWritten();
    session.ok();
    // The whole sequence runs in the start tick.
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(session.pausesTaken(), 0);
    EXPECT_EQ(count(writtenFrameTypes(), 0xFB), 64);
}

TEST_F(DownloadTest, CancelBeforeOkClosesAtOnce)
{
    DownloadSession session(sys, *link, DownloadKind::AllData);
    QSignalSpy finished(&session, &DownloadSession::finished);
    session.cancel();
    // Checked without running the event loop, so finished must be emitted inside cancel() itself.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(link->pollEnabled());
    port.takeWritten();
    // Gives a start timer left running the chance to fire and write something.
    QTest::qWait(50);
    EXPECT_TRUE(writtenFrameTypes().empty());
}

TEST_F(DownloadTest, TheBarStepsOnTheTenthTickThenEveryEleventhAndStopsAtItsMaximum)
{
    sys.m.StationCount = 8;
    sys.m.ChannelCount = 8;
    const DownloadKind kind = DownloadKind::ButtonData;
    DownloadSession session(sys, *link, kind);
    session.ok();
    // Called directly instead of waiting for the timer, so no events run and the tick counter
    // changes under the test's control.
    session.delayStartTick();  // runs the sequence (interval 50: first pause)
    session.cancel();
    // T = 8 * (32 * 1 + 64 + 4) = 800, so the bar runs 1..80.
    EXPECT_EQ(session.progressMaximum(), 80);
    const int start = session.progressValue();
    const int calls = session.iStatusCall();
    // Steps come on the call that finds iStatusCall at 10.
    for (int i = calls; i < 10; ++i) {
        session.updateStatus();
        EXPECT_EQ(session.progressValue(), start);
    }
    session.updateStatus();
    EXPECT_EQ(session.progressValue(), std::min(start + 1, 80));
    // One step in eleven calls would give over 9000 steps, far beyond the 79 available, so the bar
    // must hold at its maximum.
    for (int i = 0; i < 100000; ++i) session.updateStatus();
    EXPECT_EQ(session.progressValue(), 80);
}

TEST_F(DownloadTest, EachPauseIsASilenceOnTheLineOfAtLeastTheInterval)
{
    sys.m.StationCount = 8;
    sys.m.ChannelCount = 8;
    const DownloadKind kind = DownloadKind::ButtonData;
    sys.m.DownloadInterval = 30;
    DownloadSession session(sys, *link, kind);
    WireLine line(port, *link);
    QElapsedTimer sinceIdle;
    QSignalSpy finished(&session, &DownloadSession::finished);
    QObject::connect(&session, &DownloadSession::finished, [&] {
        // No write follows the last table, so its silence never enters the recorded list and has
        // to be measured here, when the session ends.
        EXPECT_TRUE(port.lineIdle());
        // The session's last pause came after the line had carried the last table.
        EXPECT_GE(static_cast<double>(line.clock.nsecsElapsed() - line.idleSinceNs) / 1e6, 30.0);
    });
    session.ok();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(ui.messages.empty()) << ui.messages.front().text.toStdString();
    ASSERT_EQ(line.silencesMs.size(), 8u);  // one table per station
    // Entry 0 is the start delay rather than a pause between tables, so the check begins with the
    // second table.
    for (size_t i = 1; i < line.silencesMs.size(); ++i)
        EXPECT_GE(line.silencesMs[i], 30.0) << "before table " << i + 1;
    EXPECT_FALSE(line.pollOnWhileBusy);
    EXPECT_TRUE(link->pollEnabled());
}

TEST_F(DownloadTest, TheSessionEndsOnlyWhenTheLineHasCarriedTheLastByte)
{
    const DownloadKind kind = DownloadKind::ButtonData;
    sys.m.DownloadInterval = 0;  // no pauses: every table queues at once
    port.stallWrites = true;
    DownloadSession session(sys, *link, kind);
    QSignalSpy finished(&session, &DownloadSession::finished);
    session.ok();
    session.delayStartTick();
    EXPECT_EQ(count(writtenFrameTypes(), 0xFB), 64);
    EXPECT_TRUE(session.waitingForLine());
    // Leaves a single byte on the line; the session must stay running with polling off, even after
    // pending events are handled.
    port.carry(port.bytesPending() - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(link->pollEnabled());
    EXPECT_EQ(session.state(), DownloadSession::State::Running);
    port.carry(1);
    // The final carry() ends the session synchronously, with no event loop turn in between.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(link->pollEnabled());
}

TEST_F(DownloadTest, CancelWhileATableIsOnTheLineLetsItFinishAndSendsNothingAfterIt)
{
    sys.m.DownloadInterval = 5;
    port.stallWrites = true;
    DownloadSession session(sys, *link, DownloadKind::AllData);
    QSignalSpy finished(&session, &DownloadSession::finished);
    session.ok();
    session.delayStartTick();
    // Takes the record of what was written; the bytes still count as pending on the line until
    // they are carried.
    const QByteArray optos = port.takeWritten();
    ASSERT_EQ(static_cast<uint8_t>(optos.front()), 0xE1);
    ASSERT_EQ(static_cast<uint8_t>(optos.back()), 0xFF);  // written whole
    session.cancel();
    port.carry(optos.size() / 2);
    // Six times the interval, so a pause wrongly counted from the write instead of from the last
    // carried byte would have ended by now.
    QTest::qWait(30);
    EXPECT_EQ(finished.count(), 0);  // half the table is still on its way
    EXPECT_FALSE(link->pollEnabled());
    port.carryAll();
    ASSERT_TRUE(finished.wait(1000));  // after the optos' pause
    EXPECT_EQ(session.pausesTaken(), 1);
    EXPECT_TRUE(port.takeWritten().isEmpty());
    EXPECT_TRUE(link->pollEnabled());
}

TEST_F(DownloadTest, TheBarFollowsTheBytesTheLineHasCarried)
{
    sys.m.StationCount = 8;
    sys.m.ChannelCount = 8;
    const DownloadKind kind = DownloadKind::ButtonData;
    port.stallWrites = true;
    DownloadSession session(sys, *link, kind);
    session.ok();
    session.delayStartTick();  // station 1's table is handed over, nothing carried
    const qint64 table = port.bytesPending();
    ASSERT_GT(table, 0);
    EXPECT_EQ(session.progressValue(), 1);
    port.carry(table / 2);
    const int half = session.progressValue();
    port.carryAll();
    const int whole = session.progressValue();
    EXPECT_GT(half, 1);
    EXPECT_GT(whole, half);
    // Allows for rounding and one extra step: if the whole table moves the bar from 1 to 11, half
    // of it may move the bar at most 6 steps, to 7.
    EXPECT_LE(half - 1, (whole - 1 + 1) / 2 + 1);  // about half the steps for half the bytes
    session.cancel();
}

TEST(DownloadEstimate, TotalsForTheUsualCounts)
{
    EXPECT_EQ(DownloadSession::estimateTotal(64, 64, 32, 64, false), 22787);
    // The button part follows 64 * (32 * 8 + 64 + 4) = 20736; the other tables add 2051 to the
    // full total.
    EXPECT_EQ(DownloadSession::estimateTotal(64, 64, 32, 64, true), 20736);
    // With both leading counts at zero, a fixed 3 bytes remain in the full download.
    EXPECT_EQ(DownloadSession::estimateTotal(0, 0, 32, 64, false), 3);
}

}  // namespace
