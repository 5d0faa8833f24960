#pragma once

#include <QLoggingCategory>

// The engineer's trace of the run: its faces started and stopped, the test hook ("orv.app"; off unless
// QT_LOGGING_RULES="orv.app.debug=true"). The operator's record is the activity log, never this.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
