#pragma once

#include <QLoggingCategory>

// The engineer's trace of the operator commands: salvo recalls begun and ended ("orv.control"; off unless
// QT_LOGGING_RULES="orv.control.debug=true"). The operator's record is the activity log, never this.
Q_DECLARE_LOGGING_CATEGORY(lcControl)
