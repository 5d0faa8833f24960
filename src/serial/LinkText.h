#pragma once

#include <QString>

struct System;
struct SystemModel;

// The texts that name the serial port: the status bar's link states and the
// "Comm Error" message. Where a device path chooses the port ("COM Device",
// or --device for the run) they name it too, so the operator can tell which
// adapter the program uses; otherwise they read "COM n" alone.
namespace LinkText {

// "COM 1", or "COM 1 on /dev/ttyUSB0".
QString portCaption(const SystemModel& m);
// "Connected - COM 1  (57600, 8, N, 1)" (two blanks before the bracket).
QString connected(const SystemModel& m);
// "Not Connected - COM 1".
QString notConnected(const SystemModel& m);

// "Comm: 1 is either in use by another program or unavailable." CR "Please
// select another comm port and restart Orv Intercom Control", with " on
// <device>" after the number where a device path chooses the port. When
// the device refused us for lack of permission, the text says so and names
// the remedy: membership of `group`, the group that owns the device.
QString commError(const SystemModel& m, bool permissionDenied = false, const QString& group = {});

// commError for the open of sys.port that has just failed: permission or not
// as the port found, with the group of the device it tried.
QString openFailure(const System& sys);

}  // namespace LinkText
