#pragma once

#include "platform/SerialPort.h"

#include <QByteArray>
#include <QString>

#include <functional>

// A serial port for tests: records every byte written, lets the test inject
// received bytes, the drained notice and the loss of the device, and can be
// made to refuse opening or writing. By default the line carries every byte
// the moment it is written; with `stallWrites` set, written bytes are
// accepted but stay on their way until the test lets the line carry them
// (carry, carryAll), as a slow line would hold them.
class FakeSerialPort final : public SerialPort {
public:
    using SerialPort::SerialPort;

    void close() override;
    bool isOpen() const override { return m_open; }
    QByteArray readAll() override;
    void setDrainedNotice(bool armed) override { m_armed = armed; }
    QString errorString() const override { return m_error; }
    int errorNumber() const override { return m_errorNumber; }
    qint64 bytesAccepted() const override { return m_accepted; }
    qint64 bytesCarried() const override { return m_carried; }
    bool permissionDenied() const override { return m_permissionDenied; }
    // As open() would go (refuseOpen, refusePermission), the port untouched.
    SerialOpenCheck tryDevice(const QString& device) const override;
    // `identity` while open: the device the test says the path leads to.
    SerialDeviceIdentity deviceIdentity() const override
    {
        return m_open ? identity : SerialDeviceIdentity{};
    }

    // Test side.
    void receive(const QByteArray& bytes);  // queues them and raises bytesReceived
    bool drain();                           // raises drained when armed; true if it did
    void loseDevice() { emit lost(); }
    QByteArray takeWritten();  // what was written since the last take
    bool armed() const { return m_armed; }
    // The line carries up to `bytes` more of what is on its way (raising
    // carried, and drained when that empties the line while armed); returns
    // how many it carried.
    qint64 carry(qint64 bytes);
    qint64 carryAll() { return carry(bytesPending()); }

    QByteArray written;    // every byte written since the last take
    QString openedDevice;  // the device of the last open
    // The device an open port leads to (none by default: the port cannot tell).
    SerialDeviceIdentity identity;
    int writeCalls = 0;
    bool refuseOpen = false;
    bool refusePermission = false;  // refuse opening as a device the user may not use
    // Writes succeed this many times more, then fail (negative: never fail).
    int writesBeforeFailure = -1;
    // Written bytes wait for carry() instead of crossing the line at once.
    bool stallWrites = false;
    // Called after every write the port took.
    std::function<void()> onWrite;

protected:
    bool openDevice(const QString& device) override;
    bool writeBytes(const QByteArray& bytes) override;

private:
    bool m_open = false;
    bool m_armed = false;
    qint64 m_accepted = 0;
    qint64 m_carried = 0;
    QByteArray m_rx;
    QString m_error;
    int m_errorNumber = 0;
    bool m_permissionDenied = false;
};
