#pragma once

#include "platform/SerialDevices.h"

#include <QString>

struct System;
struct SystemModel;

// The texts that name the serial port: the status bar's link states and the
// "Comm Error" message. Where a device path chooses the port ("COM Device",
// or --device for the run) they name it too, so the operator can tell which
// adapter the program uses; otherwise they read "COM n" alone.
namespace LinkText {

// The title of every message about the serial port or the panel listener.
inline QString commErrorTitle() { return QStringLiteral("Comm Error"); }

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
// the remedy (permissionAdvice).
QString commError(const SystemModel& m, bool permissionDenied = false, const DeviceAccess& access = {});

// What to do about a device the user may not open: join the group that owns
// it, by the user's own name; or, where the group is root or the mode gives
// the group nothing, a udev rule that gives it a group for serial lines.
QString permissionAdvice(const DeviceAccess& access);

// The device path opened again after the device went away leads to another
// device than the one the port had open (a symbolic link made again to
// another pseudo-terminal, an adapter plugged in as another device): "COM
// Device /tmp/switcher now leads to another device (/dev/pts/7, was
// /dev/pts/3): its crosspoint map is asked for again". Where both are the
// same file by name, their device numbers tell them apart.
QString deviceChanged(const SystemModel& m, const SerialDeviceIdentity& now, const SerialDeviceIdentity& was);

// The "Comm Error" of a device chosen in File > "Serial Port..." that did not
// open: the system's reason, what to do, and that the link in use stays as
// it was (no restart is needed for anything).
QString switchFailure(const SystemModel& m, bool portOpen, const SerialOpenCheck& check,
                      const DeviceAccess& access);

// commError for the open of sys.port that has just failed: permission or not
// as the port found, with the group of the device it tried.
QString openFailure(const System& sys);

}  // namespace LinkText
