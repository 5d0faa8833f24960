#pragma once

#include "platform/SerialPort.h"

#include <QByteArray>
#include <QString>

// A serial port for tests: records every byte written, lets the test inject
// received bytes, the drained notice and the loss of the device, and can be
// made to refuse opening or writing.
class FakeSerialPort final : public SerialPort {
public:
    using SerialPort::SerialPort;

    bool open(const QString& device) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    void setDrainedNotice(bool armed) override { m_armed = armed; }
    QString errorString() const override { return m_error; }
    int errorNumber() const override { return m_errorNumber; }
    bool permissionDenied() const override { return m_permissionDenied; }

    // Test side.
    void receive(const QByteArray& bytes);  // queues them and raises bytesReceived
    bool drain();                            // raises drained when armed; true if it did
    void loseDevice() { emit lost(); }
    QByteArray takeWritten();                // what was written since the last take
    bool armed() const { return m_armed; }

    QByteArray written;        // every byte written since the last take
    QString openedDevice;      // the device of the last open
    int writeCalls = 0;
    bool refuseOpen = false;
    bool refusePermission = false;  // refuse opening as a device the user may not use
    // Writes succeed this many times more, then fail (negative: never fail).
    int writesBeforeFailure = -1;

private:
    bool m_open = false;
    bool m_armed = false;
    QByteArray m_rx;
    QString m_error;
    int m_errorNumber = 0;
    bool m_permissionDenied = false;
};
