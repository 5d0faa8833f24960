#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The serial devices present on this computer, as the serial port settings
// list them for the operator to choose from.
struct SerialDeviceInfo {
    QString path;          // "/dev/serial/by-id/usb-FTDI_..." where one names it, else "/dev/ttyUSB0"
    QString description;   // "FT232R USB UART"
    QString manufacturer;  // "FTDI"
    QString serialNumber;  // "A10K4XYZ"
    bool usb = false;      // a USB adapter (it has a USB vendor id)
    QString kernelPath;    // "/dev/ttyUSB0": the device the path leads to
};

// Every serial device the system reports (QSerialPortInfo). A device that a
// name under /dev/serial/by-id leads to is listed under that name, which
// stays the same when the adapter is plugged into another socket or the
// devices are found in another order; those come first, the rest by path.
QList<SerialDeviceInfo> PresentSerialDevices();
// The same naming and order for `devices` (their path the kernel's device),
// with the stable names found in `byIdFolder`.
QList<SerialDeviceInfo> WithStableNames(QList<SerialDeviceInfo> devices, const QString& byIdFolder);

// The group that owns the device file ("dialout"); empty when the file or
// its group cannot be found.
QString DeviceGroup(const QString& path);

// What the permission advice needs to know of a device file and of the
// user who could not open it.
struct DeviceAccess {
    QString device;               // the path tried
    QString kernelName;           // "ttyUSB0": the file the path leads to
    QString owner;                // "root"
    QString group;                // "dialout"
    unsigned mode = 0;            // permission bits, 0660
    QString user;                 // the login name of the user running the program
    QStringList userGroups;       // the groups the program runs with (its own and supplementary)
    bool pseudoTerminal = false;  // a /dev/pts device: devpts, not udev, gives its owner
};
DeviceAccess DeviceAccessOf(const QString& path);

// Which device an open port leads to, so that a path opened again can be
// told from a path that now leads elsewhere (a symbolic link made again to
// another pseudo-terminal, a by-id name of an adapter plugged in as another
// device). Empty when the port is closed or could not tell.
struct SerialDeviceIdentity {
    QString target;         // "/dev/pts/3": the file opened, every symbolic link followed
    quint64 number = 0;     // its device number (st_rdev), when `numbered`
    bool numbered = false;  // a character device, with a number
    bool known() const { return !target.isEmpty() || numbered; }
};
// The identity of the device open on `fd`, opened as `path`: the file the
// descriptor leads to (where the system cannot say, the path with every
// link followed) and the number fstat gives.
SerialDeviceIdentity DeviceIdentityOf(int fd, const QString& path);

// How a try at opening a device went, in the system's own words.
struct SerialOpenCheck {
    bool opened = false;
    QString reason;                 // "No such file or directory"
    bool notFound = false;          // there is no such device
    bool permissionDenied = false;  // the user may not use it
    bool inUse = false;             // another program holds it
};
// Opens `device` as the link would and closes it again at once.
SerialOpenCheck TrySerialDevice(const QString& device);
