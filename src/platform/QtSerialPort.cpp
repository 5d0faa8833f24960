#include "platform/QtSerialPort.h"

#include <QTimer>

#include <poll.h>

QtSerialPort::QtSerialPort(QObject* parent) : SerialPort(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::bytesReceived);
    connect(&m_port, &QSerialPort::bytesWritten, this, &QtSerialPort::onBytesWritten);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort() { close(); }

bool QtSerialPort::open(const QString& device)
{
    close();
    m_port.setPortName(device);
    m_port.setBaudRate(QSerialPort::Baud57600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = m_port.errorString();
        m_errorNumber = static_cast<int>(m_port.error());
        return false;
    }
    m_armed = false;
    return true;
}

void QtSerialPort::close()
{
    m_armed = false;
    if (m_port.isOpen()) m_port.close();
}

bool QtSerialPort::isOpen() const { return m_port.isOpen(); }

bool QtSerialPort::write(const QByteArray& bytes)
{
    if (!m_port.isOpen()) {
        m_error = QStringLiteral("Operation valid only when the port is open");
        m_errorNumber = 8018;
        return false;
    }
    if (m_port.write(bytes) != bytes.size()) {
        m_error = m_port.errorString();
        m_errorNumber = static_cast<int>(m_port.error());
        return false;
    }
    return true;
}

QByteArray QtSerialPort::readAll() { return m_port.readAll(); }

void QtSerialPort::setDrainedNotice(bool armed)
{
    m_armed = armed;
    // Armed on a queue that is already empty: no bytesWritten will follow,
    // so the notice is raised from the event loop.
    if (armed && m_port.bytesToWrite() == 0)
        QTimer::singleShot(0, this, &QtSerialPort::raiseDrainedIfEmpty);
}

void QtSerialPort::raiseDrainedIfEmpty()
{
    if (m_armed && m_port.bytesToWrite() == 0) {
        m_armed = false;
        emit drained();
    }
}

void QtSerialPort::onBytesWritten() { raiseDrainedIfEmpty(); }

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError) return;
    m_error = m_port.errorString();
    m_errorNumber = static_cast<int>(error);
    // The device is gone when the port says so (an adapter unplugged), or
    // when a read fails on a line that has hung up (the far end of a
    // pseudo-terminal closed): reading would fail again at once, forever.
    if (error == QSerialPort::ResourceError || (error == QSerialPort::ReadError && hungUp())) {
        m_armed = false;
        emit lost();
    }
}

bool QtSerialPort::hungUp() const
{
    const int fd = m_port.handle();
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

QString QtSerialPort::errorString() const { return m_error; }

int QtSerialPort::errorNumber() const { return m_errorNumber; }
