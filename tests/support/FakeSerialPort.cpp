/*
 * Plays the serial device in memory, with switches the test sets to make opening or writing fail.
 * Two running totals model the line: m_accepted grows with each write that succeeds, m_carried
 * follows at once or, while stallWrites is set, when carry() or close() moves it. Received bytes
 * wait in m_rx until readAll() swaps them out.
 */
#include "support/FakeSerialPort.h"

#include <algorithm>

bool FakeSerialPort::openDevice(const QString& device)
{
    openedDevice = device;
    m_permissionDenied = refusePermission;
    // Tested before refuseOpen, so with both switches set the refusal is the permission one, here
    // and in tryDevice().
    if (refusePermission) {
        m_error = QStringLiteral("Permission denied");
        m_errorNumber = 2;
        return false;
    }
    if (refuseOpen) {
        m_error = QStringLiteral("No such file or directory");
        m_errorNumber = 1;
        return false;
    }
    m_open = true;
    return true;
}

SerialOpenCheck FakeSerialPort::tryDevice(const QString&) const
{
    SerialOpenCheck c;
    if (refusePermission) {
        c.reason = QStringLiteral("Permission denied");
        c.permissionDenied = true;
    } else if (refuseOpen) {
        c.reason = QStringLiteral("No such file or directory");
        c.notFound = true;
    } else {
        c.opened = true;
    }
    return c;
}

bool FakeSerialPort::writeBytes(const QByteArray& bytes)
{
    ++writeCalls;
    if (!m_open) {
        m_error = QStringLiteral("Operation valid only when the port is open");
        m_errorNumber = 8018;
        return false;
    }
    if (writesBeforeFailure == 0) {
        m_error = QStringLiteral("Input/output error");
        m_errorNumber = 7;
        return false;
    }
    // With 2, two writes pass and the third finds 0 and fails; a negative count is never lowered.
    if (writesBeforeFailure > 0) --writesBeforeFailure;
    written.append(bytes);
    m_accepted += bytes.size();
    if (!stallWrites) m_carried = m_accepted;
    if (onWrite) onWrite();
    return true;
}

void FakeSerialPort::close()
{
    m_open = false;
    // What was on its way is gone with the port.
    if (m_carried != m_accepted) {
        m_carried = m_accepted;
        emit carried();
    }
}

qint64 FakeSerialPort::carry(qint64 bytes)
{
    const qint64 n = std::min(bytes, bytesPending());
    if (n <= 0) return 0;
    m_carried += n;
    emit carried();
    // The notice is one-shot: it is disarmed before the signal, so a handler that arms it again
    // keeps its new request.
    if (lineIdle() && m_armed) {
        m_armed = false;
        emit drained();
    }
    return n;
}

QByteArray FakeSerialPort::readAll()
{
    QByteArray out;
    out.swap(m_rx);
    return out;
}

void FakeSerialPort::receive(const QByteArray& bytes)
{
    m_rx.append(bytes);
    emit bytesReceived();
}

bool FakeSerialPort::drain()
{
    if (!m_armed) return false;
    m_armed = false;
    emit drained();
    return true;
}

QByteArray FakeSerialPort::takeWritten()
{
    QByteArray out;
    out.swap(written);
    return out;
}
