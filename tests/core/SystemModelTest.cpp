/*
 * Checks that SystemModel sizes its crosspoint arrays from ChannelCount only when sizeXpointArrays
 * is called, and that System answers questions about open windows through its ui pointer.
 */
#include "core/System.h"
#include "support/RecordingUi.h"

#include <gtest/gtest.h>

TEST(SystemModel, CrosspointArraysFollowChannelCountWhileLiveArraysKeep64)
{
    SystemModel m;
    EXPECT_EQ(m.XpointMap.size(), 0);  // unsized before start-up
    m.ChannelCount = 40;
    m.sizeXpointArrays();
    EXPECT_EQ(m.XpointMap.size(), 40);
    EXPECT_EQ(m.XpointModes.size(), 41u);  // 1..40
    EXPECT_TRUE(m.XpointMap.contains(40, 40));
    EXPECT_FALSE(m.XpointMap.contains(41, 1));
    EXPECT_FALSE(m.XpointMap.contains(1, 0));
    m.XpointMap.at(40, 1) = 1;
    EXPECT_EQ(m.XpointMap.at(40, 1), 1);
    EXPECT_EQ(m.XpointMap.at(39, 1), 0);
    EXPECT_EQ(m.GainMap.size(), 64u);
    EXPECT_EQ(m.KdtTally.size(), 65u);  // 1..64

    m.ChannelCount = 0;  // counts unreadable: nothing to index
    // Sizing again replaces the earlier size: the 40 by 40 map no longer contains even its first
    // crosspoint.
    m.sizeXpointArrays();
    EXPECT_FALSE(m.XpointMap.contains(1, 1));
}

TEST(System, IsViewOpenAsksTheWindowsWithoutRegardToCase)
{
    System sys;
    // With ui not yet set, the answer is false.
    EXPECT_FALSE(sys.isViewOpen(QStringLiteral("frmXmap")));  // no windows yet
    RecordingUi ui;
    sys.ui = &ui;
    ui.open(QStringLiteral("frmXmap"));
    EXPECT_TRUE(sys.isViewOpen(QStringLiteral("FRMXMAP")));
    // Emptying the list changes the next answer, so System keeps no copy of it.
    ui.openViews.clear();
    EXPECT_FALSE(sys.isViewOpen(QStringLiteral("frmXmap")));
}
