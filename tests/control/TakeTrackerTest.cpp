// Every take waits for the switcher's map frame of its output: confirmed by
// the state it asked for, reported "not confirmed" after the timeout, one in
// flight per crosspoint. Through the real link and decoder on a fake port.
#include "ControlFixture.h"

#include "control/TakeTracker.h"
#include "db/Schema.h"

#include <array>
#include <vector>

namespace {

using Mark = TakeTracker::Mark;
using Outcome = TakeTracker::Outcome;

class TakeConfirmation : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        takes = &commands->takes();
        QObject::connect(&sys.live, &LiveState::noted, &context,
                         [this](const QString& category, const QString& text) {
                             if (category == QLatin1String("Take")) takeRecords << text;
                         });
        setField(5, QStringLiteral("Label"), QStringLiteral("Cam 1"));
        setField(3, QStringLiteral("InLabel"), QStringLiteral("TD Mic"));
        port.takeWritten();
    }

    TakeTracker* takes = nullptr;
    QStringList takeRecords;
};

TEST_F(TakeConfirmation, ATakeIsPendingUntilTheOutputsMapShowsItAndIsSentOnce)
{
    EXPECT_EQ(takes->timeoutMs(), 1000);  // unless "Take Confirm Timeout" says otherwise
    EXPECT_EQ(takes->take({5, 3}, TakeMode::of(0x03), QStringLiteral("Crosspoint view")), Outcome::Sent);
    EXPECT_EQ(port.takeWritten().size(), 9);  // the take frame
    EXPECT_EQ(takes->mark({5, 3}), Mark::Pending);
    EXPECT_EQ(takes->origin({5, 3}), QStringLiteral("Crosspoint view"));

    // A second click while it waits sends nothing.
    EXPECT_EQ(takes->take({5, 3}, TakeMode::of(0x03), QStringLiteral("Crosspoint view")),
              Outcome::AlreadyPending);
    EXPECT_TRUE(port.takeWritten().isEmpty());

    // A frame of another output, or one of this output that still shows the
    // old state (it may have crossed the take on the line), confirms nothing.
    switcherReports(4, Schema::flagString(64, 3));
    switcherReports(5, none());
    EXPECT_EQ(takes->mark({5, 3}), Mark::Pending);
    switcherReports(5, Schema::flagString(64, 3));
    EXPECT_EQ(takes->mark({5, 3}), Mark::None);
    EXPECT_EQ(takes->pendingCount(), 0);
    EXPECT_EQ(takeRecords.size(), 2);  // the take and the one not sent again; no "not confirmed"
}

TEST_F(TakeConfirmation, ATakeTheSwitcherDoesNotConfirmIsRecordedWithItsOriginAndCleared)
{
    sys.m.TakeConfirmTimeout = 40;
    EXPECT_EQ(takes->take({5, 3}, TakeMode::of(0x86), QStringLiteral("Panel 2 (kind 30, 127.0.0.1:5000)")),
              Outcome::Sent);
    // The switcher answers with a map of output 5 that lacks the crosspoint:
    // still pending, and then not confirmed.
    switcherReports(5, none());
    EXPECT_EQ(takes->mark({5, 3}), Mark::Pending);
    ASSERT_TRUE(waitUntil([&] { return takes->mark({5, 3}) == Mark::NotConfirmed; }, 2000));
    ASSERT_EQ(takeRecords.size(), 2);
    EXPECT_EQ(takeRecords[1],
              QStringLiteral("Take output 5 Cam 1 \u2190 input 3 TD Mic not confirmed by the switcher "
                             "(mode 0x86, sent by Panel 2 (kind 30, 127.0.0.1:5000))"));

    // The mark stays until the switcher's next word on the output...
    switcherReports(6, none());
    EXPECT_EQ(takes->mark({5, 3}), Mark::NotConfirmed);
    switcherReports(5, none());
    EXPECT_EQ(takes->mark({5, 3}), Mark::None);

    // ...or a new take on the crosspoint, which waits afresh.
    port.takeWritten();
    takes->take({5, 3}, TakeMode::of(0x86), QStringLiteral("Crosspoint view"));
    ASSERT_TRUE(waitUntil([&] { return takes->mark({5, 3}) == Mark::NotConfirmed; }, 2000));
    takes->take({5, 3}, TakeMode::of(0x86), QStringLiteral("Crosspoint view"));
    EXPECT_EQ(takes->mark({5, 3}), Mark::Pending);
    EXPECT_EQ(port.takeWritten().size(), 18);  // both sent
}

TEST_F(TakeConfirmation, TheOppositeTakeWhileOneWaitsIsSentAndTakesItsPlace)
{
    // A panel's talk key pressed and released before the switcher answered.
    takes->take({5, 3}, TakeMode::of(0x86), QStringLiteral("Panel 1"));
    EXPECT_EQ(takes->take({5, 3}, TakeMode::of(0x84), QStringLiteral("Panel 1")), Outcome::Sent);
    EXPECT_EQ(port.takeWritten().size(), 18);
    switcherReports(5, Schema::flagString(64, 3));  // the press arrived: not what is asked now
    EXPECT_EQ(takes->mark({5, 3}), Mark::Pending);
    switcherReports(5, none());
    EXPECT_EQ(takes->mark({5, 3}), Mark::None);
}

TEST_F(TakeConfirmation, ATakeThatCannotBeSentLeavesNoMarkAndDemonstrationModeWaitsForNothing)
{
    port.close();
    EXPECT_EQ(takes->take({5, 3}, TakeMode::of(0x03), QStringLiteral("Crosspoint view")), Outcome::NotSent);
    EXPECT_EQ(takes->mark({5, 3}), Mark::None);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Serial Communications Error"));
    EXPECT_FALSE(ui.messages[0].notice);  // the answer to the operator's own take

    ASSERT_TRUE(port.open(QStringLiteral("/dev/fake")));
    sys.m.DemoMode = 1;
    EXPECT_EQ(takes->take({5, 3}, TakeMode::of(0x03), QStringLiteral("Crosspoint view")), Outcome::Sent);
    EXPECT_EQ(takes->mark({5, 3}), Mark::None);
}

TEST_F(TakeConfirmation, EachPendingTakeIsSettledOnceConfirmedOrNot)
{
    std::vector<std::array<int, 4>> settled;  // output, input, mode, confirmed
    QObject::connect(takes, &TakeTracker::takeSettled, &context,
                     [&settled](int output, int input, int mode, bool confirmed) {
                         settled.push_back({output, input, mode, confirmed ? 1 : 0});
                     });
    sys.m.TakeConfirmTimeout = 40;
    EXPECT_EQ(takes->take({5, 3}, TakeMode::of(0x03), QStringLiteral("Test")), Outcome::Sent);
    EXPECT_EQ(takes->take({6, 4}, TakeMode::of(0x02), QStringLiteral("Test")), Outcome::Sent);
    switcherReports(5, Schema::flagString(64, 3));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0], (std::array<int, 4>{5, 3, 0x03, 1}));
    ASSERT_TRUE(waitUntil([&] { return settled.size() == 2; }, 2000));
    EXPECT_EQ(settled[1], (std::array<int, 4>{6, 4, 0x02, 0}));
    // A not-confirmed mark cleared by the next map frame is no new verdict.
    switcherReports(6, none());
    EXPECT_EQ(takes->mark({6, 4}), Mark::None);
    EXPECT_EQ(settled.size(), 2u);
}

}  // namespace
