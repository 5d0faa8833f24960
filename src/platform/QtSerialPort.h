#pragma once

#include "platform/SerialPort.h"

#include <QSerialPort>

// The serial port seam on QSerialPort: 57600 baud, 8 data bits, no parity,
// 1 stop bit, no flow control. QSerialPort queues whatever is written, so
// write() hands every byte over at once; `drained` is raised when the queue
// has emptied while the notice is armed (at once when it is armed on an
// empty queue), and `lost` when the device goes away under the open port
// (a resource error, or a read error on a line that has hung up).
class QtSerialPort final : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    bool open(const QString& device) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& bytes) override;
    QByteArray readAll() override;
    void setDrainedNotice(bool armed) override;
    QString errorString() const override;
    int errorNumber() const override;
    bool permissionDenied() const override { return m_permissionDenied; }

private:
    void onBytesWritten();
    void onError(QSerialPort::SerialPortError error);
    void raiseDrainedIfEmpty();
    bool hungUp() const;

    QSerialPort m_port;
    bool m_armed = false;
    QString m_error;
    int m_errorNumber = 0;
    bool m_permissionDenied = false;
};
