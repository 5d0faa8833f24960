#pragma once

#include <QList>
#include <QString>

// The serial devices present on this computer, as the serial port settings
// list them for the operator to choose from.
struct SerialDeviceInfo {
    QString path;          // "/dev/ttyUSB0"
    QString description;   // "FT232R USB UART"
    QString manufacturer;  // "FTDI"
    QString serialNumber;  // "A10K4XYZ"
    bool usb = false;      // a USB adapter (it has a USB vendor id)
};

// Every serial device the system reports (QSerialPortInfo), by path.
QList<SerialDeviceInfo> PresentSerialDevices();

// The group that owns the device file ("dialout"); empty when the file or
// its group cannot be found.
QString DeviceGroup(const QString& path);
