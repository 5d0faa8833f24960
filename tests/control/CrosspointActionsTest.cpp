#include "control/CrosspointActions.h"

#include <gtest/gtest.h>

// Every action names the mode it asks for, and that mode is named by the
// same action again: the API's answers and the bus's events give back the
// words a client sent.
TEST(CrosspointActions, EachActionAndItsModeNameEachOther)
{
    const struct {
        const char* action;
        int onFree;
        int onConnected;
    } cases[] = {
        {"take", 0x03, -1},
        {"listen-on", 0x02, -1},
        {"listen-off", -1, 0x00},
        {"call-on", 0x86, -1},
        {"call-off", -1, 0x84},
        {"priority-listen-on", 0x8A, -1},
        {"priority-listen-off", -1, 0x88},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const QString action = QString::fromLatin1(c.action);
        EXPECT_EQ(CrosspointActionMode(action, false), c.onFree);
        EXPECT_EQ(CrosspointActionMode(action, true), c.onConnected);
        const int mode = c.onFree >= 0 ? c.onFree : c.onConnected;
        EXPECT_EQ(CrosspointActionName(TakeMode::of(mode)), action);
    }
    EXPECT_EQ(CrosspointActionMode(QStringLiteral("Take"), false), -2);
    EXPECT_EQ(CrosspointActionMode(QString(), false), -2);
    EXPECT_EQ(CrosspointActionName(TakeMode::of(0x42)), QStringLiteral("mode-66"));
}

TEST(CrosspointActions, AnOutcomeSaysNotConnectedBeforeItsRefusal)
{
    EXPECT_EQ(OutcomeReason(CommandOutcome::notConnected(QStringLiteral("x"))),
              QStringLiteral("not connected"));
    EXPECT_EQ(OutcomeReason(CommandOutcome::refused(Refusal::Locked, QStringLiteral("x"))),
              QStringLiteral("locked"));
    EXPECT_EQ(RefusalReason(Refusal::SessionRunning), QStringLiteral("busy"));
    EXPECT_EQ(RefusalReason(Refusal::Failed), QStringLiteral("failed"));
}
