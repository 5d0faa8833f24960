// Compiled against orv_serial's include paths and expected to compile: the
// serial layer sees itself and every layer below it, in either spelling.
#include <core/Ui.h>
#include <serial/Frames.h>
#include "core/System.h"
#include "db/Schema.h"
#include "platform/SerialPort.h"
#include "serial/SwitcherLink.h"
