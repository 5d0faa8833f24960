#pragma once

#include <QLoggingCategory>

// The engineer's trace of the serial link to the switcher: the port, the link's state, the retrieve and
// download sessions ("orv.serial"; off unless QT_LOGGING_RULES="orv.serial.debug=true"). The operator's
// record is the activity log, never this.
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
