#include "platform/SerialPort.h"
