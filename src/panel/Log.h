#pragma once

#include <QLoggingCategory>

// The engineer's trace of the panel service: its clients connected and closed, refused peers ("orv.panel";
// off unless QT_LOGGING_RULES="orv.panel.debug=true"). The operator's record is the activity log, never
// this.
Q_DECLARE_LOGGING_CATEGORY(lcPanel)
