#pragma once

#include <QLoggingCategory>

// The engineer's trace of the configuration database: opened, closed, its master written ("orv.db"; off
// unless QT_LOGGING_RULES="orv.db.debug=true"). The operator's record is the activity log, never this.
Q_DECLARE_LOGGING_CATEGORY(lcDb)
