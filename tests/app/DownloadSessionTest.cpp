// The download session against the fake port: the order of the tables, the
// captions, the pauses, Cancel and the progress bar.
#include "SessionFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

using DownloadTest = SessionTest;

// Runs a session from Ok to its end, recording every caption change and
// letting `onCaption` act on each (for a Cancel at a chosen stage).
struct DownloadRun {
    QStringList captions;
    int maxValue = 0;
    bool overMax = false;
    bool pollDuring = false;
};

DownloadRun runDownload(DownloadSession& session, SwitcherLink& link,
                const std::function<void(const QString&)>& onCaption = {})
{
    DownloadRun run;
    QObject::connect(&session, &DownloadSession::changed, [&] {
        if (run.captions.isEmpty() || run.captions.back() != session.caption()) {
            run.captions << session.caption();
            if (session.state() != DownloadSession::State::Closed && link.pollEnabled() &&
                run.captions.size() >= 2)
                run.pollDuring = true;
            if (onCaption) onCaption(session.caption());
        }
    });
    QObject::connect(&session, &DownloadSession::progressChanged, [&](int v) {
        run.maxValue = std::max(run.maxValue, v);
        if (v > session.progressMaximum()) run.overMax = true;
    });
    QSignalSpy finished(&session, &DownloadSession::finished);
    session.ok();
    EXPECT_TRUE(finished.wait(20000));
    return run;
}

int count(const std::vector<int>& v, int x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

TEST_F(DownloadTest, AFullDownloadSendsEveryTableInOrderWithAPauseAfterEach)
{
    sys.m.ButtonDataOnly = false;
    sys.m.DownloadInterval = 2;
    DownloadSession session(sys, *link);
    ui.download = &session;
    EXPECT_EQ(session.caption(), QStringLiteral("Download System Data"));
    EXPECT_TRUE(session.explanationVisible());
    EXPECT_FALSE(session.progressVisible());
    port.takeWritten();

    const DownloadRun run = runDownload(session, *link);
    EXPECT_EQ(session.downloadLabel(), QStringLiteral("System Download Progress (22787 Total Bytes)"));
    EXPECT_EQ(session.progressMaximum(), 2278);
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
    EXPECT_EQ(session.pausesTaken(), 5 + 4 + 64);

    const std::vector<int> types = writtenFrameTypes();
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

TEST_F(DownloadTest, CancelDuringTheInhibitsSkipsRelaysPausesAndButtons)
{
    sys.m.DownloadInterval = 2;
    DownloadSession session(sys, *link);
    port.takeWritten();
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
    sys.m.ButtonDataOnly = true;
    sys.m.DownloadInterval = 2;
    DownloadSession session(sys, *link);
    port.takeWritten();
    const DownloadRun run = runDownload(session, *link);
    EXPECT_EQ(session.downloadLabel(), QStringLiteral("System Download Progress (20736 Total Bytes)"));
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
    DownloadSession session(sys, *link);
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
    DownloadSession session(sys, *link);
    QSignalSpy finished(&session, &DownloadSession::finished);
    session.cancel();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(link->pollEnabled());
    port.takeWritten();
    QTest::qWait(50);
    EXPECT_TRUE(writtenFrameTypes().empty());
}

TEST_F(DownloadTest, TheBarStepsOnTheTenthTickThenEveryEleventhAndStopsAtItsMaximum)
{
    sys.m.StationCount = 8;
    sys.m.ChannelCount = 8;
    sys.m.ButtonDataOnly = true;
    DownloadSession session(sys, *link);
    session.ok();
    session.delayStartTick();  // runs the sequence (interval 50: first pause)
    session.cancel();
    // T = 8 * (32 * 1 + 64 + 4) = 800, so the bar runs 1..80.
    EXPECT_EQ(session.progressMaximum(), 80);
    const int start = session.progressValue();
    const int calls = session.iStatusCall();
    // Steps come on the call that finds iStatusCall at 10.
    for (int i = calls; i < 10; ++i) {
        session.UpdateStatus();
        EXPECT_EQ(session.progressValue(), start);
    }
    session.UpdateStatus();
    EXPECT_EQ(session.progressValue(), std::min(start + 1, 80));
    for (int i = 0; i < 100000; ++i) session.UpdateStatus();
    EXPECT_EQ(session.progressValue(), 80);
}

TEST(DownloadEstimate, TotalsForTheUsualCounts)
{
    EXPECT_EQ(DownloadSession::estimateTotal(64, 64, 32, 64, false), 22787);
    EXPECT_EQ(DownloadSession::estimateTotal(64, 64, 32, 64, true), 20736);
    EXPECT_EQ(DownloadSession::estimateTotal(0, 0, 32, 64, false), 3);
}

}  // namespace
