#include "serial/Log.h"

// Debug lines are off by default; warnings and worse are always written.
Q_LOGGING_CATEGORY(lcSerial, "orv.serial", QtInfoMsg)
