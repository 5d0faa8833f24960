/*
 * Translates between action names, take-mode numbers and the gate's refusals, for faces that speak
 * in words. One constant table serves both directions: a name and the crosspoint's state pick a
 * mode, and a mode's byte finds its name again. Outcomes become single reasons in two steps, the
 * connection first and then the refusal.
 */
#include "control/CrosspointActions.h"

#include "serial/FrameCodec.h"

namespace {

struct Action {
    const char* name;
    int onFree;       // the mode on a free crosspoint, -1: free already
    int onConnected;  // the mode on a connected one, -1: connected already
};

// The reverse lookup returns the first row that holds the mode, so a mode shared by two rows is
// named after the earlier one.
constexpr Action kActions[] = {
    {"take", TakeModeFor(XpointAction::Take, false), TakeModeFor(XpointAction::Take, true)},
    {"listen-on", TakeModeFor(XpointAction::Listen, false), -1},
    {"listen-off", -1, TakeModeFor(XpointAction::Listen, true)},
    {"call-on", TakeModeFor(XpointAction::Call, false), -1},
    {"call-off", -1, TakeModeFor(XpointAction::Call, true)},
    {"priority-listen-on", TakeModeFor(XpointAction::PriorityListen, false), -1},
    {"priority-listen-off", -1, TakeModeFor(XpointAction::PriorityListen, true)},
};

}  // namespace

int CrosspointActionMode(const QString& action, bool connected)
{
    for (const Action& a : kActions)
        if (action == QLatin1String(a.name)) return connected ? a.onConnected : a.onFree;
    return -2;
}

QString CrosspointActionName(TakeMode mode)
{
    for (const Action& a : kActions) {
        if (a.onFree == mode.byte || a.onConnected == mode.byte) return QString::fromLatin1(a.name);
    }
    return QStringLiteral("mode-%1").arg(mode.byte);
}

QString RefusalReason(Refusal why)
{
    switch (why) {
    case Refusal::Inhibited: return QStringLiteral("inhibited");
    case Refusal::Locked: return QStringLiteral("locked");
    case Refusal::OutOfRange: return QStringLiteral("out of range");
    case Refusal::SessionRunning:
    case Refusal::Busy: return QStringLiteral("busy");
    case Refusal::Empty: return QStringLiteral("empty");
    case Refusal::ReadOnly: return QStringLiteral("read only");
    case Refusal::Role: return QStringLiteral("forbidden");
    // These have no word of their own and share the "failed" after the switch.
    case Refusal::CrosspointMade:
    case Refusal::Failed:
    case Refusal::None: break;
    }
    return QStringLiteral("failed");
}

// Meant for outcomes that were not sent: a sent one carries Refusal::None and would read "failed".
QString OutcomeReason(const CommandOutcome& out)
{
    if (out.kind == CommandOutcome::Kind::NotConnected) return QStringLiteral("not connected");
    return RefusalReason(out.refusal);
}
