#pragma once

#include "control/CommandOutcome.h"
#include "core/Crosspoint.h"

#include <QString>

// The crosspoint actions by the names the web API, its page and the MQTT bus
// give them ("take", "listen-on", "call-off", ...), and the words those faces
// give the gate's refusals: one table for every face that speaks them.

// The take mode `action` asks for on a free or a connected crosspoint; -1
// where the crosspoint is so already, -2 for a name that is no action.
int CrosspointActionMode(const QString& action, bool connected);
// The action that asks for a take mode ("mode-N" for another byte).
QString CrosspointActionName(TakeMode mode);
// Why the gate refused a command, in a word ("inhibited", "locked", "busy",
// "read only", "forbidden", ...; "failed" for anything else).
QString RefusalReason(Refusal why);
// The same for a command's outcome: "not connected" when the switcher was not.
QString OutcomeReason(const CommandOutcome& out);
