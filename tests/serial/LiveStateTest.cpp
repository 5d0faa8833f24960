// The crosspoint map, gain and tally frames: what they store, when the map
// counts as complete, which views and panels are told.
#include "SerialFixture.h"

#include "db/Schema.h"
#include "serial/Frames.h"
#include "serial/InboundHandlers.h"

namespace {

using LiveStateFromTheLine = SerialTest;

TEST_F(LiveStateFromTheLine, TheMapIsCompleteOnlyWhenTheLastOutputArrivesIntact)
{
    EXPECT_TRUE(ReceiveXpointMap(sys, mapFrame(64, Schema::flagString(64, 1))));
    EXPECT_TRUE(sys.m.MapComplete);
    EXPECT_TRUE(ReceiveXpointMap(sys, mapFrame(63, Schema::flagString(64, 2))));
    EXPECT_TRUE(sys.m.MapComplete);  // another output leaves it as it was

    // A failed frame asks for the map again and stores nothing of itself.
    EXPECT_FALSE(ReceiveXpointMap(sys, withWrongChecksum(mapFrame(64, Schema::flagString(64, 9), 2))));
    EXPECT_FALSE(sys.m.MapComplete);
    EXPECT_EQ(sys.m.XpointMap.at(64, 9), 0);
    EXPECT_EQ(sys.m.XpointMap.at(64, 1), 1);
    EXPECT_EQ(sys.m.XpointModes[64], 0);
    EXPECT_TRUE(ReceiveXpointMap(sys, mapFrame(63, Schema::flagString(64, 2))));
    EXPECT_FALSE(sys.m.MapComplete);

    // Output 64 on the wire is output 65: out of range.
    sys.m.RetrieveActive = true;
    QByteArray beyond = mapFrame(65, Schema::flagString(64, 4));
    EXPECT_FALSE(ReceiveXpointMap(sys, beyond));
    ASSERT_EQ(ui.retrieveRows.size(), 1u);
    EXPECT_EQ(ui.retrieveRows[0].message, QStringLiteral("Output 65 Crosspoint Map"));
    EXPECT_EQ(ui.retrieveRows[0].status, StatusChannelError);

    QByteArray noEnd = mapFrame(10, QString());
    noEnd[noEnd.size() - 1] = 0x7E;
    EXPECT_FALSE(ReceiveXpointMap(sys, noEnd));
    EXPECT_EQ(ui.retrieveRows.back().status, StatusMissingEom);
}

// What the panels are sent of a map frame: PanelForwardingTest.
TEST_F(LiveStateFromTheLine, MapFramesRefreshAnOpenView)
{
    EXPECT_TRUE(ReceiveXpointMap(sys, mapFrame(3, Schema::flagString(64, 5), 134)));
    EXPECT_EQ(sys.m.XpointMap.at(3, 5), 1);  // stored with the view closed
    EXPECT_TRUE(ui.xmapUpdates.empty());

    ui.open(QStringLiteral("FRMXMAP"));
    EXPECT_TRUE(ReceiveXpointMap(sys, mapFrame(8, Schema::flagString(64, 1), 132)));
    ASSERT_EQ(ui.xmapUpdates.size(), 1u);
    EXPECT_EQ(ui.xmapUpdates[0], std::make_pair(8, 132));
}

TEST_F(LiveStateFromTheLine, GainsAreStoredAndAFailedGainFrameIsNotListed)
{
    GainSettingsFrame g;
    for (int k = 0; k < 64; ++k) g.gains.push_back((k * 3) % 128);
    const QByteArray frame = BuildGainSettingsFrame(g, FrameCounts{});
    ASSERT_EQ(frame.size(), 67);
    sys.m.RetrieveActive = true;
    ui.open(QStringLiteral("frmInptLevel"));
    EXPECT_TRUE(ReceiveGainSettings(sys, frame));
    EXPECT_EQ(sys.m.GainMap[10], 30);
    EXPECT_EQ(sys.m.GainMap[63], (63 * 3) % 128);
    EXPECT_EQ(ui.gainMapUpdates, 1);
    ASSERT_EQ(ui.retrieveRows.size(), 1u);
    EXPECT_EQ(ui.retrieveRows[0].message, QStringLiteral("DCA Gain Settings"));

    g.gains[10] = 99;
    EXPECT_FALSE(ReceiveGainSettings(sys, withWrongChecksum(BuildGainSettingsFrame(g, FrameCounts{}))));
    EXPECT_EQ(sys.m.GainMap[10], 30);
    EXPECT_EQ(ui.retrieveRows.size(), 1u);
}

TEST_F(LiveStateFromTheLine, TallyMarksModulesWhoseValueIsOneAndSwitchesThePollToStatus)
{
    TallyFrame t;
    t.values[0] = 1;
    t.values[1] = 2;  // a valid pair, but not "answers"
    t.values[63] = 1;
    sys.m.RetrieveActive = true;
    EXPECT_TRUE(ReceiveTally(sys, BuildTallyFrame(t)));
    EXPECT_TRUE(sys.m.KdtTally[1]);
    EXPECT_FALSE(sys.m.KdtTally[2]);
    EXPECT_TRUE(sys.m.KdtTally[64]);
    EXPECT_TRUE(sys.m.TallyReceived);
    EXPECT_EQ(ui.tallyRepaints, 0);  // the tally view is not shown
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("KDT Responding Tally"));

    ui.open(QStringLiteral("frmKdtTally"));
    t.values[0] = 0;
    EXPECT_FALSE(ReceiveTally(sys, withWrongChecksum(BuildTallyFrame(t))));
    EXPECT_TRUE(sys.m.KdtTally[1]);  // kept
    EXPECT_EQ(ui.retrieveRows.back().message, QStringLiteral("KDT Responding Tally Info"));
    EXPECT_EQ(ui.retrieveRows.back().status, StatusFailedCsum);
    EXPECT_TRUE(ReceiveTally(sys, BuildTallyFrame(t)));
    EXPECT_FALSE(sys.m.KdtTally[1]);
    EXPECT_EQ(ui.tallyRepaints, 1);
}

TEST_F(LiveStateFromTheLine, WithoutUsableCountsFramesAreDroppedSafely)
{
    sys.m.ChannelCount = 60;  // not a multiple of 8
    sys.m.sizeXpointArrays();
    sys.m.RetrieveActive = true;
    EXPECT_FALSE(ReceiveXpointMap(sys, mapFrame(1, QString())));
    EXPECT_FALSE(ReceiveGainSettings(sys, zeros(63)));
    EXPECT_FALSE(ReceiveInhibitMap(sys, BuildInhibitFrame({1, QString()}, FrameCounts{})));
    EXPECT_EQ(ui.retrieveRows.back().status, StatusSizeError);

    sys.m.ChannelCount = 0;  // no database could be read: arrays unsized
    sys.m.sizeXpointArrays();
    EXPECT_FALSE(ReceiveXpointMap(sys, mapFrame(1, QString())));
}

}  // namespace
