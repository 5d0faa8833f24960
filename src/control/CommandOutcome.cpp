/*
 * Puts an outcome into words: fixed ones for each kind except a refusal, which carries its own
 * text.
 */
#include "control/CommandOutcome.h"

QString OutcomeWords(const CommandOutcome& outcome)
{
    switch (outcome.kind) {
    case CommandOutcome::Kind::Sent: return QStringLiteral("sent");
    case CommandOutcome::Kind::AlreadyPending: return QStringLiteral("pending");
    case CommandOutcome::Kind::NotConnected: return QStringLiteral("not connected");
    case CommandOutcome::Kind::Refused: break;
    }
    // Without a text, the colon is left out too.
    return outcome.text.isEmpty() ? QStringLiteral("refused") : QStringLiteral("refused: ") + outcome.text;
}
