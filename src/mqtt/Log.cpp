#include "mqtt/Log.h"

// Debug lines are off by default; warnings and worse are always written.
Q_LOGGING_CATEGORY(lcMqtt, "orv.mqtt", QtInfoMsg)
