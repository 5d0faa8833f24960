#include "serial/LinkText.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "platform/SerialDevices.h"
#include "platform/SerialPort.h"

namespace LinkText {

namespace {

QString numberOn(const SystemModel& m)
{
    const QString device = m.comDeviceInUse();
    return device.isEmpty() ? QString::number(m.ComPort)
                            : QStringLiteral("%1 on %2").arg(m.ComPort).arg(device);
}

}  // namespace

QString portCaption(const SystemModel& m) { return QStringLiteral("COM ") + numberOn(m); }

QString connected(const SystemModel& m)
{
    return QStringLiteral("Connected - ") + portCaption(m) + QStringLiteral("  (57600, 8, N, 1)");
}

QString notConnected(const SystemModel& m) { return QStringLiteral("Not Connected - ") + portCaption(m); }

QString commError(const SystemModel& m, bool permissionDenied, const QString& group)
{
    if (!permissionDenied) {
        return QStringLiteral("Comm: ") + numberOn(m) +
               QStringLiteral(" is either in use by another program or unavailable.") + ErrorText::CR +
               QStringLiteral("Please select another comm port and restart Orv Intercom Control");
    }
    // Always with the device: it is the file whose group the operator must join.
    const QString device = serialDeviceFor(m.ComPort, m.comDeviceInUse());
    const QString owner = group.isEmpty() ? QStringLiteral("dialout") : group;
    return QStringLiteral("Comm: %1 on %2 cannot be opened: permission denied.").arg(m.ComPort).arg(device) +
           ErrorText::CR +
           QStringLiteral(
               "The device belongs to the group \"%1\". Add your user to it "
               "(sudo adduser $USER %1), log out and in again, then choose "
               "File > Serial Port or restart Orv Intercom Control.")
               .arg(owner);
}

QString openFailure(const System& sys)
{
    const SystemModel& m = sys.m;
    const bool denied = sys.port != nullptr && sys.port->permissionDenied();
    return commError(m, denied,
                     denied ? DeviceGroup(serialDeviceFor(m.ComPort, m.comDeviceInUse())) : QString());
}

}  // namespace LinkText
