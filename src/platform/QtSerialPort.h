#pragma once

#include "platform/SerialPort.h"

#include <QSerialPort>
#include <QTimer>

// The serial port seam on QSerialPort: 57600 baud, 8 data bits, no parity,
// 1 stop bit, no flow control. QSerialPort queues whatever is written, so
// write() hands every byte over at once. A byte counts as carried once it is
// out of QSerialPort's buffer and the driver's output queue (TIOCOUTQ) and
// the wire, at 5760 bytes a second, can have taken it: the driver's queue
// says nothing of a UART's FIFO or a USB adapter's buffer, and a
// pseudo-terminal takes some 18 KB at once and always reports an empty
// queue. The wire clock starts a little after a write to an idle line (the
// driver's and an adapter's latency). `drained` is raised when everything is
// carried while the notice is armed (soon after, when it is armed on an idle
// line), and `lost` when the device goes away under the open port (a
// resource error, or a read error on a line that has hung up). The queue is
// looked at from a timer, never waited for.
class QtSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    void close() override;
    bool isOpen() const override;
    QByteArray readAll() override;
    void setDrainedNotice(bool armed) override;
    QString errorString() const override;
    int errorNumber() const override;
    qint64 bytesAccepted() const override { return m_accepted; }
    qint64 bytesCarried() const override { return m_carried; }
    bool permissionDenied() const override { return m_permissionDenied; }
    SerialDeviceIdentity deviceIdentity() const override
    {
        return m_port.isOpen() ? m_identity : SerialDeviceIdentity{};
    }

protected:
    bool openDevice(const QString& device) override;
    bool writeBytes(const QByteArray& bytes) override;

private:
    void onError(QSerialPort::SerialPortError error);
    // Works out what the line has carried by now, raises `carried` and
    // `drained`, and comes back while anything is still on its way.
    void followLine();
    qint64 driverQueue() const;
    bool hungUp() const;

    QSerialPort m_port;
    QTimer m_lineTimer;
    bool m_armed = false;
    qint64 m_accepted = 0;
    qint64 m_carried = 0;
    qint64 m_lineFreeNs = 0;  // when the wire will have carried all accepted
    QString m_error;
    int m_errorNumber = 0;
    bool m_permissionDenied = false;
    SerialDeviceIdentity m_identity;  // of the device opened last
};
