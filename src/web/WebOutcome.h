#pragma once

#include "control/SalvoRecall.h"

#include <QJsonObject>

// A recall's outcome as the API shows it (a salvo's "salvo-outcome", a
// preset's "preset-outcome"): the outputs reached and missed, the takes, the
// summary.
QJsonObject RecallOutcomeJson(const SalvoRecall::Outcome& o);
