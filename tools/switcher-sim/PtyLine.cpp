#include "PtyLine.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kBytesPerSecond = 57600.0 / 10.0;
// What a line can take in one go before the rate applies (a UART's FIFO).
constexpr double kBurst = 16.0;
// While bytes wait on the line, a late pace tick must not cost line time:
// the wire went on carrying them meanwhile. Up to this much is caught up.
constexpr double kCatchUp = kBytesPerSecond * 0.1;
// More than this waiting for a program that does not read is dropped.
constexpr qsizetype kMaxPending = 1 << 20;

}  // namespace

PtyLine::PtyLine(QObject* parent) : QObject(parent)
{
    m_pace.setInterval(2);
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, &PtyLine::pace);
}

PtyLine::~PtyLine() { close(); }

bool PtyLine::open(QString* error)
{
    auto failed = [&] {
        *error =
            QStringLiteral("cannot open a pseudo-terminal: ") + QString::fromLocal8Bit(std::strerror(errno));
        close();
        return false;
    };
    if (isOpen()) {
        *error = QStringLiteral("the line is open (close it first)");
        return false;
    }
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return failed();
    m_path = QString::fromLocal8Bit(::ptsname(m_master));
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    if (m_slave < 0) return failed();
    // Raw: no echo, no line editing, no translation of CR or of byte 0xFF.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B57600);
    ::tcsetattr(m_slave, TCSANOW, &t);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyLine::readAvailable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyLine::writePending);
    m_clock.start();
    if (!makeLink(error)) {
        close();
        return false;
    }
    // A line opened again paces as the last one did.
    setThrottled(m_throttled);
    return true;
}

bool PtyLine::makeLink(QString* error)
{
    if (m_linkPath.isEmpty()) return true;
    // A link left by an earlier run that was killed.
    if (QFileInfo(m_linkPath).isSymLink()) QFile::remove(m_linkPath);
    if (QFile::link(m_path, m_linkPath)) return true;
    *error = QStringLiteral("cannot create the link ") + m_linkPath;
    return false;
}

void PtyLine::removeLink()
{
    if (m_linkPath.isEmpty() || m_master < 0) return;
    const QFileInfo link(m_linkPath);
    if (link.isSymLink() && link.symLinkTarget() == m_path) QFile::remove(m_linkPath);
}

void PtyLine::close()
{
    // The link goes first: while it names the device, a program may open it.
    removeLink();
    m_pace.stop();
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_slave = m_master = -1;
    m_out.clear();
}

void PtyLine::setThrottled(bool on)
{
    m_throttled = on;
    m_inBudget = m_outBudget = kBurst;
    m_lastRefillNs = m_clock.isValid() ? m_clock.nsecsElapsed() : 0;
    if (!isOpen()) return;
    if (on) {
        m_pace.start();
    } else {
        m_pace.stop();
        m_readNotifier->setEnabled(true);
        writePending();
    }
}

void PtyLine::send(const QByteArray& bytes)
{
    if (!isOpen()) return;
    if (m_out.size() + bytes.size() > kMaxPending) return;  // nobody is reading
    m_out.append(bytes);
    writePending();
}

void PtyLine::refill()
{
    const qint64 now = m_clock.nsecsElapsed();
    const double add = static_cast<double>(now - m_lastRefillNs) * 1e-9 * kBytesPerSecond;
    m_lastRefillNs = now;
    m_inBudget = std::min(m_inBacklog ? kCatchUp : kBurst, m_inBudget + add);
    m_outBudget = std::min(kBurst, m_outBudget + add);
}

void PtyLine::pace()
{
    refill();
    m_readNotifier->setEnabled(m_inBudget >= 1.0);
    if (m_inBudget >= 1.0) readAvailable();
    writePending();
}

void PtyLine::readAvailable()
{
    if (!isOpen()) return;
    if (m_throttled) refill();
    char buf[4096];
    qsizetype room = sizeof buf;
    if (m_throttled) room = std::min<qsizetype>(room, static_cast<qsizetype>(m_inBudget));
    if (room <= 0) {
        m_readNotifier->setEnabled(false);
        return;
    }
    const ssize_t n = ::read(m_master, buf, static_cast<size_t>(room));
    // A read that took all it could leaves more waiting: the line is busy.
    m_inBacklog = n == room;
    if (n <= 0) return;
    m_received += n;
    if (m_tap) m_tap('<', buf, n);
    if (m_throttled) {
        m_inBudget -= static_cast<double>(n);
        if (m_inBudget < 1.0) m_readNotifier->setEnabled(false);
    }
    emit received(QByteArray(buf, n));
}

void PtyLine::writePending()
{
    if (!isOpen() || m_out.isEmpty()) {
        if (m_writeNotifier) m_writeNotifier->setEnabled(false);
        return;
    }
    qsizetype count = m_out.size();
    if (m_throttled) {
        refill();
        count = std::min<qsizetype>(count, static_cast<qsizetype>(m_outBudget));
        if (count <= 0) return;  // the pace timer comes back
    }
    const ssize_t n = ::write(m_master, m_out.constData(), static_cast<size_t>(count));
    if (n > 0) {
        if (m_tap) m_tap('>', m_out.constData(), n);
        m_out.remove(0, n);
        m_sent += n;
        if (m_throttled) m_outBudget -= static_cast<double>(n);
    }
    // A full line (the program is not reading): wait until it has room.
    m_writeNotifier->setEnabled(!m_throttled && !m_out.isEmpty());
}
