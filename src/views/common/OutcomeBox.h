#pragma once

#include "control/CommandOutcome.h"

class Ui;

// The box the desk shows for a command's refusal, as it always has: its
// title and text from the outcome ("Control Error" / "Action Not Allowed On
// Inhibited Crosspoint"), critical for a failed store. Nothing for an
// outcome without a title (sent, or told already by the sender's own box).
// True when a box was shown.
bool ShowOutcome(Ui* ui, const CommandOutcome& outcome);
