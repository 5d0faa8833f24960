// A burst of takes queued at once on a line that carries them at its own
// pace: each take's timeout starts when the line has carried its last byte,
// the burst goes out paced by the switcher's answers, and only the takes the
// switcher really leaves unconfirmed are reported so. The fake port is the
// line here: the test says when bytes have crossed it.
#include "ControlFixture.h"

#include "control/TakeTracker.h"
#include "db/Schema.h"
#include "serial/Frames.h"

#include <QElapsedTimer>

namespace {

constexpr int kBurstTimeoutMs = 60;
constexpr int kBurstTakes = 30;
constexpr int kBurstInput = 7;
// The switcher answers these with the crosspoint unchanged (its inhibits
// refused them)...
constexpr int kBurstRefused = 5;
constexpr int kBurstRefusedToo = 20;
constexpr int kBurstSilent = 12;  // ...and never answers this one
constexpr qint64 kTakeFrameBytes = 9;
// Both clocks count whole milliseconds: a verdict may come within one of
// them before the timeout as the test's own clock reads it.
constexpr int kBurstEarliestMs = kBurstTimeoutMs - 1;

class TakeBurst : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        takes = &commands->takes();
        port.stallWrites = true;
        sys.m.TakeConfirmTimeout = kBurstTimeoutMs;
        QObject::connect(takes, &TakeTracker::takeSettled, &context,
                         [this](int output, int, int, bool confirmed) {
                             (confirmed ? confirmedOutputs : notConfirmedOutputs) << output;
                         });
    }

    // The outputs of the take frames written so far, in the order written.
    QList<int> writtenOutputs()
    {
        line += port.takeWritten();
        QList<int> out;
        for (qsizetype at = 0; at + kTakeFrameBytes <= line.size(); at += kTakeFrameBytes) {
            TakeFrame t;
            if (ParseTakeFrame(line.mid(at, kTakeFrameBytes), &t) != StatusOk) return {-1};
            out << t.output;
        }
        return out;
    }

    TakeTracker* takes = nullptr;
    QByteArray line;
    QList<int> confirmedOutputs, notConfirmedOutputs;
};

TEST_F(TakeBurst, EachTakeIsTimedFromItsOwnSendAndOnlyTheUnansweredAreNotConfirmed)
{
    QElapsedTimer burst;
    burst.start();
    for (int o = 1; o <= kBurstTakes; ++o)
        ASSERT_EQ(takes->take({o, kBurstInput}, TakeMode::of(0x03), QStringLiteral("Automation")),
                  TakeTracker::Outcome::Sent);
    EXPECT_EQ(takes->pendingCount(), kBurstTakes);
    for (int o = 1; o <= kBurstTakes; ++o)
        EXPECT_EQ(takes->mark({o, kBurstInput}), TakeTracker::Mark::Pending);
    // Paced: the burst is not handed to the port all at once.
    EXPECT_LT(writtenOutputs().size(), kBurstTakes);

    QElapsedTimer silentSent;
    for (int o = 1; o <= kBurstTakes; ++o) {
        // Written in the order queued, and not carried before: its last byte
        // crosses the line now.
        ASSERT_GE(writtenOutputs().size(), o) << "take " << o << " is not on the line";
        ASSERT_EQ(writtenOutputs().at(o - 1), o);
        QElapsedTimer sent;
        sent.start();
        ASSERT_EQ(port.carry(kTakeFrameBytes), kTakeFrameBytes);
        if (o == kBurstSilent) {
            silentSent = sent;
            continue;
        }
        if (o == kBurstRefused || o == kBurstRefusedToo) {
            // Its answer shows the old state: given up on, but not before its
            // own timeout counted from its last byte, while the takes behind
            // it still wait on the line.
            switcherReports(o, none());
            ASSERT_TRUE(waitUntil(
                [&] {
                    return takes->mark({o, kBurstInput}) == TakeTracker::Mark::NotConfirmed;
                },
                5000));
            EXPECT_GE(sent.elapsed(), kBurstEarliestMs);
            continue;
        }
        switcherReports(o, Schema::flagString(64, kBurstInput));
        EXPECT_EQ(takes->mark({o, kBurstInput}), TakeTracker::Mark::None) << "take " << o;
    }
    // The last takes were queued longer ago than the timeout (two of them
    // waited out) before they left: timed from the queue, they would have
    // been given up on.
    EXPECT_GT(burst.elapsed(), kBurstTimeoutMs);

    // The one the switcher never answered times out, counted from its send.
    ASSERT_TRUE(waitUntil(
        [&] {
            return takes->mark({kBurstSilent, kBurstInput}) == TakeTracker::Mark::NotConfirmed;
        },
        5000));
    EXPECT_GE(silentSent.elapsed(), kBurstEarliestMs);

    EXPECT_EQ(notConfirmedOutputs, (QList<int>{kBurstRefused, kBurstSilent, kBurstRefusedToo}));
    EXPECT_EQ(confirmedOutputs.size(), kBurstTakes - 3);
    EXPECT_EQ(recordsOf(QStringLiteral("Take")).filter(QStringLiteral("not confirmed")).size(), 3);
    EXPECT_EQ(takes->pendingCount(), 0);
}

TEST_F(TakeBurst, TakesWaitingToGoOutWhenTheLineGoesAreSettledNotSent)
{
    for (int o = 1; o <= kBurstTakes; ++o)
        takes->take({o, kBurstInput}, TakeMode::of(0x03), QStringLiteral("Automation"));
    const qsizetype onTheLine = writtenOutputs().size();
    ASSERT_LT(onTheLine, kBurstTakes);
    port.close();
    // The takes already written time out as ever; the first of them to do
    // so frees a place, and the ones still waiting cannot go out.
    ASSERT_TRUE(waitUntil([&] { return takes->pendingCount() == 0; }, 5000));
    EXPECT_EQ(notConfirmedOutputs.size(), kBurstTakes);
    EXPECT_EQ(writtenOutputs().size(), onTheLine);
    EXPECT_EQ(recordsOf(QStringLiteral("Take")).filter(QStringLiteral("were not sent")).size(), 1);
    for (int o = 1; o <= kBurstTakes; ++o)
        EXPECT_NE(takes->mark({o, kBurstInput}), TakeTracker::Mark::Pending);
}

}  // namespace
