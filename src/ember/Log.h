#pragma once

#include <QLoggingCategory>

// The engineer's trace of the Ember+ provider: its consumers connected and closed, refused peers
// ("orv.ember"; off unless QT_LOGGING_RULES="orv.ember.debug=true"). The operator's record is the activity
// log, never this.
Q_DECLARE_LOGGING_CATEGORY(lcEmber)
