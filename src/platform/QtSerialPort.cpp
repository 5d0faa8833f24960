#include "platform/QtSerialPort.h"

#include <algorithm>
#include <chrono>

#include <QFile>

#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

constexpr qint64 kNsPerByte = 1'000'000'000 / SerialPort::kBytesPerSecond;
// From a write to an idle line to its first bit on the wire, at most.
constexpr qint64 kStartLatencyNs = 2'000'000;
// How often the queue is looked at while the driver still holds bytes.
constexpr int kFollowMs = 10;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace
#include <unistd.h>

QtSerialPort::QtSerialPort(QObject* parent) : SerialPort(parent)
{
    m_lineTimer.setSingleShot(true);
    m_lineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_lineTimer, &QTimer::timeout, this, &QtSerialPort::followLine);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::bytesReceived);
    connect(&m_port, &QSerialPort::bytesWritten, this, [this] {
        if (!m_lineTimer.isActive()) m_lineTimer.start(0);
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort() { close(); }

bool QtSerialPort::openDevice(const QString& device)
{
    close();
    m_port.setPortName(device);
    m_port.setBaudRate(QSerialPort::Baud57600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_permissionDenied = false;
    m_identity = {};
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_error = m_port.errorString();
        m_errorNumber = static_cast<int>(m_port.error());
        // QSerialPort reports a device locked by another program as a
        // permission error too; only the device's own mode tells them apart.
        m_permissionDenied = m_port.error() == QSerialPort::PermissionError &&
                             ::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 &&
                             errno == EACCES;
        return false;
    }
    m_armed = false;
    m_identity = DeviceIdentityOf(m_port.handle(), device);
    return true;
}

void QtSerialPort::close()
{
    m_armed = false;
    if (m_port.isOpen()) m_port.close();
    // Whatever was still queued is gone with the port: nobody waits for it.
    m_lineTimer.stop();
    m_lineFreeNs = 0;
    if (m_carried != m_accepted) {
        m_carried = m_accepted;
        emit carried();
    }
}

bool QtSerialPort::isOpen() const { return m_port.isOpen(); }

bool QtSerialPort::writeBytes(const QByteArray& bytes)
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
    const qint64 now = nowNs();
    m_lineFreeNs = std::max(now + kStartLatencyNs, m_lineFreeNs) + bytes.size() * kNsPerByte;
    m_accepted += bytes.size();
    if (!m_lineTimer.isActive()) m_lineTimer.start(kFollowMs);
    return true;
}

QByteArray QtSerialPort::readAll() { return m_port.readAll(); }

void QtSerialPort::setDrainedNotice(bool armed)
{
    m_armed = armed;
    // Raised from the event loop, also when the line is idle already.
    if (armed) m_lineTimer.start(0);
}

qint64 QtSerialPort::driverQueue() const
{
    const int fd = m_port.handle();
    int queued = 0;
    if (fd < 0 || ::ioctl(fd, TIOCOUTQ, &queued) != 0) return 0;
    return std::max(queued, 0);
}

void QtSerialPort::followLine()
{
    if (!m_port.isOpen()) return;
    const qint64 now = nowNs();
    const qint64 queued = m_port.bytesToWrite() + driverQueue();
    const qint64 onWire = m_lineFreeNs > now ? (m_lineFreeNs - now + kNsPerByte - 1) / kNsPerByte : 0;
    const qint64 pending = std::min(std::max(queued, onWire), m_accepted);
    const qint64 carriedNow = std::max(m_carried, m_accepted - pending);
    if (carriedNow != m_carried) {
        m_carried = carriedNow;
        emit carried();
    }
    if (m_carried == m_accepted) {
        if (m_armed) {
            m_armed = false;
            emit drained();
        }
        return;
    }
    // The driver still holds bytes: look again soon. Only the wire clock
    // left: come back when it runs out (or sooner, for the progress).
    int ms = kFollowMs;
    if (queued == 0)
        ms = static_cast<int>(std::clamp<qint64>((m_lineFreeNs - now + 999'999) / 1'000'000, 1, kFollowMs));
    m_lineTimer.start(ms);
}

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
