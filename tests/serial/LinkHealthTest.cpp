// The link's health: a switcher heard again is live only once its whole map
// has come again; a session's pause of the poll is named. Through the real
// link and decoder on a fake port.
#include "SerialFixture.h"

#include "serial/Frames.h"
#include "serial/LinkHealth.h"
#include "serial/SwitcherLink.h"

#include <QDateTime>

#include <memory>

namespace {

QString none() { return QString(64, QLatin1Char('0')); }

class LinkHealthTest : public SerialTest {
protected:
    void SetUp() override
    {
        SerialTest::SetUp();
        link = std::make_unique<SwitcherLink>(sys);
        port.takeWritten();
    }

    // The switcher reports output `output` through the line.
    void switcherReports(int output, const QString& inputs)
    {
        port.receive(BuildXpointMapFrame({0, output, inputs}, FrameCounts{}));
        while (!sys.m.SerialRxBuffer.isEmpty()) link->decodeTick();
    }

    std::unique_ptr<SwitcherLink> link;
};

TEST_F(LinkHealthTest, ASwitcherHeardAgainIsLiveOnlyOnceItsWholeMapHasCome)
{
    LinkHealth& health = link->health();
    EXPECT_EQ(health.state(), LinkHealth::State::Down);  // the port is open, nothing heard yet
    QDateTime now(QDate(2026, 3, 1), QTime(14, 3, 7));
    health.setClock([&now] { return now; });

    link->setLinkStatus(true);
    EXPECT_EQ(health.state(), LinkHealth::State::Resyncing);
    switcherReports(63, none());
    EXPECT_FALSE(health.live());
    switcherReports(64, none());
    EXPECT_TRUE(health.live());
    EXPECT_EQ(health.liveSince(), now);
    sys.m.TallyReceived = true;

    // Three unanswered status polls: down, since the time it went.
    now = now.addSecs(60);
    port.takeWritten();
    for (int k = 0; k < 3; ++k) link->pollTick();
    EXPECT_EQ(health.state(), LinkHealth::State::Down);
    EXPECT_EQ(health.downSince(), now);
    EXPECT_EQ(health.portCaption(), QStringLiteral("COM 2 on /dev/ttyS1"));

    // Heard again: the whole map is asked for, and until it has come what
    // the screen holds is the last known state.
    port.takeWritten();
    port.receive(bytes({0xEB}));
    EXPECT_EQ(health.state(), LinkHealth::State::Resyncing);
    link->pollTick();
    EXPECT_EQ(port.takeWritten(), bytes({0xE5}));
    switcherReports(64, none());
    EXPECT_TRUE(health.live());

    // The device going away closes the port: not live either.
    port.loseDevice();
    EXPECT_EQ(health.state(), LinkHealth::State::PortClosed);
}

TEST_F(LinkHealthTest, AStrayFrameFromASilentSwitcherIsNotTakenForItsReturn)
{
    LinkHealth& health = link->health();
    link->setLinkStatus(true);
    switcherReports(64, none());
    sys.m.TallyReceived = true;
    for (int k = 0; k < 3; ++k) link->pollTick();
    ASSERT_EQ(health.state(), LinkHealth::State::Down);

    // One map frame, then silence: heard, so its map is asked for; the
    // requests go unanswered and the third takes the link down again.
    switcherReports(5, none());
    EXPECT_EQ(health.state(), LinkHealth::State::Resyncing);
    EXPECT_EQ(sys.m.LinkState[0], 1);
    port.takeWritten();
    for (int k = 0; k < 3; ++k) link->pollTick();
    EXPECT_EQ(port.takeWritten(), bytes({0xE5, 0xE5, 0xE5}));
    EXPECT_EQ(health.state(), LinkHealth::State::Down);
    EXPECT_EQ(sys.m.LinkState[0], 0);
    EXPECT_FALSE(sys.m.MapComplete);

    // Live again only with the whole map.
    switcherReports(64, none());
    EXPECT_EQ(health.state(), LinkHealth::State::Resyncing);
    link->pollTick();
    for (int output = 1; output <= 64; ++output) switcherReports(output, none());
    EXPECT_TRUE(health.live());
}

TEST_F(LinkHealthTest, ASessionPausesThePollAndTheHealthSaysForWhat)
{
    LinkHealth& health = link->health();
    EXPECT_TRUE(health.pausedFor().isEmpty());
    health.setSession(QStringLiteral("retrieve"));
    EXPECT_TRUE(health.pausedFor().isEmpty());  // the poll still runs
    link->setPollEnabled(false);
    EXPECT_EQ(health.pausedFor(), QStringLiteral("retrieve"));
    link->setPollEnabled(true);
    EXPECT_TRUE(health.pausedFor().isEmpty());
    // A single-table send switches the poll off for a moment: no session, no pause shown.
    health.setSession(QString());
    link->setPollEnabled(false);
    EXPECT_TRUE(health.pausedFor().isEmpty());
}

}  // namespace
