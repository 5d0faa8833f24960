// Compiled against orv_serial's include paths and expected NOT to compile:
// the app layer sits above serial, so its headers are not on serial's path.
#include "app/Runtime.h"
