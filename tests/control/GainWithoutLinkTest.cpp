// A gain with the port closed is not connected, as a take is, and leaves
// nothing behind: no stored gain, no announcement, a record that says so.
#include "ControlFixture.h"

#include <gtest/gtest.h>

namespace {

TEST_F(ControlTest, AGainWithThePortClosedIsRefusedNotConnectedAndNotStored)
{
    sys.m.GainMap[0] = 48;
    sys.m.GainKnown[0] = true;
    int announced = 0;
    QObject::connect(&sys.live, &LiveState::gainsChanged, [&announced] { ++announced; });
    port.close();

    const CommandOutcome out = commands->setGain(0, 50, Actor::desk(QStringLiteral("Level view")));
    EXPECT_EQ(out.kind, CommandOutcome::Kind::NotConnected);
    EXPECT_EQ(sys.m.GainMap[0], 48);
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(port.takeWritten().isEmpty());
    const QStringList gains = recordsOf(QStringLiteral("Gain"));
    ASSERT_EQ(gains.size(), 1);
    EXPECT_TRUE(gains[0].startsWith(QStringLiteral("Level view: refused (the serial port is not open): ")))
        << gains[0].toStdString();
}

}  // namespace
