#pragma once

#include <QLoggingCategory>

// The engineer's trace of the MQTT bus: the broker connection's course, what goes out and what comes
// in ("orv.mqtt"; off unless QT_LOGGING_RULES="orv.mqtt.debug=true"). The operator's record is the
// activity log, never this.
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)
