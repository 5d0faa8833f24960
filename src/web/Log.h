#pragma once

#include <QLoggingCategory>

// The engineer's trace of the web face: its connections, sign-ins and event streams, refused peers
// ("orv.web"; off unless QT_LOGGING_RULES="orv.web.debug=true"). The operator's record is the activity log,
// never this.
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
