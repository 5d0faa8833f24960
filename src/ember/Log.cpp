#include "ember/Log.h"

// Debug lines are off by default; warnings and worse are always written.
Q_LOGGING_CATEGORY(lcEmber, "orv.ember", QtInfoMsg)
