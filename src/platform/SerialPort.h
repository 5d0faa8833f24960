#pragma once

#include "platform/SerialDevices.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The narrow seam to the RS-232 line. The program drives it on the UI thread:
// `bytesReceived` fires when bytes have arrived, `drained` fires once every
// byte written has left the line (not merely the port's buffer), but only
// while the drained notice is armed (the senders arm it after their last
// byte). `carried` fires as the line carries what was written, so sessions
// can follow the wire and wait for it without blocking. Tests use a fake
// that records every byte written, can hold written bytes back as a line
// still sending them would, and lets them inject received bytes and the
// notice.
class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // Opens `device` at 57600 baud, 8 data bits, no parity, 1 stop bit.
    // A caller that goes on after a failed open or write talks to nobody, so
    // neither result may be dropped unseen. (Not virtual themselves: g++ does
    // not warn about an unused result of a virtual call.)
    [[nodiscard]] bool open(const QString& device) { return openDevice(device); }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Hands every byte to the port before returning; false when the port
    // refused them (closed, device gone).
    [[nodiscard]] bool write(const QByteArray& bytes) { return writeBytes(bytes); }
    // Takes every received byte that is waiting.
    virtual QByteArray readAll() = 0;
    // Arms (true) or disarms (false) the one-shot transmit-drained notice.
    virtual void setDrainedNotice(bool armed) = 0;
    // Text of the last failure, for messages.
    virtual QString errorString() const = 0;
    // Number of the last failure, for the "Error # " of messages.
    virtual int errorNumber() const { return 0; }
    // The last open failed because the user may not use the device (not
    // because another program holds it): the remedy is group membership.
    virtual bool permissionDenied() const { return false; }
    // The device the open port leads to (empty while closed, or where the
    // port cannot tell), as it was when the port opened.
    virtual SerialDeviceIdentity deviceIdentity() const { return {}; }
    // Opens `device` on a port of its own and closes it again, so that
    // another device can be tried without touching the one in use.
    virtual SerialOpenCheck tryDevice(const QString& device) const { return TrySerialDevice(device); }

    // Bytes handed to the port since it was opened, and those of them the
    // line has carried: what is in the port's buffer or the driver's queue,
    // or cannot have crossed the wire yet at its rate, is not carried.
    virtual qint64 bytesAccepted() const = 0;
    virtual qint64 bytesCarried() const = 0;
    // Written, not yet on the far side of the line.
    qint64 bytesPending() const { return bytesAccepted() - bytesCarried(); }
    bool lineIdle() const { return bytesPending() <= 0; }

    // Line time of `bytes` at 57600 baud, 10 bits a byte.
    static constexpr qint64 kBytesPerSecond = 5760;
    static constexpr qint64 wireTimeMs(qint64 bytes)
    {
        return (bytes * 1000 + kBytesPerSecond - 1) / kBytesPerSecond;
    }

protected:
    // What open() and write() promise, for each kind of port.
    virtual bool openDevice(const QString& device) = 0;
    virtual bool writeBytes(const QByteArray& bytes) = 0;

signals:
    void bytesReceived();
    void drained();
    // bytesCarried() went up (the line has gone idle when it equals
    // bytesAccepted()).
    void carried();
    // The device went away under an open port (a USB adapter unplugged).
    void lost();
};

// The device that serial port COMn names: /dev/ttyS<n-1>, unless the
// configuration names a device of its own.
inline QString serialDeviceFor(int comPort, const QString& comDevice)
{
    if (!comDevice.isEmpty()) return comDevice;
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
}
