// Compiled against orv_serial's include paths and expected NOT to compile:
// the app layer sits above serial, however the include is written.
#include <app/Runtime.h>
