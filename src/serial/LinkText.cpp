/*
 * Builds the operator's texts about the serial port: the captions for the link, the notice that
 * the path leads to another device, and the messages for a port that did not open. The functions
 * change nothing and return finished strings. They build on each other: numberOn() supplies the
 * port's name to the captions and to commError(), while commError() and switchFailure() both
 * append permissionAdvice() when access was refused. openFailure() gathers from the running system
 * what commError() needs.
 */
#include "serial/LinkText.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "platform/SerialDevices.h"
#include "platform/SerialPort.h"

#include <sys/sysmacros.h>
#include <sys/types.h>

namespace LinkText {

namespace {

// With ComPort 1 this gives "1" when no device path is in use, and "1 on /dev/ttyUSB0" when that
// path is. The device is filled in last, so a percent sign in its name is not taken for a
// placeholder.
QString numberOn(const SystemModel& m)
{
    const QString device = m.comDeviceInUse();
    return device.isEmpty() ? QString::number(m.ComPort)
                            : QStringLiteral("%1 on %2").arg(m.ComPort).arg(device);
}

// "/dev/pts/7", or "/dev/pts/7 (device 136:7)" where the name alone does
// not tell it from the other.
QString identityText(const SerialDeviceIdentity& id, bool withNumber)
{
    QString out = id.target.isEmpty() ? QStringLiteral("a device without a name") : id.target;
    if (withNumber && id.numbered) {
        // The device number packs two numbers into one; major() and minor() take it apart into the
        // pair that "ls -l" shows for a device file.
        const auto number = static_cast<dev_t>(id.number);
        out += QStringLiteral(" (device %1:%2)").arg(major(number)).arg(minor(number));
    }
    return out;
}

}  // namespace

QString portCaption(const SystemModel& m) { return QStringLiteral("COM ") + numberOn(m); }

QString connected(const SystemModel& m)
{
    return QStringLiteral("Connected - ") + portCaption(m) + QStringLiteral("  (57600, 8, N, 1)");
}

QString notConnected(const SystemModel& m) { return QStringLiteral("Not Connected - ") + portCaption(m); }

QString deviceChanged(const SystemModel& m, const SerialDeviceIdentity& now, const SerialDeviceIdentity& was)
{
    // An empty device means that the COM number chose the port. The text then gives the number
    // with the path that serialDeviceFor() finds for it, so a path is named in both cases.
    const QString device = m.comDeviceInUse();
    const QString path =
        device.isEmpty()
            ? QStringLiteral("COM %1 (%2)").arg(m.ComPort).arg(serialDeviceFor(m.ComPort, device))
            : QStringLiteral("COM Device ") + device;
    // Numbers are added to both names or to neither. When /dev/ttyUSB0 was replaced by another
    // /dev/ttyUSB0, the two names would read the same and the message would tell the operator
    // nothing.
    const bool sameName = now.target == was.target;
    return path +
           QStringLiteral(" now leads to another device (%1, was %2): its crosspoint map is asked for again")
               .arg(identityText(now, sameName), identityText(was, sameName));
}

// The order of the cases matters. A pseudo-terminal comes first, because the group and udev advice
// further down does not apply to it. Next come devices whose group is root, unknown or without
// access, where joining the group is no remedy. After that the group is known to have some access,
// and what remains is whether the user is in it already.
QString permissionAdvice(const DeviceAccess& a)
{
    const QString group = a.group.isEmpty() ? QStringLiteral("dialout") : a.group;
    const QString user = a.user.isEmpty() ? QStringLiteral("your-login") : a.user;
    // A device of group root, or one whose mode gives its group no access,
    // is not meant for ordinary users: joining its group would not help (or
    // would make the user root's equal). A udev rule gives it a group that
    // is meant for serial lines.
    const bool groupGetsNothing = (a.mode & 0060) == 0;
    // Four octal digits with leading zeros, as chmod takes them: the value 432 reads "0660".
    const QString mode = QStringLiteral("%1").arg(a.mode, 4, 8, QLatin1Char('0'));
    // A pseudo-terminal (the simulator's) is its maker's: no udev rule, no
    // group, only the user who makes it.
    if (a.pseudoTerminal) {
        return QStringLiteral(
                   "The device is a pseudo-terminal (%1) that belongs to %2 with mode %3: it is the "
                   "device of the program that made it (a switcher simulator), and no udev rule or "
                   "group applies to it. Start that program as %4, or give the device to %4 "
                   "(sudo chown %4 %1).")
            .arg(a.device, a.owner.isEmpty() ? QStringLiteral("root") : a.owner, mode, user);
    }
    // This compares the substituted name, so for an unknown group it would test "dialout". The
    // result is not used then, as the next case already takes an empty a.group.
    const bool member = a.userGroups.contains(group);
    if (a.group == QLatin1String("root") || a.group.isEmpty() || groupGetsNothing) {
        // The rule matches the kernel's name of the device, which has no "/dev/" in front; ttyUSB0
        // is the example when that name is not known.
        const QString kernel = a.kernelName.isEmpty() ? QStringLiteral("ttyUSB0") : a.kernelName;
        return QStringLiteral(
                   "The device belongs to %1:%2 with mode %3: it is not meant for ordinary users. "
                   "Give it a group for serial lines with a udev rule, for example the line")
                   .arg(a.owner.isEmpty() ? QStringLiteral("root") : a.owner, group, mode) +
               ErrorText::CR +
               QStringLiteral("SUBSYSTEM==\"tty\", KERNEL==\"%1\", GROUP=\"dialout\", MODE=\"0660\"")
                   .arg(kernel) +
               ErrorText::CR +
               (a.userGroups.contains(QLatin1String("dialout"))
                    ? QStringLiteral(
                          "in /etc/udev/rules.d/50-orvtolk-serial.rules, then \"sudo udevadm trigger\" (or "
                          "plug the adapter in again); %1 is in dialout already.")
                          .arg(user)
                    : QStringLiteral(
                          "in /etc/udev/rules.d/50-orvtolk-serial.rules, then \"sudo udevadm trigger\" (or "
                          "plug the adapter in again) and \"sudo adduser %1 dialout\"; the membership "
                          "counts from your next login.")
                          .arg(user));
    }
    // Membership was not enough here although the mode gives the group some access, so advice to
    // join would send the operator in a circle. The text points to other causes instead.
    if (member) {
        return QStringLiteral(
                   "The device belongs to the group \"%1\" with mode %2, and %3 is in that group "
                   "already: something else keeps it out (an access list, or a program that changed "
                   "the device's mode). Check it with \"ls -l %4\" and \"getfacl %4\".")
            .arg(group, mode, user, a.device);
    }
    return QStringLiteral(
               "The device belongs to the group \"%1\". Add your user to it (sudo adduser %2 %1); "
               "the membership counts from your next login. Then choose the device in File > "
               "Serial Port.")
        .arg(group, user);
}

// The access argument is read only when permission was denied; callers may pass an empty one
// otherwise.
QString commError(const SystemModel& m, bool permissionDenied, const DeviceAccess& access)
{
    if (!permissionDenied) {
        return QStringLiteral("Comm: ") + numberOn(m) +
               QStringLiteral(" is either in use by another program or unavailable.") + ErrorText::CR +
               QStringLiteral("Please select another comm port and restart Orv Intercom Control");
    }
    // Always with the device: it is the file whose group the operator must join.
    const QString device = serialDeviceFor(m.ComPort, m.comDeviceInUse());
    return QStringLiteral("Comm: %1 on %2 cannot be opened: permission denied.").arg(m.ComPort).arg(device) +
           ErrorText::CR + permissionAdvice(access);
}

QString openFailure(const System& sys)
{
    const SystemModel& m = sys.m;
    // A missing port object counts as not denied and gives the general text. The device's owner,
    // group and mode are looked up only for a denial, since commError() does not use them in the
    // other case.
    const bool denied = sys.port != nullptr && sys.port->permissionDenied();
    return commError(
        m, denied, denied ? DeviceAccessOf(serialDeviceFor(m.ComPort, m.comDeviceInUse())) : DeviceAccess());
}

QString switchFailure(const SystemModel& m, bool portOpen, const SerialOpenCheck& check,
                      const DeviceAccess& access)
{
    const QString reason = check.reason.isEmpty() ? QStringLiteral("the device did not open") : check.reason;
    QString text = QStringLiteral("%1 cannot be opened: %2.").arg(access.device, reason) + ErrorText::CR;
    // One remedy is chosen, in this order, even if several flags are set: a device that does not
    // exist needs no advice on permission, and one that may not be opened needs none on other
    // programs.
    if (check.notFound) {
        text += QStringLiteral(
            "There is no such device: check the name, or choose one of the devices listed "
            "(plug the adapter in and choose Refresh).");
    } else if (check.permissionDenied) {
        text += permissionAdvice(access);
    } else if (check.inUse) {
        text += QStringLiteral("Another program is using it: close that program, or choose another device.");
    } else {
        text += QStringLiteral("It may not be a serial device: choose one of the devices listed.");
    }
    text += QString(2, ErrorText::CR);
    // The caption comes from the model, not from the device that was tried. It must therefore
    // still hold the old port when this is called, or the text would name the wrong one.
    if (portOpen) {
        text += QStringLiteral("The link stays on %1, as before.").arg(portCaption(m));
    } else {
        text += QStringLiteral("Nothing was changed: the program still uses %1.").arg(portCaption(m));
    }
    return text;
}

}  // namespace LinkText
