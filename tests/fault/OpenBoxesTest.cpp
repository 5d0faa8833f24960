// The real program with real message boxes (offscreen): what switcher
// traffic raises is a notice in the main window, which leaves the link up and
// the switcher's tables stored, and SIGTERM with notices shown still runs
// the whole shutdown.
#include "ProgramRun.h"

#include "support/SimProcess.h"

#include <gtest/gtest.h>

namespace {

TEST(OpenBoxes, TheLinkStaysUpAndSigtermStillCopiesTheRunsWorkBack)
{
    ProgramRun run;
    SimProcess sim;
    ASSERT_TRUE(prepareWithDemoSwitcher(run, sim));
    run.setEnvironment(QStringLiteral("ORVTOLK_SCREEN_LOG"), QStringLiteral("boxes"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForCount(run.connected(), 1, 20000)) << run.log().toStdString();
    const int downBefore = run.count(run.notConnected());  // the start-up's own

    // A new database inhibits output 3 <- input 3: every made one is a warning.
    for (int i = 1; i <= 64; ++i) sim.command(QStringLiteral("xpoint %1 %1 on").arg(i));
    // A notice, with the crosspoint it names.
    const QString warning = QStringLiteral(
        "notice: Synchronization Warning: Crosspoint selection received for "
        "Inhibited Crosspoint. |  [Output 3 Sta. 003 \u2190 Input 3 Inpt 003]");
    ASSERT_TRUE(run.waitForCount(warning, 1, 5000)) << run.log().toStdString();

    // With the notices shown the switcher's tables are still taken in.
    ASSERT_TRUE(sim.command(QStringLiteral("send config")).isEmpty());
    const QString working = run.file("WorkingDb.md$");
    ASSERT_TRUE(waitUntil(
        [&] { return stationField(working, 64, QStringLiteral("B1 Type")) == QLatin1String("254"); }, 20000));
    EXPECT_EQ(stationField(working, 1, QStringLiteral("Label")), QStringLiteral("Director"));
    // ... and the status polls answered: three unanswered ones would say so.
    QTest::qWait(4000);
    EXPECT_EQ(run.count(run.notConnected()), downBefore) << run.log().toStdString();

    EXPECT_TRUE(run.terminate()) << run.log().toStdString();
    EXPECT_FALSE(QFile::exists(working));
    EXPECT_EQ(stationField(run.file("Tolk.mdb"), 1, QStringLiteral("Label")), QStringLiteral("Director"));
}

}  // namespace
